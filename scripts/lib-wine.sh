# shellcheck shell=sh disable=SC2154,SC2034
# (root is set by the script that sources this; the veskaro_* variables set
# here are read there.)
# The Wine side of the scripts and the Windows checks, beside lib.sh (which it
# sources): a fresh Wine prefix of their own, its server ended with them, the
# program's uninstall entry read from the registry, and shell links read as
# Windows reads them.
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"

# The uninstall entry the installer writes (under HKLM or HKCU).
veskaro_uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\VeskaroAssistant'

# veskaro_wine_prefix DIR [HOME]: a fresh Wine prefix in DIR/prefix with the
# Unix home DIR/HOME (default home, with its Desktop folder), exported as
# WINEPREFIX and HOME; no Mono or Gecko installer, no menu entries on the
# host, no Wine debug output, Qt's log on stderr; Wine's own fonts in the
# prefix (without them the UI falls back to a serif face). Waits until Wine
# has finished setting the prefix up. Sets veskaro_wine_users to the Unix
# path of the user's folder in it. veskaro_wine_stop ends its server.
veskaro_wine_prefix() {
  export HOME="$1/${2:-home}" WINEPREFIX="$1/prefix"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
  export WINEQT_FORCE_STDERR_LOGGING=1
  veskaro_wine_dir=$1
  mkdir -p "$HOME/Desktop"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  veskaro_wine_users="$WINEPREFIX/drive_c/users/$(id -un)"
}

# veskaro_wine_stop: ends every Wine process of the prefix veskaro_wine_prefix
# made (none when it made none, so a caller's own Wine is never touched).
veskaro_wine_stop() {
  [ -n "${veskaro_wine_dir:-}" ] || return 0
  WINEPREFIX="$veskaro_wine_dir/prefix" wineserver -k 2>/dev/null || true
}

# reg.exe writes to a pipe in the ANSI code page of the prefix's locale.
veskaro_wine_ansi() {
  case "${LC_ALL:-${LANG:-}}" in
    zh_CN*) echo GBK ;;
    *) echo CP1252 ;;
  esac
}

# veskaro_uninstall_read: the uninstall entries of both hives as they are
# now, for veskaro_uninstall_value (one "wine reg" per hive and step: each
# starts Wine's services anew).
veskaro_uninstall_read() {
  for _hive in HKCU HKLM; do
    wine reg query "$_hive\\$veskaro_uninstall_key" 2>/dev/null | iconv -c -f "$(veskaro_wine_ansi)" -t UTF-8 \
      | tr -d '\r' >"$veskaro_wine_dir/uninstall-$_hive" || true
  done
}

# veskaro_uninstall_value HIVE VALUE: the data of VALUE in our uninstall
# entry of HIVE (HKCU or HKLM) at the last veskaro_uninstall_read; empty when
# there is none.
veskaro_uninstall_value() {
  sed -n "s/^ *$2 *REG_[A-Z_]* *//p" "$veskaro_wine_dir/uninstall-$1" 2>/dev/null
}

# veskaro_is_shell_link FILE: true when FILE starts as a shell link does
# (header size 0x4C and the shell link CLSID).
veskaro_is_shell_link() {
  [ "$(head -c 20 "$1" | od -An -tx1 | tr -d ' \n')" = 4c0000000114020000000000c000000000000046 ]
}

# veskaro_holds FILE ENCODING TEXT: true when FILE holds TEXT in ENCODING.
veskaro_holds() {
  python3 -c 'import sys; sys.exit(0 if sys.argv[3].encode(sys.argv[2]) in open(sys.argv[1], "rb").read() else 1)' "$@"
}

# veskaro_link_names LINK WINDOWS-PATH: true when the shell link LINK names
# WINDOWS-PATH (C:\folder\...\program.exe) the way Windows reads it: the full
# path in its UTF-16 strings, or, where only the ANSI form of the path is kept
# (the link's base path, in the ANSI code page), that path in that code page
# together with every folder's own UTF-16 name in its item list. A path
# written through a narrow string of another code page has "?" in place of
# the letters it cannot hold and matches neither.
veskaro_link_names() {
  veskaro_holds "$1" utf-16-le "$2" && return 0
  veskaro_holds "$1" "$(veskaro_wine_ansi)" "$2" || return 1
  _folders=${2#?:\\}
  _folders=${_folders%\\*}
  while [ -n "$_folders" ]; do
    _part=${_folders%%\\*}
    veskaro_holds "$1" utf-16-le "$_part" || return 1
    [ "$_part" = "$_folders" ] && break
    _folders=${_folders#*\\}
  done
}
