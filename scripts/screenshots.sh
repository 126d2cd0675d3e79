#!/usr/bin/env bash
# screenshots.sh [BUILD_DIR] [OUT_DIR]: starts Velmora under Xvfb with a small
# tunnel tree and saves pictures of the main window in several looks and of the
# about box, for a look by eye. Settings go to a throw-away folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
out=${2:-$root/build/screenshots}
velmora="$build/bin/velmora"
[[ -x $velmora ]] || { echo "screenshots: $velmora is not built" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill "${app_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# A tree of two servers, one with a chained server, and tunnels of each kind.
python3 - "$work/demo.tun" <<'PY'
import struct, sys
def s(text):
    b = text.encode('utf-16-le')
    return struct.pack('<I', len(b)) + b
def rec(kind, user, host, port, tport, ttype, children=(), local=1):
    out = struct.pack('<i', kind) + s(user) + s(host)
    out += struct.pack('<IIii', port, tport, ttype, local) + struct.pack('<i', len(children))
    return out + b''.join(children)
tree = rec(0, '', 'Internet', 0, 0, 0, [
    rec(1, 'admin', 'gateway.example.net', 22, 0, 0, [
        rec(3, '', 'intranet', 80, 8080, 0),
        rec(3, '', 'localhost', 5432, 15432, 1, local=0),
        rec(2, 'deploy', 'build.internal', 22, 2222, 0, [rec(3, '', '', 0, 1080, 2)]),
    ]),
    rec(1, 'me', 'backup.example.org', 2222, 0, 0, [rec(3, '', 'nas', 443, 0, 0)]),
])
open(sys.argv[1], 'wb').write(struct.pack('<I', 0x02000000) + tree)
PY

export DISPLAY=:97 XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp &
xvfb_pid=$!
sleep 1

shot() { # look file [about]
  mkdir -p "$XDG_CONFIG_HOME/Karvo"
  # Both programs "found" so that no folder browser opens.
  touch "$work/velmora-ssh" "$work/murmel"
  printf '[General]\nSSH=%s\nMURMEL=%s\n\n[Workspace]\nApplicationLook=%s\n' \
    "$work/velmora-ssh" "$work/murmel" "$1" > "$XDG_CONFIG_HOME/Karvo/Velmora.conf"
  "$velmora" "$work/demo.tun" &
  app_pid=$!
  sleep 3
  local win
  win=$(xdotool search --sync --onlyvisible --name 'demo.tun' | head -1)
  xdotool windowsize "$win" 1000 640 windowmove "$win" 0 0
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  sleep 1
  if [[ ${3:-} == about ]]; then
    xdotool key --window "$win" alt+h
    sleep 0.5
    xdotool key Return
    sleep 1
  fi
  import -window root -crop 1000x680+0+0 "$out/$2.png"
  kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
}

shot 214 main-vs2005
shot 216 main-office2007-black
shot 210 main-windows2000
shot 217 about-silver about
echo "screenshots in $out"
