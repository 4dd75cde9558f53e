# shellcheck shell=sh disable=SC2154,SC2034
# (root is set by the script that sources this; the shop_* and veskaro_*
# variables set here are read there.)
# Shared by the scripts (sourced after "root" is set to the clone): configure
# a build through the compiler cache, start and stop a virtual display with a
# window manager, start and stop the stand-in shop, and wait for a state (a
# log line, a ready file, a settled screen) instead of sleeping a fixed time.
# Plain POSIX sh, so that the sh fixtures of the Windows tests can use it too.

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
# there is one.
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
# first free display number, exported as DISPLAY; with "wm" also openbox,
# waited for until it manages the screen (windows then get frames and focus
# as on a desktop). Sets veskaro_xvfb_pid and veskaro_wm_pid.
veskaro_xvfb_start() {
  _fifo=$(mktemp -u)
  mkfifo "$_fifo"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$_fifo" >/dev/null 2>&1 &
  veskaro_xvfb_pid=$!
  # Xvfb writes its display number once it accepts clients.
  read -r _display <"$_fifo" || _display=""
  rm -f "$_fifo"
  if [ -z "$_display" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$_display"
  veskaro_wm_pid=""
  if [ "${2:-}" = wm ]; then
    openbox >/dev/null 2>&1 &
    veskaro_wm_pid=$!
    veskaro_wait 10 veskaro_wm_running || { echo "openbox did not start" >&2; return 1; }
  fi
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
