# Checks of an installed Dorvane, shared by the install and the Debian package tests. Sourced.
#
# The install layout comes from the build's configuration, through the environment that the
# test registration sets: DORVANE_BINDIR, DORVANE_PKGLIBDIR, DORVANE_DATADIR, DORVANE_DOCDIR,
# DORVANE_LOCALEDIR, DORVANE_MANDIR and DORVANE_ZSH_COMPLETIONDIR, each relative to the install
# prefix, and DORVANE_LINGUAS, the languages shipped.

app_id=com.halvik.dorvane-pc
icon_name=dorvane-pc
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every file that an install puts under its prefix, relative to it, one a line, sorted.
expected_files() {
  local lang
  {
    printf '%s\n' \
      "$DORVANE_BINDIR/dorvane-pc" \
      "$DORVANE_PKGLIBDIR/libdorvane-ui.so" \
      "$DORVANE_DATADIR/applications/$app_id.desktop" \
      "$DORVANE_DATADIR/metainfo/$app_id.metainfo.xml" \
      "$DORVANE_DATADIR/icons/hicolor/32x32/apps/$icon_name.png" \
      "$DORVANE_DATADIR/icons/hicolor/128x128/apps/$icon_name.png" \
      "$DORVANE_DATADIR/icons/hicolor/256x256/apps/$icon_name.png" \
      "$DORVANE_DATADIR/icons/hicolor/scalable/apps/$icon_name.svg" \
      "$DORVANE_DATADIR/icons/hicolor/symbolic/apps/$icon_name-symbolic.svg" \
      "$DORVANE_DATADIR/icons/hicolor/symbolic/apps/$icon_name-scheduled-symbolic.svg" \
      "$DORVANE_DATADIR/dbus-1/interfaces/com.halvik.dorvane_pc.Scheduler1.xml" \
      "$DORVANE_DATADIR/dbus-1/services/$app_id.service" \
      "$DORVANE_DOCDIR/copyright" \
      "$DORVANE_MANDIR/man1/dorvane-pc.1" \
      "$DORVANE_DATADIR/bash-completion/completions/dorvane-pc" \
      "$DORVANE_ZSH_COMPLETIONDIR/_dorvane-pc" \
      "$DORVANE_DATADIR/fish/vendor_completions.d/dorvane-pc.fish"
    for lang in $DORVANE_LINGUAS; do
      echo "$DORVANE_LOCALEDIR/$lang/LC_MESSAGES/dorvane-pc.mo"
    done
  } | sort
}

# Compares two sorted lists of files and names what is missing and what is extra.
same_files() { # WHAT EXPECTED_FILE ACTUAL_FILE
  local missing extra
  missing=$(comm -23 "$2" "$3")
  extra=$(comm -13 "$2" "$3")
  [[ -z $missing ]] || fail "$1: missing files:"$'\n'"$missing"
  [[ -z $extra ]] || fail "$1: unexpected files:"$'\n'"$extra"
}

# Width and height of a PNG, read from its header: the signature, then the IHDR chunk whose
# first eight data bytes are the big-endian width and height.
png_size() { # FILE
  local bytes
  read -r -a bytes < <(od -An -v -tu1 -N24 "$1" | tr -s ' \n' '  ')
  local signature="${bytes[*]:0:8}" chunk="${bytes[*]:12:4}"
  if [[ $signature != "137 80 78 71 13 10 26 10" || $chunk != "73 72 68 82" ]]; then
    echo "not-a-png"
    return
  fi
  local w=$(( (bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19] ))
  local h=$(( (bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23] ))
  echo "${w}x${h}"
}

# What a desktop needs of the installed files: both validators accept them, each icon has the
# size of its folder, and the names that tie them together (the entry's program and icon, the
# metadata's launcher and binary) lead to installed files.
check_installed() { # ROOT (the install prefix as seen from here)
  local root=$1
  local desktop=$root/$DORVANE_DATADIR/applications/$app_id.desktop
  local metainfo=$root/$DORVANE_DATADIR/metainfo/$app_id.metainfo.xml
  local hicolor=$root/$DORVANE_DATADIR/icons/hicolor

  local program=$root/$DORVANE_BINDIR/dorvane-pc
  [[ -x $program && ! -d $program ]] || fail "$program is not an executable file"
  [[ -f $root/$DORVANE_PKGLIBDIR/libdorvane-ui.so ]] || fail "the module is missing"

  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
  appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli rejects $metainfo"

  local size actual
  for size in 32 128 256; do
    actual=$(png_size "$hicolor/${size}x${size}/apps/$icon_name.png")
    [[ $actual == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $actual"
  done
  grep -q '<svg' "$hicolor/scalable/apps/$icon_name.svg" || fail "the scalable icon is no SVG"

  local exec icon
  exec=$(sed -n 's/^Exec=//p' "$desktop")
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  # A bare program name is looked up on PATH, which holds the install's program folder.
  [[ $exec == dorvane-pc ]] || fail "the entry starts '$exec', not dorvane-pc"
  [[ -x $root/$DORVANE_BINDIR/${exec%% *} ]] || fail "the entry's program '$exec' is not installed"
  [[ $icon == "$icon_name" ]] || fail "the entry's icon is '$icon', not $icon_name"

  local id launchable binary
  id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
  binary=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
  [[ $id == "$app_id" ]] || fail "the metadata's id is '$id'"
  [[ -f $root/$DORVANE_DATADIR/applications/$launchable ]] \
    || fail "the metadata launches '$launchable', which is not installed"
  [[ -x $root/$DORVANE_BINDIR/$binary ]] || fail "the metadata's binary '$binary' is not installed"

  # The bus starts the installed program, in the tray, for a call to the scheduler's name.
  local service=$root/$DORVANE_DATADIR/dbus-1/services/$app_id.service
  grep -qx "Name=$app_id" "$service" || fail "the service file names no $app_id"
  exec=$(sed -n 's/^Exec=//p' "$service")
  [[ $exec == */$DORVANE_BINDIR/dorvane-pc" --background" ]] \
    || fail "the service file starts '$exec', not the installed dorvane-pc --background"
  xmllint --noout "$root/$DORVANE_DATADIR/dbus-1/interfaces/com.halvik.dorvane_pc.Scheduler1.xml" \
    || fail "the interface's XML is not well-formed"

  # The manual page and the completions where man and the shells look, matching the program.
  "$(dirname "${BASH_SOURCE[0]}")/cli-docs.sh" "$program" \
    "$root/$DORVANE_MANDIR/man1/dorvane-pc.1" \
    "$root/$DORVANE_DATADIR/bash-completion/completions/dorvane-pc" \
    "$root/$DORVANE_ZSH_COMPLETIONDIR/_dorvane-pc" \
    "$root/$DORVANE_DATADIR/fish/vendor_completions.d/dorvane-pc.fish" \
    || fail "the installed manual page or completions do not match the program's --help"

  check_translations "$root" "$desktop" "$metainfo"
}

# Every language shipped is in the launcher entry and the metadata, and its catalogue answers.
check_translations() { # ROOT DESKTOP METAINFO
  local lang
  [[ -n $DORVANE_LINGUAS ]] || fail "no languages are shipped"
  for lang in $DORVANE_LINGUAS; do
    grep -q "^Comment\[$lang\]=." "$2" || fail "the launcher entry has no $lang comment"
    grep -q "^GenericName\[$lang\]=." "$2" || fail "the launcher entry has no $lang generic name"
    grep -q "<summary xml:lang=\"$lang\">" "$3" || fail "the metadata has no $lang summary"
    grep -q "<p xml:lang=\"$lang\">" "$3" || fail "the metadata has no $lang description"
  done
  # Known words, from the installed files as a desktop in German reads them.
  grep -qx 'GenericName\[de\]=Abschalt-Timer' "$2" || fail "the German generic name is wrong"
  # The tray reports no clicks on its icon, so the entry tells what the program does instead.
  grep -qx 'Comment\[de\]=Fährt Ihren PC nach einem kurzen Countdown herunter, den Sie abbrechen können' \
    "$2" || fail "the German comment is wrong: $(grep '^Comment\[de\]=' "$2")"
  local quit
  quit=$(LC_ALL=C.UTF-8 LANGUAGE=de TEXTDOMAINDIR=$1/$DORVANE_LOCALEDIR gettext dorvane-pc Quit)
  [[ $quit == Beenden ]] || fail "the installed German catalogue gives '$quit' for Quit"
}

# Starts an installed program in a desktop of its own and expects the overlay to show, with the
# window class that the installed launcher entry names.
check_overlay_shows() { # ROOT
  local here program wm_class
  here=$(dirname "${BASH_SOURCE[0]}")
  program=$1/$DORVANE_BINDIR/dorvane-pc
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$1/$DORVANE_DATADIR/applications/$app_id.desktop")
  [[ -n $wm_class ]] || fail "the launcher entry names no StartupWMClass"
  "$DORVANE_WITH_DESKTOP" "$here/show-overlay.sh" "$program" "$wm_class" \
    || fail "$program showed no overlay, or not as its launcher entry expects"
}
