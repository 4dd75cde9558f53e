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
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"

case "$command" in
start)
  shop=$3 cert=${4:-} key=${5:-}
  set --
  if [ -n "$cert" ]; then set -- --tls-cert "$cert" --tls-key "$key"; fi
  rm -rf "$dir" && mkdir -p "$dir"
  # The ready file lives beside DIR, whose files the callers read.
  ready="$(mktemp)"
  # Bounded, so a shop whose stop never comes ends by itself.
  veskaro_shop_err="$dir/shop.err"
  if ! veskaro_shop_start "$dir/shop.out" "$ready" timeout 900 "$shop" --data-dir "$dir" "$@"; then
    rm -f "$ready"
    exit 1
  fi
  rm -f "$ready"
  echo "$shop_pid" >"$dir/pid"
  printf '%s' "$shop_api" >"$dir/api-base"
  printf '%s' "$shop_beacon" >"$dir/beacon-url"
  echo "shop: $shop_api, $shop_beacon"
  ;;
stop)
  [ -f "$dir/pid" ] || exit 0
  veskaro_shop_stop "$(cat "$dir/pid")"
  rm -f "$dir/pid"
  ;;
*)
  echo "usage: $0 start DIR SHOP [CERT KEY] | stop DIR" >&2
  exit 2
  ;;
esac
