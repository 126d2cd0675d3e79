#!/usr/bin/env bash
# fuzz.sh TARGET SECONDS   builds fuzz/TARGET.cpp with libFuzzer and runs it for
#                          SECONDS, starting from its seed corpus fuzz/corpus/TARGET.
# fuzz.sh --replay         runs every target once over its seed corpus.
# Findings are written to fuzz/artifacts/; new inputs go to build/fuzz/corpus/TARGET.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/fuzz"

# Several fuzz runs may build at once: the build folder is shared, so builds take
# turns (running the fuzzers does not).
configure() {
  mkdir -p "$dir"
  exec 9>"$dir.lock"
  flock 9
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF >/dev/null
}

targets() {
  for f in "$root"/fuzz/*_fuzz.cpp; do basename "$f" .cpp; done
}

run_target() { # name seconds
  local name=$1 seconds=$2 work="$dir/corpus/$1"
  mkdir -p "$work" "$root/fuzz/artifacts" "$root/fuzz/corpus/$name"
  "$dir/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$root/fuzz/artifacts/$name-" -print_final_stats=1 \
    "$work" "$root/fuzz/corpus/$name"
}

if [[ ${1:-} == --replay ]]; then
  configure
  mapfile -t all < <(targets)
  cmake --build "$dir" --target "${all[@]}"
  flock -u 9
  for name in "${all[@]}"; do
    echo "== replay $name"
    "$dir/bin/$name" -runs=0 "$root/fuzz/corpus/$name"
  done
  exit 0
fi

if [[ $# -ne 2 ]]; then
  echo "usage: fuzz.sh TARGET SECONDS | fuzz.sh --replay" >&2
  echo "targets: $(targets | tr '\n' ' ')" >&2
  exit 2
fi
configure
cmake --build "$dir" --target "$1"
flock -u 9
run_target "$1" "$2"
