#!/bin/sh
# Server certificates for 127.0.0.1 that each carry one thing the client's
# certificate check must judge, made with openssl for one test run:
#   hostile-certificates.sh DIR [AUTHORITY.pem AUTHORITY.key]
# leaves DIR/authority.pem (an RSA authority made here, or the one given, to
# be trusted by the client) and DIR/<row>.pem and DIR/<row>.key for each row:
#   pss-sha1            signed with RSA-PSS over SHA-1          refused
#   pss-sha256          signed with RSA-PSS over SHA-256        accepted
#   pss-key-1024        a 1024-bit RSA-PSS key                  refused
#   pss-key-2048        a 2048-bit RSA-PSS key                  accepted
#   ed25519             an Ed25519 key                          accepted where the TLS backend speaks it
#   cn-host-san-other   CN 127.0.0.1, alternative name another host   refused
#   cn-other-san-host   CN another host, alternative name 127.0.0.1   accepted
set -eu
dir=$1
mkdir -p "$dir"
if [ $# -ge 3 ]; then
  cp "$2" "$dir/authority.pem" && cp "$3" "$dir/authority.key"
  cd "$dir"
else
  cd "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=Veskaro hostile-row authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout authority.key -out authority.pem 2>/dev/null
fi

# leaf NAME KEYFILE CN SAN [SIGNING OPTIONS...]
leaf() {
  name=$1 key=$2 cn=$3 san=$4
  shift 4
  printf '%s\n' "subjectAltName=$san" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$name.ext"
  cp "$key" "$name.key"
  openssl req -new -key "$name.key" -subj "/CN=$cn" -out "$name.csr" 2>/dev/null
  openssl x509 -req -in "$name.csr" -CA authority.pem -CAkey authority.key -set_serial "0x$(openssl rand -hex 8)" \
    -days 2 -extfile "$name.ext" -out "$name.pem" "$@" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}

openssl genrsa -out source-rsa2048.key 2048 2>/dev/null
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out source-pss1024.key 2>/dev/null
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out source-pss2048.key 2>/dev/null
openssl genpkey -algorithm ED25519 -out source-ed25519.key 2>/dev/null

pss="-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest"
# shellcheck disable=SC2086
leaf pss-sha1 source-rsa2048.key 127.0.0.1 IP:127.0.0.1 -sha1 $pss -sigopt rsa_mgf1_md:sha1
# shellcheck disable=SC2086
leaf pss-sha256 source-rsa2048.key 127.0.0.1 IP:127.0.0.1 -sha256 $pss -sigopt rsa_mgf1_md:sha256
leaf pss-key-1024 source-pss1024.key 127.0.0.1 IP:127.0.0.1 -sha256
leaf pss-key-2048 source-pss2048.key 127.0.0.1 IP:127.0.0.1 -sha256
leaf ed25519 source-ed25519.key 127.0.0.1 IP:127.0.0.1 -sha256
leaf cn-host-san-other source-rsa2048.key 127.0.0.1 DNS:shop.veskaro.test -sha256
leaf cn-other-san-host source-rsa2048.key shop.veskaro.test IP:127.0.0.1 -sha256
rm -f source-*.key
