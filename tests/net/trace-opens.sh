#!/bin/sh
# Runs a test program under strace and checks what it looked up: whether any
# file call names one of the planted files.
#   trace-opens.sh none|some DIR COMMAND...
# Plants DIR/planted.png (red), DIR/control.png (the same) and DIR/planted.css,
# and with WINEPREFIX set the same picture on Wine's network path
# \\evil.example\share (WINEPREFIX/dosdevices/unc/evil.example/share); then runs
# COMMAND with VESKARO_PLANTED_DIR=DIR under strace -f, which follows Wine's
# processes too. "none": the command passes and no file call names a planted
# file; "some": the command passes and some call does (the control that the
# trace sees such a look-up at all).
set -eu
expect=$1 dir=$2
shift 2
rm -rf "$dir" && mkdir -p "$dir"
convert -size 40x40 xc:'#ff0000' "png:$dir/planted.png"
cp "$dir/planted.png" "$dir/control.png"
echo 'p { color: #ff0000; }' >"$dir/planted.css"
if [ -n "${WINEPREFIX:-}" ]; then
  share="$WINEPREFIX/dosdevices/unc/evil.example/share"
  mkdir -p "$share" && cp "$dir/planted.png" "$share/planted.png"
fi
trace="$dir/trace"
status=0
# The leak checker cannot run under ptrace; the same tests run untraced with it.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  VESKARO_PLANTED_DIR="$dir" strace -f -qq -e trace=%file -o "$trace" "$@" || status=$?
if [ "$status" != 0 ]; then
  echo "trace-opens: the command failed ($status)" >&2
  exit 1
fi
found=$(grep -E 'planted\.(png|css)' "$trace" || true)
case "$expect" in
none)
  if [ -n "$found" ]; then
    echo "trace-opens: planted files were looked up:" >&2
    echo "$found" | head -20 >&2
    exit 1
  fi
  echo "trace-opens: $(wc -l <"$trace") file calls, none names a planted file"
  ;;
some)
  if [ -z "$found" ]; then
    echo "trace-opens: the control looked up no planted file" >&2
    exit 1
  fi
  echo "trace-opens: the control's look-ups:"
  echo "$found" | head -5
  ;;
*)
  echo "usage: $0 none|some DIR COMMAND..." >&2
  exit 2
  ;;
esac
