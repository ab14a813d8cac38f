#!/usr/bin/env bash
# Creates throw-away TLS material for the fixture server in the given folder (never committed):
#   ca.pem                       test CA certificate (give it to the client as its CA file)
#   server.pem, server.key       server certificate for 127.0.0.1, ::1 and localhost, signed by the CA
#   rogue-ca.pem                 a second CA that signed nothing the client trusts
#   rogue-server.pem/.key        a server certificate for the same names, signed by the rogue CA
set -euo pipefail
out="${1:?usage: make_test_ca.sh OUTPUT_FOLDER}"
mkdir -p "$out"
cd "$out"

ext="subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth"

# P-256 keys: every test program that serves HTTPS makes its own material, and an RSA key takes
# many times the CPU to make.
make_pair() { # prefix, CA common name
  local prefix="$1" cn="$2"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -sha256 -subj "/CN=$cn" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "${prefix}ca.key" -out "${prefix}ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -subj "/CN=127.0.0.1" \
    -keyout "${prefix}server.key" -out "${prefix}server.csr" 2>/dev/null
  printf '%s\n' "$ext" > "${prefix}server.ext"
  openssl x509 -req -in "${prefix}server.csr" -CA "${prefix}ca.pem" -CAkey "${prefix}ca.key" \
    -CAcreateserial -days 2 -sha256 -extfile "${prefix}server.ext" -out "${prefix}server.pem" 2>/dev/null
  rm -f "${prefix}server.csr" "${prefix}server.ext" "${prefix}ca.srl"
}

make_pair "" "Quorentix Test CA"
make_pair "rogue-" "Untrusted Test CA"
chmod 600 ./*.key
