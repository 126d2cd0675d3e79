#!/usr/bin/env bash
# fuzz.sh TARGET SECONDS   builds fuzz/TARGET.cpp with libFuzzer and runs it for
#                          SECONDS, starting from its seed corpus fuzz/corpus/TARGET.
# fuzz.sh --all SECONDS    runs every target for SECONDS, as many at once as there
#                          are cores, and prints one summary line per target.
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
  # Line tables are all that a finding's stack trace needs; full debug information
  # costs about a tenth more compile time.
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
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

# The figures libFuzzer prints at the end of a run, as one line.
summarize() { # name log status
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$2" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$2" | tail -1)
  printf '%-14s %s  runs %-10s exec/s %-8s %s\n' "$1" "$([[ $3 == 0 ]] && echo clean || echo FINDING)" \
    "${runs:-?}" "${rate:-?}" "$2"
}

if [[ ${1:-} == --all && $# -eq 2 ]]; then
  configure
  mapfile -t all < <(targets)
  cmake --build "$dir" --target "${all[@]}"
  flock -u 9
  mkdir -p "$dir/logs"
  declare -A pids
  for name in "${all[@]}"; do
    while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
    echo "== fuzz $name for $2 s"
    run_target "$name" "$2" >"$dir/logs/$name.log" 2>&1 &
    pids[$name]=$!
  done
  status=0
  summary=()
  for name in "${all[@]}"; do
    result=0
    wait "${pids[$name]}" || result=$?
    ((result == 0)) || status=1
    summary+=("$(summarize "$name" "$dir/logs/$name.log" "$result")")
  done
  printf '%s\n' "${summary[@]}"
  if ((status != 0)); then
    echo "fuzz: a target found a fault; its input is in fuzz/artifacts/" >&2
  fi
  exit $status
fi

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
  echo "usage: fuzz.sh TARGET SECONDS | fuzz.sh --all SECONDS | fuzz.sh --replay" >&2
  echo "targets: $(targets | tr '\n' ' ')" >&2
  exit 2
fi
configure
cmake --build "$dir" --target "$1"
flock -u 9
run_target "$1" "$2"
