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
for config in release asan; do
  echo "== build $config"
  "$root/scripts/build.sh" "$config"
  echo "== test $config"
  (cd "$root/build/$config" && ctest --output-on-failure --timeout 300 -j "$(nproc)") || status=1
done
# Every fuzz target replays its seed corpus, then looks for new faults for a while.
echo "== fuzz"
"$root/scripts/fuzz.sh" --replay || status=1
"$root/scripts/fuzz.sh" --all "${VELMORA_FUZZ_SECONDS:-30}" || status=1
exit $status
