#!/usr/bin/env bash
# build.sh CONFIG: configures and builds one build folder.
#   release  warnings as errors, optimised -> build/release
#   asan     AddressSanitizer and UBSan    -> build/asan
# Neither carries full debug information: it takes about a third of the
# compile time, which the two-core machines feel. The sanitizer build keeps
# line tables (-g1), so its reports still name files and lines; a debugger
# session wants a build folder of its own (-DCMAKE_BUILD_TYPE=Debug).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
                  -DVELMORA_WERROR=ON) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1" -DVELMORA_WERROR=ON
                  -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF) ;;
  *) echo "usage: build.sh release|asan" >&2; exit 2 ;;
esac
dir="$root/build/$config"
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
