#!/usr/bin/env bash
# run.sh [file.tun]: installs what is missing, builds and starts Velmora.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
bin="$root/build/release/bin"
if [[ -x $bin/velmora ]]; then
  exec "$bin/velmora" "$@"
fi
# Until the main window exists, start the program that does and say so.
for p in murmel velmora-ssh; do
  if [[ -x $bin/$p ]]; then
    echo "run: velmora is not built yet; starting $p instead" >&2
    exec "$bin/$p" "$@"
  fi
done
echo "run: no program is built yet; the libraries and tests are in $root/build/release" >&2
exit 1
