#!/bin/sh
# Installers for the Windows trust test under Wine, made on the Linux side for
# this run from any Windows program PE: signed by a throw-away publisher A
# (twice: as the installer and as the "running program"), by publisher B,
# unsigned, and A's with one byte changed. Keys are deleted at once.
#   wine-installer-fixture.sh DIR PE
set -eu
dir=$1 pe=$2
rm -rf "$dir" && mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Veskaro throw-away update test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.pem 2>/dev/null
issue() { # NAME SUBJECT
  openssl req -newkey rsa:2048 -nodes -subj "$2" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=critical,codeSigning" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
# Both publishers carry the same name: only the certificate itself tells them apart.
issue a "/CN=Veskaro/O=Veskaro"
issue b "/CN=Veskaro/O=Veskaro"
cp "$pe" unsigned.exe
osslsigncode sign -certs a.pem -key a.key -h sha256 -in unsigned.exe -out signed-a.exe >/dev/null
osslsigncode sign -certs a.pem -key a.key -h sha256 -in unsigned.exe -out reference-a.exe >/dev/null
osslsigncode sign -certs b.pem -key b.key -h sha256 -in unsigned.exe -out signed-b.exe >/dev/null
python3 - <<'PY'
data = bytearray(open("signed-a.exe", "rb").read())
data[4096] ^= 0x01
open("tampered-a.exe", "wb").write(bytes(data))
PY
rm -f ./*.key ./*.csr
