#!/bin/sh
# Starts and stops the Linux stand-in shop for the Windows tests under Wine,
# which cannot start a Linux program themselves.
#   wine-shop-fixture.sh start DIR SHOP [CERT KEY]
#                                         shop on free loopback ports (over HTTPS
#                                         with CERT and KEY); its API base and
#                                         beacon URL land in DIR/api-base and
#                                         DIR/beacon-url
#   wine-shop-fixture.sh stop DIR
set -eu
command=$1 dir=$2

case "$command" in
start)
  shop=$3 cert=${4:-} key=${5:-}
  set --
  if [ -n "$cert" ]; then set -- --tls-cert "$cert" --tls-key "$key"; fi
  rm -rf "$dir" && mkdir -p "$dir"
  : >"$dir/shop.out"
  # Bounded, so a shop whose stop never comes ends by itself.
  timeout 900 "$shop" --api-port 0 --beacon-port 0 --data-dir "$dir" "$@" >"$dir/shop.out" 2>"$dir/shop.err" &
  echo $! >"$dir/pid"
  tries=0
  while [ $tries -lt 100 ]; do
    api=$(sed -n 's|.*api listening on \(https\{0,1\}://[^ ]*/api/soft\).*|\1|p' "$dir/shop.out")
    beacon=$(sed -n 's|.*beacon listening on \(https\{0,1\}://[^ ]*/hc\).*|\1|p' "$dir/shop.out")
    if [ -n "$api" ] && [ -n "$beacon" ]; then
      printf '%s' "$api" >"$dir/api-base"
      printf '%s' "$beacon" >"$dir/beacon-url"
      echo "shop: $api, $beacon"
      exit 0
    fi
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.1
    tries=$((tries + 1))
  done
  echo "the shop did not start:" >&2
  cat "$dir/shop.out" "$dir/shop.err" >&2
  exit 1
  ;;
stop)
  [ -f "$dir/pid" ] || exit 0
  pid=$(cat "$dir/pid")
  kill "$pid" 2>/dev/null || true
  tries=0
  while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$dir/pid"
  ;;
*)
  echo "usage: $0 start DIR SHOP [CERT KEY] | stop DIR" >&2
  exit 2
  ;;
esac
