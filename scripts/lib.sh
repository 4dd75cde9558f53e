# shellcheck shell=sh disable=SC2154,SC2034
# (root is set by the script that sources this; the shop_* and veskaro_*
# variables set here are read there.)
# Shared by the scripts and the checks (sourced after "root" is set to the
# clone): say a step and fail a check, configure a build through the
# compiler cache, start and stop a virtual display with a window manager,
# start and stop the stand-in shop, and wait for a state (a log line, a ready
# file, a window, a settled screen) instead of sleeping a fixed time. The Wine
# side (prefix, registry, shell links) is in lib-wine.sh beside it.
# Plain POSIX sh, so that the sh fixtures of the Windows tests can use it too.

# step TEXT: announces the next step of a check.
step() { echo "-- $*"; }

# veskaro_failed TEXT: the one line that says why a check failed, named after
# the check (veskaro_check, or the script's own name).
veskaro_failed() { echo "${veskaro_check:-${0##*/}}: FAILED: $*" >&2; }

# fail TEXT: fails the check with that line.
fail() {
  veskaro_failed "$*"
  exit 1
}

# The one compiler cache of every build tree, kept outside the clone so that a
# second run on the same machine, even from a clone elsewhere, rebuilds almost
# nothing. Paths under the clone are hashed relative to it and the working
# folder is left out of the hash, so clones at different paths share hits. A
# CCACHE_DIR already set wins (a fresh one gives a cold build). False when
# ccache is missing.
veskaro_use_ccache() {
  command -v ccache >/dev/null 2>&1 || return 1
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/veskaro/ccache}"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  mkdir -p "$CCACHE_DIR"
}

# veskaro_configure BUILD [CMAKE ARGS...]: configures the tree into BUILD
# (RelWithDebInfo unless the arguments say otherwise), through ccache when
# there is one. The one way every script configures a build tree.
veskaro_configure() {
  _build=$1
  shift
  if veskaro_use_ccache; then
    set -- -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
  fi
  cmake -S "$root" -B "$_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# veskaro_wait SECONDS COMMAND...: runs COMMAND every tenth of a second until
# it succeeds; false when SECONDS pass first.
veskaro_wait() {
  _tries=$(($1 * 10))
  shift
  while [ "$_tries" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    _tries=$((_tries - 1))
  done
  return 1
}

# veskaro_wait_log FILE PATTERN SECONDS [PID]: waits until a line of FILE
# matches the grep PATTERN; false after SECONDS, or at once when the process
# PID (the one writing the file) has ended without writing it.
veskaro_wait_log() {
  _tries=$(($3 * 10))
  while [ "$_tries" -gt 0 ]; do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    if [ -n "${4:-}" ] && ! kill -0 "$4" 2>/dev/null; then
      grep -q -- "$2" "$1" 2>/dev/null
      return
    fi
    sleep 0.1
    _tries=$((_tries - 1))
  done
  return 1
}

# veskaro_shop_start OUT READY COMMAND...: starts the stand-in shop in the
# background on free loopback ports (or on veskaro_shop_api_port and
# veskaro_shop_beacon_port when they are set), its output to the file OUT (its errors
# too, unless veskaro_shop_err names a file for them), and waits up to 15 s
# for the ready file READY it writes once both listeners serve. COMMAND is
# the shop with its own options (--data-dir, --tls-cert, ...), or a wrapper
# running it ("timeout 900 SHOP ..."); the port options are added after it.
# Sets shop_pid, and shop_api, shop_beacon and shop_public to the URLs of the
# ready file. False, with the shop's output on stderr, when it does not serve.
veskaro_shop_start() {
  _out=$1 _ready=$2
  shift 2
  rm -f "$_ready"
  : >"$_out"
  if [ -n "${veskaro_shop_err:-}" ]; then
    "$@" --api-port "${veskaro_shop_api_port:-0}" --beacon-port "${veskaro_shop_beacon_port:-0}" \
      --ready-file "$_ready" >"$_out" 2>"$veskaro_shop_err" &
  else
    "$@" --api-port "${veskaro_shop_api_port:-0}" --beacon-port "${veskaro_shop_beacon_port:-0}" \
      --ready-file "$_ready" >"$_out" 2>&1 &
  fi
  shop_pid=$!
  shop_api="" shop_beacon="" shop_public=""
  _tries=150
  while [ ! -s "$_ready" ] && [ "$_tries" -gt 0 ] && kill -0 "$shop_pid" 2>/dev/null; do
    sleep 0.1
    _tries=$((_tries - 1))
  done
  if [ -s "$_ready" ]; then
    shop_api=$(sed -n 's/^api=//p' "$_ready")
    shop_beacon=$(sed -n 's/^beacon=//p' "$_ready")
    shop_public=$(sed -n 's/^public=//p' "$_ready")
  fi
  if [ -z "$shop_api" ] || [ -z "$shop_beacon" ]; then
    echo "the shop did not start:" >&2
    cat "$_out" ${veskaro_shop_err:+"$veskaro_shop_err"} >&2
    veskaro_shop_stop "$shop_pid"
    return 1
  fi
}

# veskaro_shop_port URL: the port of a URL of the ready file.
veskaro_shop_port() {
  printf '%s\n' "$1" | sed -n 's|^[a-z]*://[^/]*:\([0-9]*\).*|\1|p'
}

# veskaro_shop_stop [PID]: SIGTERM to the shop (shop_pid unless PID is given),
# up to 10 s for it to end, then SIGKILL. The shop ends within a second
# however many connections it holds; the kill is for one that hangs.
veskaro_shop_stop() {
  _pid=${1:-${shop_pid:-}}
  [ -n "$_pid" ] || return 0
  kill -TERM "$_pid" 2>/dev/null || true
  _tries=200
  while kill -0 "$_pid" 2>/dev/null && [ "$_tries" -gt 0 ]; do
    sleep 0.05
    _tries=$((_tries - 1))
  done
  kill -9 "$_pid" 2>/dev/null || true
  wait "$_pid" 2>/dev/null || true
  [ "$_pid" != "${shop_pid:-}" ] || shop_pid=""
}

# veskaro_xvfb_start WIDTHxHEIGHT [wm]: a virtual display of that size on the
# first free display number, exported as DISPLAY, waited for until it answers;
# with "wm" also openbox, waited for until it manages the screen (windows then
# get frames and focus as on a desktop). Sets veskaro_xvfb_pid and
# veskaro_wm_pid. When either does not come up within 20 s: one line saying
# so (veskaro_failed), both stopped, DISPLAY unset, and false.
veskaro_xvfb_start() {
  veskaro_wm_pid=""
  _displayfd=$(mktemp)
  # Xvfb writes its display number, with a newline, once it accepts clients.
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$_displayfd" >"$_displayfd.err" 2>&1 &
  veskaro_xvfb_pid=$!
  _tries=200
  while [ "$_tries" -gt 0 ] && ! grep -q '^[0-9][0-9]*$' "$_displayfd" 2>/dev/null \
    && kill -0 "$veskaro_xvfb_pid" 2>/dev/null; do
    sleep 0.1
    _tries=$((_tries - 1))
  done
  _display=$(grep -m1 '^[0-9][0-9]*$' "$_displayfd" 2>/dev/null || true)
  if kill -0 "$veskaro_xvfb_pid" 2>/dev/null; then
    _why="no display number after 20 s"
  else
    _why="Xvfb ended: $(grep -m1 . "$_displayfd.err" 2>/dev/null || echo "no message")"
  fi
  rm -f "$_displayfd" "$_displayfd.err"
  if [ -z "$_display" ] || ! DISPLAY=":$_display" veskaro_wait 10 veskaro_display_answers; then
    [ -z "$_display" ] || _why="display :$_display does not answer"
    veskaro_failed "the virtual display did not come up (Xvfb -screen 0 ${1}x24: $_why)"
    veskaro_xvfb_stop
    unset DISPLAY
    return 1
  fi
  export DISPLAY=":$_display"
  if [ "${2:-}" = wm ]; then
    openbox >/dev/null 2>&1 &
    veskaro_wm_pid=$!
    if ! veskaro_wait 20 veskaro_wm_running; then
      veskaro_failed "the window manager (openbox) did not come up on $DISPLAY"
      veskaro_xvfb_stop
      unset DISPLAY
      return 1
    fi
  fi
}

# True while the display named by DISPLAY answers a client.
veskaro_display_answers() {
  xprop -root >/dev/null 2>&1
}

# True once a window manager has announced itself on the root window.
veskaro_wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

veskaro_xvfb_stop() {
  for _pid in ${veskaro_wm_pid:-} ${veskaro_xvfb_pid:-}; do
    kill "$_pid" 2>/dev/null || true
    wait "$_pid" 2>/dev/null || true
  done
  veskaro_wm_pid="" veskaro_xvfb_pid=""
}

# veskaro_find_window NAME-PATTERN: the id of a visible window whose title
# matches (xdotool's regular expression); false when there is none.
veskaro_find_window() {
  veskaro_window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
  [ -n "$veskaro_window" ]
}

# veskaro_wait_window SECONDS NAME-PATTERN [PID]: waits until such a window is
# on screen and sets veskaro_window to its id; false after SECONDS, or at once
# when the process PID (the program showing it) has ended.
veskaro_wait_window() {
  veskaro_window=""
  _tries=$(($1 * 10))
  while [ "$_tries" -gt 0 ]; do
    veskaro_find_window "$2" && return 0
    if [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null; then
      return 1
    fi
    sleep 0.1
    _tries=$((_tries - 1))
  done
  return 1
}

# veskaro_screen_hash: a checksum of what the display shows now. Read with
# import, not xwd: xwd reads the screen as black while some windows are up.
veskaro_screen_hash() {
  import -silent -display "$DISPLAY" -window root -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

# veskaro_wait_pictures SECONDS: waits until the pictures a window fetches
# have arrived and been painted, seen as the screen holding still for half a
# second; false when it still changes after SECONDS.
veskaro_wait_pictures() {
  _tries=$(($1 * 5))
  _last=$(veskaro_screen_hash)
  _still=0
  while [ "$_tries" -gt 0 ]; do
    sleep 0.2
    _now=$(veskaro_screen_hash)
    if [ "$_now" = "$_last" ]; then
      _still=$((_still + 1))
      [ "$_still" -ge 3 ] && return 0
    else
      _still=0
      _last=$_now
    fi
    _tries=$((_tries - 1))
  done
  return 1
}

# veskaro_screenshot FILE: the whole display as a PNG.
veskaro_screenshot() {
  mkdir -p "$(dirname "$1")"
  import -silent -display "$DISPLAY" -window root "png:$1"
}

# veskaro_dirty_tree: prints what git reports changed, staged or untracked
# (ignored files aside) in the clone; nothing when the tree is the commit.
veskaro_dirty_tree() {
  git -C "$root" status --porcelain 2>/dev/null || echo "?? (not a git checkout)"
}
