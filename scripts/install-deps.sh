#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the tests or the benchmarks need and this
# machine lacks. Usage: install-deps.sh build|test|bench|fuzz
set -euo pipefail

# gettext compiles the translations; appstream brings the rules by which msgfmt translates the
# software-centre file.
build=(build-essential cmake pkg-config gettext appstream libgtk-3-dev libwebkit2gtk-4.1-dev
       libayatana-appindicator3-dev libbrotli-dev nlohmann-json3-dev libgtk-layer-shell-dev
       libwayland-dev libxss-dev)
run=(xvfb openbox dbus-x11 x11-utils)
test=(googletest libgtest-dev xdotool at-spi2-core python3-pyatspi imagemagick
      desktop-file-utils appstream dpkg-dev file python3-gi python3-dbusmock gir1.2-gdkpixbuf-2.0
      xcompmgr fonts-noto-color-emoji fonts-droid-fallback clang-format-14 python3-dbus
      sway grim wtype kwin-wayland kwin-style-breeze gnome-shell pipewire wireplumber
      gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base xwayland gir1.2-gtk-3.0 passwd util-linux
      xfce4-session vim-gtk3 tzdata faketime man-db fish zsh patch)
bench=(libbenchmark-dev hyperfine libx11-dev libxdamage-dev libxtst-dev)
# libFuzzer and the sanitizers' runtimes come with clang's compiler-rt; llvm-symbolizer names
# the functions in a report.
fuzz=(clang-14 libclang-rt-14-dev llvm-14)

case ${1:-build} in
  build) wanted=("${build[@]}") ;;
  run) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${run[@]}" "${test[@]}") ;;
  bench) wanted=("${build[@]}" "${run[@]}" "${test[@]}" "${bench[@]}") ;;
  fuzz) wanted=("${build[@]}" "${fuzz[@]}") ;;
  *) echo "usage: $0 build|run|test|bench|fuzz" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
