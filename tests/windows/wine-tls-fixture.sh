#!/bin/sh
# The HTTPS shops for the Windows client under Wine: an authority made for
# this run with openssl, and Linux stand-in shops on loopback: one with a
# certificate for 127.0.0.1 from that authority, and one for each defect a
# client must refuse (an authority it is never told about, another host name,
# out of date either way, self-signed, a SHA-1 signature, a 1024-bit key), and
# one for each row of tests/net/hostile-certificates.sh.
#   wine-tls-fixture.sh start DIR SHOP [PIN]
#                                        DIR/authority.pem and .p12 (certificate only),
#                                        DIR/<shop>/ as wine-shop-fixture.sh leaves them;
#                                        with PIN (a folder holding pin-ca.pem and
#                                        pin-ca.key, the authority a pinned test
#                                        build has compiled in) also DIR/pinned/
#                                        from it and DIR/second/ from a second
#                                        authority, DIR/second-authority.pem
#   wine-tls-fixture.sh records DIR      checks what the shops recorded once the
#                                        client tests have run: one paid order and
#                                        one beacon event at the trusted shop,
#                                        nothing at any other
#   wine-tls-fixture.sh stop DIR         stops both shops and deletes the keys
set -eu
command=$1 dir=$2
here=$(dirname "$0")

# RSA keys, not P-256: Wine's certificate check refuses an ECDSA signature
# whose r or s has fewer bytes than the curve (about one signature in a
# hundred), as "The signature of the certificate is invalid"; an RSA
# signature is always as long as its key.
# authority NAME CN: a self-signed authority as DIR/NAME.pem and NAME.key.
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$dir/$1.key" -out "$dir/$1.pem" 2>/dev/null
}

# server NAME ISSUER [SAN [DIGEST [BITS [SHIFT]]]]: a certificate from ISSUER as
# DIR/NAME.pem and NAME.key, for SAN (IP:127.0.0.1), signed with DIGEST
# (sha256), on an RSA key of BITS (2048), valid for two days from now moved
# by SHIFT (faketime's offset: -30d makes it long expired, +3d not yet valid).
server() {
  name=$1 issuer=$2 san=${3:-IP:127.0.0.1} digest=${4:-sha256} bits=${5:-2048} shift=${6:-+0d}
  printf '%s\n' "subjectAltName=$san" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$dir/$name.ext"
  # The servers share a key per size: making RSA keys is the slow part.
  [ -f "$dir/shared-rsa$bits.key" ] || openssl genrsa -out "$dir/shared-rsa$bits.key" "$bits" 2>/dev/null
  cp "$dir/shared-rsa$bits.key" "$dir/$name.key"
  # The common name is the name the certificate is for: Qt also matches the
  # host against it, so a 127.0.0.1 there would pass for any alternative name.
  openssl req -new -key "$dir/$name.key" -sha256 -subj "/CN=${san#*:}" -out "$dir/$name.csr" 2>/dev/null
  faketime -f "$shift" openssl x509 -req -in "$dir/$name.csr" -CA "$dir/$issuer.pem" -CAkey "$dir/$issuer.key" \
    -set_serial "0x$(openssl rand -hex 8)" -days 2 "-$digest" -extfile "$dir/$name.ext" -out "$dir/$name.pem" 2>/dev/null
  rm -f "$dir/$name.csr" "$dir/$name.ext"
}

# self_signed NAME: a server certificate for 127.0.0.1 that is its own issuer.
self_signed() {
  cp "$dir/shared-rsa2048.key" "$dir/$1.key"
  openssl req -x509 -key "$dir/$1.key" -sha256 -days 2 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1" -addext "basicConstraints=critical,CA:FALSE" \
    -addext "keyUsage=critical,digitalSignature,keyEncipherment" -addext "extendedKeyUsage=serverAuth" \
    -out "$dir/$1.pem" 2>/dev/null
}

# The shops with a certificate a client must refuse.
refused_shops="unknown-issuer wrong-host expired not-yet-valid self-signed sha1 rsa1024"
# The certificates of tests/net/hostile-certificates.sh from the run's
# authority: those the client must refuse, and their positive controls.
hostile_refused="pss-sha1 pss-key-1024 cn-host-san-other"
hostile_accepted="pss-sha256 pss-key-2048 ed25519 cn-other-san-host"

# count SHOP SQL: one number from the shop's database.
count() {
  python3 -c 'import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
print(db.execute(sys.argv[2]).fetchone()[0])' "$dir/$1/shop.sqlite3" "$2"
}

case "$command" in
start)
  shop=$3 pin=${4:-}
  rm -rf "$dir" && mkdir -p "$dir/keys"
  chmod 700 "$dir/keys"
  dir="$dir/keys"
  authority authority "Veskaro Windows test authority"
  authority stranger "Unknown test authority"
  server trusted authority
  server unknown-issuer stranger
  server wrong-host authority DNS:shop.veskaro.test
  server expired authority IP:127.0.0.1 sha256 2048 -30d
  server not-yet-valid authority IP:127.0.0.1 sha256 2048 +3d
  self_signed self-signed
  server sha1 authority IP:127.0.0.1 sha1
  server rsa1024 authority IP:127.0.0.1 sha256 1024
  sh "$here/../net/hostile-certificates.sh" "$dir/hostile" "$dir/authority.pem" "$dir/authority.key"
  for name in $hostile_refused $hostile_accepted; do
    mv "$dir/hostile/$name.pem" "$dir/hostile/$name.key" "$dir/"
  done
  rm -rf "$dir/hostile"
  pin_shops=""
  if [ -n "$pin" ]; then
    cp "$pin/pin-ca.pem" "$dir/pin.pem" && cp "$pin/pin-ca.key" "$dir/pin.key"
    authority second-ca "Authority the system trusts"
    server pinned pin
    server second second-ca
    pin_shops="pinned second"
  fi
  dir=$2
  [ -z "$pin" ] || cp "$dir/keys/second-ca.pem" "$dir/second-authority.pem"
  cp "$dir/keys/authority.pem" "$dir/authority.pem"
  # The authority alone as PKCS#12 without a key, the form in which Qt's
  # Schannel backend hands its configured authorities to Windows.
  openssl pkcs12 -export -nokeys -in "$dir/authority.pem" -passout pass: -out "$dir/authority.p12"
  for name in trusted $refused_shops $hostile_refused $hostile_accepted $pin_shops; do
    sh "$here/wine-shop-fixture.sh" start "$dir/$name" "$shop" "$dir/keys/$name.pem" "$dir/keys/$name.key"
  done
  ;;
records)
  failed=0
  check() {
    got=$(count "$1" "$2")
    if [ "$got" = "$3" ]; then echo "$1: $2 -> $got"; else echo "$1: $2 -> $got, expected $3" >&2; failed=1; fi
  }
  check trusted "SELECT COUNT(*) FROM orders WHERE status = 2" 1
  check trusted "SELECT COUNT(*) FROM beacon_events" 1
  for name in $refused_shops $hostile_refused; do
    check "$name" "SELECT COUNT(*) FROM orders" 0
    check "$name" "SELECT COUNT(*) FROM beacon_events" 0
  done
  # The pinned client's beacon reached the pinned shop alone.
  if [ -d "$dir/pinned" ]; then
    check pinned "SELECT COUNT(*) FROM beacon_events WHERE eid = 'pin-check'" 1
    check second "SELECT COUNT(*) FROM beacon_events" 0
  fi
  exit $failed
  ;;
stop)
  for name in trusted $refused_shops $hostile_refused $hostile_accepted pinned second; do
    sh "$here/wine-shop-fixture.sh" stop "$dir/$name"
  done
  rm -rf "$dir/keys"
  ;;
*)
  echo "usage: $0 start DIR SHOP | records DIR | stop DIR" >&2
  exit 2
  ;;
esac
