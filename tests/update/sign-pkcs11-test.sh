#!/bin/sh
# scripts/sign-update-manifest with the key on a PKCS#11 token (SoftHSM2 for
# this run): the envelope's signature, turned back into DER by openssl,
# verifies with the key's public half over the exact manifest bytes; a wrong
# PIN stops the script with nothing written.
#   sign-pkcs11-test.sh SIGNER
set -eu
signer=$1
module=$(dpkg -L libsofthsm2 softhsm2 2>/dev/null | grep -m1 '/libsofthsm2\.so$' || true)
[ -n "$module" ] || { echo "SoftHSM2 is not installed (scripts/install-deps)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir store
printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/store" > softhsm2.conf
export SOFTHSM2_CONF="$work/softhsm2.conf"
openssl ecparam -name prime256v1 -genkey -noout -out key.pem
openssl pkey -in key.pem -pubout -out public.pem
openssl pkcs8 -topk8 -nocrypt -in key.pem -out key.p8
softhsm2-util --init-token --free --label update-test --pin 4321 --so-pin 43210 >/dev/null
softhsm2-util --import key.p8 --token update-test --label update-key --id 02 --pin 4321 >/dev/null
rm -f key.pem key.p8
head -c 5000 /dev/urandom > setup.exe
echo "修复若干问题" > notes.txt

uri="pkcs11:token=update-test;object=update-key;type=private"
VESKARO_UPDATE_KEY="$uri;pin-value=4321" VESKARO_UPDATE_PKCS11_MODULE="$module" \
  "$signer" --installer setup.exe --url https://shop.example/setup.exe --version 13.7.5.2 \
  --notes notes.txt --serial 7 --out envelope.json

python3 - <<'PY'
import base64, hashlib, json, subprocess
envelope = json.load(open("envelope.json"))
manifest = base64.b64decode(envelope["manifest"], validate=True)
signature = base64.b64decode(envelope["signature"], validate=True)
assert len(signature) == 64, len(signature)
open("manifest.json", "wb").write(manifest)
fields = json.loads(manifest)
assert fields["installer_sha256"] == hashlib.sha256(open("setup.exe", "rb").read()).hexdigest()
assert fields["installer_size"] == 5000 and fields["serial"] == 7 and fields["notes"] == "修复若干问题"
r, s = signature[:32].hex().upper(), signature[32:].hex().upper()
open("signature.cnf", "w").write(f"asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x{r}\ns=INTEGER:0x{s}\n")
subprocess.run(["openssl", "asn1parse", "-genconf", "signature.cnf", "-out", "signature.der", "-noout"], check=True)
PY
openssl dgst -sha256 -verify public.pem -signature signature.der manifest.json

if VESKARO_UPDATE_KEY="$uri;pin-value=0000" VESKARO_UPDATE_PKCS11_MODULE="$module" \
  "$signer" --manifest manifest.json --out wrong-pin.json 2>/dev/null; then
  echo "signed with a wrong PIN" >&2
  exit 1
fi
[ ! -e wrong-pin.json ] || { echo "a wrong PIN left an envelope" >&2; exit 1; }
echo "token-signed manifest verifies; a wrong PIN signs nothing"
