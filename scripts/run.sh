#!/usr/bin/env bash
# run.sh [file.tun]: installs what is missing, builds and starts Velmora.
# Builds only the programs it starts (velmora and velmora-app, the ssh adapter,
# Murmel and its dialog module) in a folder of its own, without tests or
# benchmarks: a first start takes minutes, and it never touches the folders
# that scripts/test.sh and scripts/build.sh build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir="$root/build/run"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target velmora velmora-app velmora-ssh murmel murmel_dialog_module
exec "$dir/bin/velmora" "$@"
