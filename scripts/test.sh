#!/usr/bin/env bash
# Installs what is missing, builds both configurations, runs every test, then
# runs every fuzz target briefly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
# Sanitizer reports fail the run; leak checks are on by default with ASan.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
stage_start=0 # the first stage reported is the set-up
stage_name=setup
stage_names=()
stage_seconds=()
failed=() # what failed, listed again at the end where a log's tail shows it
# Closes the running stage with its time, so a slow stage shows in every log,
# and keeps the time for the table at the end.
stage() { # name
  local took=$((SECONDS - stage_start))
  echo "== $1 (previous stage: $took s)"
  stage_names+=("$stage_name")
  stage_seconds+=("$took")
  stage_name=$1
  stage_start=$SECONDS
}
# Every C++ file as .clang-format lays it out.
stage "format"
if ! (cd "$root" && git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror); then
  status=1
  failed+=("format: clang-format -i the files named above")
fi
for config in release asan; do
  stage "build $config"
  "$root/scripts/build.sh" "$config"
  stage "test $config"
  # Most tests wait on processes and sockets more than they compute: twice as
  # many at once as there are cores keeps the cores busy.
  if ! (cd "$root/build/$config" && ctest --output-on-failure --timeout 300 -j "$((2 * $(nproc)))"); then
    status=1
    list="$root/build/$config/Testing/Temporary/LastTestsFailed.log"
    if [[ -f $list ]]; then
      while read -r line; do failed+=("test $config: ${line#*:}"); done <"$list"
    fi
  fi
done
# The release build installed into a temporary prefix and packed as a .deb.
stage "install and package"
"$root/scripts/check-install.sh" "$root/build/release" || { status=1; failed+=("install and package"); }
# Every fuzz target replays its seed corpus, then looks for new faults for a while.
stage "fuzz"
"$root/scripts/fuzz.sh" --replay || { status=1; failed+=("fuzz: seed corpus replay"); }
"$root/scripts/fuzz.sh" --all "${VELMORA_FUZZ_SECONDS:-30}" || { status=1; failed+=("fuzz: a finding"); }
stage "end, $SECONDS s in all"
echo "== time per stage"
for i in "${!stage_names[@]}"; do
  printf '%-20s %6d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
done
printf '%-20s %6d s\n' "all" "$SECONDS"
# How much the compiler cache saved, when there is one.
if command -v ccache >/dev/null; then
  ccache --show-stats | grep -E '^ *(Hits|Misses):' || true
fi
if ((${#failed[@]})); then
  echo "== failed"
  printf '  %s\n' "${failed[@]}"
fi
exit $status
