#!/usr/bin/env bash
# Builds the Debian package with CPack, reads its control fields and contents, installs it with
# apt-get, starts the installed program, purges the package and checks that nothing of it is
# left behind.
#
#   debian-package.sh BUILD_DIR
#
# Exits 77 (skipped) where packages cannot be installed: without root, without a usable apt-get,
# or where a dorvane-pc package is installed already, which this test must not replace.
set -uo pipefail

build=$1
source "$(dirname "$0")/checks.sh"

skip() {
  echo "SKIPPED: $*"
  exit 77
}
[[ $(id -u) == 0 ]] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v dpkg >/dev/null || skip "no apt-get or dpkg here"
apt-get check -qq >/dev/null 2>&1 || skip "apt-get check fails: the package system is not usable"
if dpkg-query -W -f='${Status}' dorvane-pc 2>/dev/null | grep -q ' installed$'; then
  skip "a dorvane-pc package is installed already"
fi

arch=$(dpkg --print-architecture)
apt_opts=(-y -q -o DPkg::Lock::Timeout=120)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dorvane-deb.XXXXXX")
# apt's download user reads the package from here.
chmod 755 "$tmp"
installed=0
finish() {
  if [[ $installed == 1 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge "${apt_opts[@]}" dorvane-pc > /dev/null
  fi
  rm -rf "$tmp"
}
trap finish EXIT

# The package.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" > "$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  fail "cpack failed"
  exit 1
fi
deb=$tmp/out/dorvane-pc_0.4.0_$arch.deb
if [[ ! -f $deb ]]; then
  ls -l "$tmp/out" >&2
  fail "cpack made no $(basename "$deb")"
  exit 1
fi
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"

# Its control fields, each read from the package.
field() { dpkg-deb --field "$deb" "$1"; }
fields=(
  "Package|dorvane-pc"
  "Version|0.4.0"
  "Architecture|$arch"
  "Maintainer|The Halvik team <dorvane@halvik.com>"
  "Section|utils"
)
for f in "${fields[@]}"; do
  IFS='|' read -r name want <<< "$f"
  got=$(field "$name")
  [[ $got == "$want" ]] || fail "$name is '$got', not '$want'"
done
summary="Shut down your PC after a short countdown you can cancel"
[[ $(field Description | head -n 1) == "$summary" ]] \
  || fail "the description's first line is '$(field Description | head -n 1)'"
[[ $(field Description | grep -cF "$summary") == 1 ]] || fail "the description repeats its summary"

# dpkg-shlibdeps names the packages of the libraries that the program and its module link;
# the module brings GTK and WebKitGTK, the program GLib.
depends=$(field Depends)
for lib in libc6 libglib2.0-0 libgtk-3-0 libwebkit2gtk-4.1-0; do
  grep -qE "(^|, )$lib( |,|$)" <<< "$depends" || fail "Depends lacks $lib: '$depends'"
done
recommends=$(field Recommends)
for pkg in systemd xdg-utils; do
  grep -qE "(^|, )$pkg( |,|$)" <<< "$recommends" || fail "Recommends lacks $pkg: '$recommends'"
done

# Its files: exactly the install's, under /usr, owned by root.
dpkg-deb --contents "$deb" > "$tmp/contents"
awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' "$tmp/contents" | sort > "$tmp/deb.actual"
expected_files > "$tmp/deb.expected"
same_files "package" "$tmp/deb.expected" "$tmp/deb.actual"
while read -r path; do
  fail "outside /usr: $path"
done < <(awk '{ print $6 }' "$tmp/contents" | grep -vE '^\./$|^\./usr/')
awk '$2 != "root/root" { print $6 " is owned by " $2 }' "$tmp/contents" > "$tmp/owners"
[[ -s $tmp/owners ]] && fail "files not owned by root:"$'\n'"$(cat "$tmp/owners")"
[[ $failures == 0 ]] || exit 1

# Installed with apt-get, the way a user installs a downloaded package. Recommends are left out
# so that the test installs nothing but the package.
if ! DEBIAN_FRONTEND=noninteractive apt-get install "${apt_opts[@]}" --no-install-recommends \
    "$deb" > "$tmp/apt-install.log" 2>&1; then
  cat "$tmp/apt-install.log" >&2
  fail "apt-get install failed"
  exit 1
fi
installed=1
dpkg -L dorvane-pc | sort > "$tmp/owned"

check_installed /usr
check_overlay_shows /usr

# Purged again; apt-get must be about to remove this one package and nothing else.
apt-get -s remove --purge dorvane-pc > "$tmp/plan"
others=$(grep -E '^(Remv|Purg) ' "$tmp/plan" | grep -v '^\(Remv\|Purg\) dorvane-pc ')
if [[ -n $others ]]; then
  fail "removing dorvane-pc would remove more:"$'\n'"$others"
  exit 1
fi
if ! DEBIAN_FRONTEND=noninteractive apt-get remove --purge "${apt_opts[@]}" dorvane-pc \
    > "$tmp/apt-remove.log" 2>&1; then
  cat "$tmp/apt-remove.log" >&2
  fail "apt-get remove failed"
  exit 1
fi
installed=0

status=$(dpkg-query -W -f='${Status}' dorvane-pc 2>/dev/null)
[[ -z $status || $status == *not-installed ]] || fail "dorvane-pc is left as '$status'"
# Every file of the package is gone, and so are the folders that were its alone.
while read -r path; do
  [[ -d $path && ! -L $path ]] && continue
  [[ -e $path || -L $path ]] && fail "left behind: $path"
done < "$tmp/owned"
for dir in "/usr/${DORVANE_PKGLIBDIR}" "/usr/${DORVANE_DOCDIR}"; do
  [[ -e $dir ]] && fail "left behind: $dir"
done

[[ $failures == 0 ]] && echo "debian package: ok"
exit $((failures > 0))
