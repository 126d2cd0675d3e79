#!/usr/bin/env bash
# screenshots.sh [BUILD_DIR] [OUT_DIR]: starts Velmora under Xvfb with a small
# tunnel tree whose first server is a real OpenSSH sshd on 127.0.0.1, connects
# it, and saves pictures for a look by eye: the main window with the connected
# server in the default look, the entry dialog, the window in other looks, and
# the about box. Settings, keys and the server's files go to a throw-away folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
out=${2:-$root/build/screenshots}
for program in velmora velmora-ssh murmel; do
  [[ -x $build/bin/$program ]] || { echo "screenshots: $build/bin/$program is not built" >&2; exit 1; }
done
[[ -x /usr/sbin/sshd ]] || { echo "screenshots: /usr/sbin/sshd is missing (openssh-server)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)

# Everything started here is ended by its process id, with what it started.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}
stop_tree() {
  [[ -n ${1:-} ]] || return 0
  local pids
  pids="$(descendants "$1") $1"
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop_tree "${app_pid:-}"
  stop_tree "${sshd_pid:-}"
  stop_tree "${xvfb_pid:-}"
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# A free port below the kernel's ephemeral range, which the client's own choice of
# a port (also a free ephemeral one) cannot hit.
free_fixed_port() {
  python3 - <<'PY'
import random, socket
for port in random.sample(range(20000, 30000), 200):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
PY
}

# sshd on a free loopback port that lets the running user in with a key made
# for this run. As root it wants its privilege separation folder.
start_sshd() {
  [[ $(id -u) -ne 0 ]] || mkdir -p /run/sshd
  ssh-keygen -q -t ed25519 -N '' -C velmora-shots -f "$work/host_key"
  ssh-keygen -q -t ed25519 -N '' -C velmora-shots -f "$work/client_key"
  cp "$work/client_key.pub" "$work/authorized_keys"
  sshd_port=$(free_port)
  cat > "$work/sshd_config" <<EOF
ListenAddress 127.0.0.1:$sshd_port
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
AllowTcpForwarding yes
Subsystem sftp internal-sftp
LogLevel VERBOSE
EOF
  /usr/sbin/sshd -D -e -f "$work/sshd_config" 2> "$work/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 100); do
    (echo > "/dev/tcp/127.0.0.1/$sshd_port") 2>/dev/null && break
    sleep 0.05
  done
  # OpenSSH takes the account's own key, not $HOME's: the adapter is pointed at
  # an ssh that uses this run's key and keeps its known hosts here.
  printf '#!/bin/sh\nexec /usr/bin/ssh -i %q -oIdentitiesOnly=yes -oUserKnownHostsFile=%q "$@"\n' \
    "$work/client_key" "$work/known_hosts" > "$work/ssh"
  chmod 700 "$work/ssh"
  export VELMORA_OPENSSH="$work/ssh"
}

# The loopback server with a forward whose port the client chooses and a fixed
# one, then two servers of an example network (one with a chained server) that
# stay disconnected.
write_tree() {
  python3 - "$work/demo.tun" "$(id -un)" "$sshd_port" "$(free_fixed_port)" <<'PY'
import struct, sys
path, user, port, fixed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def s(text):
    b = text.encode('utf-16-le')
    return struct.pack('<I', len(b)) + b
def rec(kind, user, host, port, tport, ttype, children=(), local=1):
    out = struct.pack('<i', kind) + s(user) + s(host)
    out += struct.pack('<IIii', port, tport, ttype, local) + struct.pack('<i', len(children))
    return out + b''.join(children)
tree = rec(0, '', 'Internet', 0, 0, 0, [
    rec(1, user, '127.0.0.1', port, 0, 0, [
        rec(3, '', 'localhost', port, 0, 0),
        rec(3, '', 'localhost', port, fixed, 0),
    ]),
    rec(1, 'admin', 'gateway.example.net', 22, 0, 0, [
        rec(3, '', 'intranet', 80, 8080, 0),
        rec(3, '', 'localhost', 5432, 15432, 1, local=0),
        rec(2, 'deploy', 'build.internal', 22, 2222, 0, [rec(3, '', '', 0, 1080, 2)]),
    ]),
    rec(1, 'me', 'backup.example.org', 2222, 0, 0, [rec(3, '', 'nas', 443, 0, 0)]),
])
open(path, 'wb').write(struct.pack('<I', 0x02000000) + tree)
PY
}

start_sshd
write_tree

export DISPLAY=:97 XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp &
xvfb_pid=$!
sleep 1

mkdir -p "$XDG_CONFIG_HOME/Karvo"
printf '[General]\nSSH=%s\nMURMEL=%s\n\n[Workspace]\nApplicationLook=214\n' \
  "$build/bin/velmora-ssh" "$build/bin/murmel" > "$XDG_CONFIG_HOME/Karvo/Velmora.conf"
"$build/bin/velmora" "$work/demo.tun" &
app_pid=$!
win=$(xdotool search --sync --onlyvisible --name 'demo.tun' | head -1)
xdotool windowsize "$win" 1000 640 windowmove "$win" 0 0
sleep 1

# Positions in the window (no window manager: the window sits at 0,0). The rows
# of the tree and the buttons of the pane's toolbar, in the default look.
row_y() { echo $((109 + 18 * $1)); }
edit_button=(103 83)
connect_button=(185 83)
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
# The pointer leaves the window first, so that no tooltip covers the picture.
shot() {
  xdotool mousemove 1200 780; sleep 0.5
  import -window root -crop 1000x640+0+0 "$out/$1.png"
  echo "screenshots: $out/$1.png"
}
# Without a window manager nobody gives the main window the keyboard back after
# a dialog: it is given here.
focus_main() { xdotool windowfocus --sync "$win"; sleep 0.3; }
look() { # the View menu's Application Look by its keys
  focus_main
  xdotool key alt+v; sleep 0.3
  xdotool key a; sleep 0.3
  local key
  for key in "$@"; do xdotool key "$key"; sleep 0.3; done
  sleep 1
}

# Expand the whole tree: "*" on the Internet node.
click 90 "$(row_y 0)"
xdotool key KP_Multiply
sleep 0.5
# Connect the loopback server (row 1).
click 150 "$(row_y 1)"
click "${connect_button[@]}"
for _ in $(seq 100); do
  grep -q 'Accepted publickey' "$work/sshd.log" && break
  sleep 0.1
done
if ! grep -q 'Accepted publickey' "$work/sshd.log"; then
  shot connect-failed
  echo "screenshots: the loopback server was not connected; sshd says:" >&2
  cat "$work/sshd.log" >&2
  exit 1
fi
sleep 2
shot main-connected-vs2005

# The entry dialog of the chained server (row 7).
click 150 "$(row_y 7)"
click "${edit_button[@]}"
sleep 1
shot entry-dialog
xdotool key Escape
sleep 0.5

# The Help menu with its About and Web Update commands.
focus_main
xdotool key alt+h; sleep 0.5
shot menu-help
xdotool key Escape

look 7 l  # Office 2007, black
shot main-office2007-black
look 2    # Windows 2000
shot main-windows2000
look 3    # Office 2003
# Num Lock on: its pane in the status bar is drawn lit.
xdotool key Num_Lock; sleep 1
shot main-office2003
look 7 s  # Office 2007, silver
focus_main
xdotool key alt+h; sleep 0.3
xdotool key Return; sleep 1
shot about-silver
xdotool key Return
echo "screenshots in $out"
