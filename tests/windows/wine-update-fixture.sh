#!/bin/sh
# Keys and signed update documents for the Windows update test under Wine,
# made on the Linux side by openssl and scripts/sign-update-manifest for this
# run; the private keys are deleted at once, only public keys and signed
# documents stay.
#   wine-update-fixture.sh DIR SIGNER
set -eu
dir=$1 signer=$2
rm -rf "$dir" && mkdir -p "$dir"
cd "$dir"
openssl ecparam -name prime256v1 -genkey -noout -out vendor.pem
openssl ecparam -name prime256v1 -genkey -noout -out other.pem
openssl ecparam -name secp384r1 -genkey -noout -out p384.pem
openssl pkey -in vendor.pem -pubout -out vendor-public.pem
openssl pkey -in p384.pem -pubout -out p384-public.pem
cat > manifest.json <<'JSON'
{
  "product": "veskaro-assistant",
  "platform": "win64",
  "version": "13.7.5.2",
  "installer_url": "https://shop.example/veskaro-assistant-13.7.5.2-win64-setup.exe",
  "installer_size": 1234567,
  "installer_sha256": "50bab71f568ed6e48ab65d956e4fd237bc656165dfa967148b6a7cbe9e65dbe2",
  "notes": "修复若干问题",
  "serial": 1000,
  "published": "2026-01-01T00:00:00Z",
  "expires": "2099-01-01T00:00:00Z"
}
JSON
sed 's/"platform": "win64"/"platform": "linux-amd64"/' manifest.json > linux.json
VESKARO_UPDATE_KEY=vendor.pem "$signer" --manifest manifest.json --out vendor.envelope
VESKARO_UPDATE_KEY=other.pem "$signer" --manifest manifest.json --out other.envelope
VESKARO_UPDATE_KEY=vendor.pem "$signer" --manifest linux.json --out linux.envelope
rm -f vendor.pem other.pem p384.pem
