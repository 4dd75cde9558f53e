#!/usr/bin/env bash
# Reads the running store front as a screen reader does: the program under a
# virtual X display on its own session bus with the accessibility bus of
# at-spi2-core, its tree walked by tests/a11y/atspi_walk.py through pyatspi.
# Against a fresh stand-in shop; everything started here is stopped here.
#
# Usage: atspi-check.sh CLIENT_EXE SHOP_EXE
set -euo pipefail
client=$1
shop=$2
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"

for tool in /usr/bin/xvfb-run /usr/bin/dbus-run-session /usr/libexec/at-spi-bus-launcher /usr/bin/python3 /usr/bin/xprop; do
  [ -x "$tool" ] || { echo "atspi-check: $tool is missing (scripts/install-deps)"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' || { echo "atspi-check: python3-pyatspi is missing"; exit 1; }

if [ "${ATSPI_CHECK_INSIDE:-}" != 1 ]; then
  export ATSPI_CHECK_INSIDE=1
  # A display of our own and a session bus of our own: nothing of the desktop is touched.
  exec /usr/bin/xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/dbus-run-session -- "$0" "$@"
fi

work="$(mktemp -d)"
# Everything the bus, its registry and the program keep per user goes in here,
# not into the real home (the bus socket would otherwise land in ~/.cache).
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
pids+=($!)
# Wait until the launcher owns its name: asking earlier would have the bus start a second one.
bus_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
# IsEnabled as a desktop sets it; ScreenReaderEnabled as a running screen reader does
# (Qt connects its accessibility bridge on the latter).
bus_enabled() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 \
    && dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null 2>&1
}
veskaro_wait 10 bus_owned || { echo "atspi-check: at-spi-bus-launcher did not start"; cat "$work/bus.log"; exit 1; }
veskaro_wait 10 bus_enabled \
  || { echo "atspi-check: the accessibility bus did not come up"; cat "$work/bus.log"; exit 1; }

# The registry the program announces itself to, up before the program starts.
/usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0).childCount' \
  || { echo "atspi-check: the accessibility registry did not answer"; exit 1; }

# Published on the display as well, where Qt looks first: it then connects to the
# accessibility bus before it builds its bridge, instead of racing an answer from
# the session bus (which, for a program run as root, can lose).
address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
[ -n "$address" ] || { echo "atspi-check: no accessibility bus address"; exit 1; }
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$address"
veskaro_shop_start "$work/shop.log" "$work/ready" "$shop" --data-dir "$work/shop" \
  || { echo "atspi-check: the shop did not start"; exit 1; }
pids+=("$shop_pid")
api=$shop_api beacon=$shop_beacon

: >"$work/client.log"
QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 \
  QT_LOGGING_RULES="qt.accessibility.atspi*=true" VESKARO_API_BASE_URL="$api" VESKARO_BEACON_URL="$beacon" \
  "$client" >>"$work/client.log" 2>&1 &
client_pid=$!
pids+=("$client_pid")

status=0
/usr/bin/python3 "$here/atspi_walk.py" "$client_pid" "$work/client.log" || status=$?
if [ "$status" != 0 ]; then
  echo "--- client log"; tail -n 40 "$work/client.log"
fi
[ "$status" = 0 ] || { echo "--- bus log"; cat "$work/bus.log"; ps -ef | grep -E "at-spi|dbus" | grep -v grep; }
exit "$status"
