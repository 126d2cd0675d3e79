#!/usr/bin/env bash
# check-install.sh BUILD: installs a built tree into a temporary prefix and
# checks what a user gets: the programs (velmora runs from its link in bin), the
# desktop entry, the AppStream data and the Debian package with its computed
# dependencies. Builds nothing; leaves nothing behind.
set -euo pipefail
build=$(cd "${1:?usage: check-install.sh BUILD}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "check-install: $*" >&2
  exit 1
}

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
# The programs live together in libexec/velmora, where each finds the others;
# bin holds links to them.
for file in bin/velmora bin/murmel bin/velmora-ssh libexec/velmora/velmora \
  libexec/velmora/velmora-app libexec/velmora/murmel libexec/velmora/velmora-ssh libexec/velmora/murmel-dialogs.so; do
  [[ -e $prefix/$file ]] || fail "$file is not installed"
done
"$prefix/bin/velmora" --help >/dev/null || fail "velmora --help failed"
desktop-file-validate "$prefix/share/applications/io.karvo.Velmora.desktop" ||
  fail "the desktop entry is not valid"
appstreamcli validate --no-net "$prefix/share/metainfo/io.karvo.Velmora.metainfo.xml" >"$tmp/appstream" ||
  fail "the AppStream data is not valid: $(cat "$tmp/appstream")"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null
debs=("$tmp"/package/velmora_*.deb)
[[ -f ${debs[0]} ]] || fail "cpack made no .deb"
info=$(dpkg-deb -I "${debs[0]}")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
# openssh-client is named by hand; the libraries must come from dpkg-shlibdeps.
[[ $depends == *openssh-client* && $depends == *libc6* && $depends == *libqt6core6* ]] ||
  fail "the package's dependencies are not computed: '$depends'"
# Listed first: grep -q would end the listing early, and pipefail count that.
contents=$(dpkg-deb -c "${debs[0]}")
grep -q '\./usr/bin/velmora -> \.\./libexec/velmora/velmora$' <<<"$contents" ||
  fail "the package has no /usr/bin/velmora link"
echo "check-install: installed, valid, packaged as $(basename "${debs[0]}")"
