#!/usr/bin/env bash
# run.sh [file.tun]: installs what is missing, builds and starts Velmora.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
bin="$root/build/release/bin"
exec "$bin/velmora" "$@"
