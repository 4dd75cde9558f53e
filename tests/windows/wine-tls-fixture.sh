#!/bin/sh
# The HTTPS shops for the Windows client under Wine: an authority made for
# this run with openssl, and two Linux stand-in shops on loopback, one with a
# certificate for 127.0.0.1 from that authority, one with a certificate from an
# authority the client is never told about.
#   wine-tls-fixture.sh start DIR SHOP   DIR/authority.pem and .p12 (certificate only),
#                                        DIR/trusted/ and DIR/unknown-issuer/
#                                        as wine-shop-fixture.sh leaves them
#   wine-tls-fixture.sh records DIR      checks what the shops recorded once the
#                                        client test has run: one paid order and
#                                        one beacon event at the trusted shop,
#                                        nothing at the other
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

# server NAME ISSUER: a certificate for 127.0.0.1 from ISSUER as DIR/NAME.pem and NAME.key.
server() {
  printf '%s\n' "subjectAltName=IP:127.0.0.1" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$dir/$1.ext"
  openssl req -new -newkey rsa:2048 -nodes -sha256 \
    -subj "/CN=127.0.0.1" -keyout "$dir/$1.key" -out "$dir/$1.csr" 2>/dev/null
  openssl x509 -req -in "$dir/$1.csr" -CA "$dir/$2.pem" -CAkey "$dir/$2.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 2 -sha256 -extfile "$dir/$1.ext" -out "$dir/$1.pem" 2>/dev/null
  rm -f "$dir/$1.csr" "$dir/$1.ext"
}

# count SHOP SQL: one number from the shop's database.
count() {
  python3 -c 'import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
print(db.execute(sys.argv[2]).fetchone()[0])' "$dir/$1/shop.sqlite3" "$2"
}

case "$command" in
start)
  shop=$3
  rm -rf "$dir" && mkdir -p "$dir/keys"
  chmod 700 "$dir/keys"
  dir="$dir/keys"
  authority authority "Veskaro Windows test authority"
  authority stranger "Unknown test authority"
  server trusted authority
  server unknown-issuer stranger
  dir=$2
  cp "$dir/keys/authority.pem" "$dir/authority.pem"
  # The authority alone as PKCS#12 without a key, the form in which Qt's
  # Schannel backend hands its configured authorities to Windows.
  openssl pkcs12 -export -nokeys -in "$dir/authority.pem" -passout pass: -out "$dir/authority.p12"
  sh "$here/wine-shop-fixture.sh" start "$dir/trusted" "$shop" "$dir/keys/trusted.pem" "$dir/keys/trusted.key"
  sh "$here/wine-shop-fixture.sh" start "$dir/unknown-issuer" "$shop" \
    "$dir/keys/unknown-issuer.pem" "$dir/keys/unknown-issuer.key"
  ;;
records)
  failed=0
  check() {
    got=$(count "$1" "$2")
    if [ "$got" = "$3" ]; then echo "$1: $2 -> $got"; else echo "$1: $2 -> $got, expected $3" >&2; failed=1; fi
  }
  check trusted "SELECT COUNT(*) FROM orders WHERE status = 2" 1
  check trusted "SELECT COUNT(*) FROM beacon_events" 1
  check unknown-issuer "SELECT COUNT(*) FROM orders" 0
  check unknown-issuer "SELECT COUNT(*) FROM beacon_events" 0
  exit $failed
  ;;
stop)
  sh "$here/wine-shop-fixture.sh" stop "$dir/trusted"
  sh "$here/wine-shop-fixture.sh" stop "$dir/unknown-issuer"
  rm -rf "$dir/keys"
  ;;
*)
  echo "usage: $0 start DIR SHOP | records DIR | stop DIR" >&2
  exit 2
  ;;
esac
