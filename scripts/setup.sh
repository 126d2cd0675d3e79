#!/usr/bin/env bash
# Installs every Debian package the project needs. This is the one place where
# packages are named. Quick when everything is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  # the layout check of scripts/test.sh
  clang-format
  # window framework
  qt6-base-dev qt6-base-dev-tools libxkbcommon-dev
  # the status bar's lock-key indicators on X11
  libxcb-xkb-dev
  # encryption and signatures, user keyring
  libsodium-dev libsecret-1-dev libsecret-tools
  # web update
  libcurl4-openssl-dev curl
  # the ssh client, and the server the end-to-end tests run against
  openssh-client openssh-server
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev libre2-dev clang libclang-rt-14-dev
  minisign python3 openssl
  # the tests' private system bus (dbus-daemon)
  dbus
  # a display and a keyring without a desktop, screenshots
  xvfb xauth xdotool imagemagick gnome-keyring dbus-x11
  # installing and packaging: desktop entry and AppStream checks, dpkg-shlibdeps
  desktop-file-utils appstream dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  [[ $p == \#* ]] && continue
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
