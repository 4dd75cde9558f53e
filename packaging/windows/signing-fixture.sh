# shellcheck shell=bash disable=SC2034
# (tsa_url, tsa_served and token_* are read by the scripts that source this.)
# Throw-away signing identities for the signing and release checks, made at
# test time and never kept: an authority, a code-signing certificate it
# issued (as a PKCS#12 file with its password in a file, both 0600), a
# time-stamping certificate it issued, and a second, unrelated authority with
# a time-stamping certificate of its own (a time stamp nobody trusts here).
# Each time-stamping authority answers RFC 3161 queries over HTTP on loopback:
# Python's http.server takes the request, openssl ts makes the reply.
#
#   . signing-fixture.sh
#   fixture_pki DIR                 the certificates and keys in DIR
#   fixture_tsa_start DIR NAME [N]  starts the authority DIR/NAME.cnf describes
#                                   (tsa or other-tsa); sets tsa_url to its URL,
#                                   tsa_served to a file with a line for each
#                                   reply, and adds it to fixture_tsa_pids, which
#                                   fixture_stop ends; with N it answers N
#                                   queries and refuses every later one.
#   fixture_token DIR               the signer's key on a SoftHSM token in
#                                   DIR/token; sets token_module, token_engine,
#                                   token_cert, token_key, token_pin (a file)

fixture_tsa_pids=""

_fixture_tsa_config() { # DIR NAME CERT KEY CHAIN
  cat >"$1/$2.cnf" <<EOF
[ tsa ]
default_tsa = veskaro_tsa
[ veskaro_tsa ]
serial = $1/$2-serial
crypto_device = builtin
signer_cert = $3
certs = $5
signer_key = $4
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
  echo 01 >"$1/$2-serial"
}

fixture_pki() {
  local pki=$1
  mkdir -p "$pki"
  chmod 700 "$pki"
  _fixture_ca() { # NAME SUBJECT
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "$2" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$pki/$1.key" -out "$pki/$1.pem" 2>/dev/null
  }
  _fixture_issue() { # CA NAME SUBJECT EXTENDED_KEY_USAGE
    openssl req -newkey rsa:2048 -nodes -subj "$3" -keyout "$pki/$2.key" -out "$pki/$2.csr" 2>/dev/null
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=critical,$4" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >"$pki/$2.ext"
    openssl x509 -req -in "$pki/$2.csr" -CA "$pki/$1.pem" -CAkey "$pki/$1.key" -CAcreateserial \
      -days 2 -sha256 -extfile "$pki/$2.ext" -out "$pki/$2.pem" 2>/dev/null
  }
  _fixture_ca ca "/CN=Veskaro throw-away test CA"
  _fixture_issue ca signer "/CN=Veskaro test publisher/O=Veskaro" codeSigning
  _fixture_issue ca tsa "/CN=Veskaro test time-stamping authority" timeStamping
  _fixture_ca other-ca "/CN=Some other CA"
  _fixture_issue other-ca other-tsa-cert "/CN=Some other time-stamping authority" timeStamping
  # The identity as a vendor hands it over: a PKCS#12 file and its password
  # in a file, neither readable by anyone else.
  (
    umask 077
    head -c 24 /dev/urandom | base64 >"$pki/password"
    openssl pkcs12 -export -in "$pki/signer.pem" -inkey "$pki/signer.key" -certfile "$pki/ca.pem" \
      -passout "file:$pki/password" -out "$pki/signer.p12"
  )
  rm -f "$pki/signer.key"
  _fixture_tsa_config "$pki" tsa "$pki/tsa.pem" "$pki/tsa.key" "$pki/ca.pem"
  _fixture_tsa_config "$pki" other-tsa "$pki/other-tsa-cert.pem" "$pki/other-tsa-cert.key" "$pki/other-ca.pem"
  cat >"$pki/tsa.py" <<'EOF'
import http.server, os, subprocess, sys
config, port_file = sys.argv[1], sys.argv[2]
# An authority that stops answering after so many replies (for a signing that
# fails half-way through a build); none: answers every query.
limit = int(sys.argv[3]) if len(sys.argv) > 3 else None
served = 0
class Tsa(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global served
        if limit is not None and served >= limit:
            self.send_error(503)
            return
        served += 1
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                                "-out", "/dev/stdout"], input=query, capture_output=True)
        if reply.returncode != 0 or not reply.stdout:
            sys.stderr.write(reply.stderr.decode())
            self.send_error(500)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)
        with open(port_file + ".served", "a") as log:
            log.write("reply\n")
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Tsa)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
EOF
}

fixture_tsa_start() {
  local pki=$1 name=$2 pid port
  port="$pki/$name${3:+-$3}-port"
  rm -f "$port" "$port.served"
  python3 "$pki/tsa.py" "$pki/$name.cnf" "$port" ${3:+"$3"} >/dev/null 2>"$port.log" &
  pid=$!
  fixture_tsa_pids="$fixture_tsa_pids $pid"
  for _ in $(seq 200); do
    [ -s "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$port" ] || { echo "time-stamping authority $name did not start" >&2; return 1; }
  tsa_url="http://127.0.0.1:$(cat "$port")/"
  tsa_served="$port.served"
  : >"$tsa_served"
}

fixture_stop() {
  local pid
  for pid in $fixture_tsa_pids; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  fixture_tsa_pids=""
}

# The key lives only on the token; the certificate chain comes from a file.
fixture_token() {
  local pki=$1 token="$1/token"
  mkdir -p "$token/store"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$token/store" >"$token/softhsm2.conf"
  export SOFTHSM2_CONF="$token/softhsm2.conf"
  (umask 077 && head -c 6 /dev/urandom | od -An -tu2 | tr -d ' \n' >"$token/pin")
  openssl pkcs12 -in "$pki/signer.p12" -passin "file:$pki/password" -nocerts -nodes 2>/dev/null \
    | openssl pkcs8 -topk8 -nocrypt -out "$token/key.p8"
  openssl pkcs12 -in "$pki/signer.p12" -passin "file:$pki/password" -nokeys 2>/dev/null >"$token/chain.pem"
  softhsm2-util --init-token --free --label veskaro-test --pin "$(cat "$token/pin")" \
    --so-pin "$(cat "$token/pin")0" >/dev/null
  softhsm2-util --import "$token/key.p8" --token veskaro-test --label signer --id 01 \
    --pin "$(cat "$token/pin")" >/dev/null
  rm -f "$token/key.p8"
  token_module="$(dpkg -L softhsm2 libsofthsm2 2>/dev/null | grep -m1 '/libsofthsm2\.so$')"
  token_engine="$(dpkg -L libengine-pkcs11-openssl | grep -m1 '/engines-3/pkcs11\.so$')"
  token_cert="$token/chain.pem"
  token_key="pkcs11:token=veskaro-test;object=signer;type=private"
  token_pin="$token/pin"
}
