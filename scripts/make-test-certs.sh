#!/usr/bin/env bash
# Makes the throwaway certificates of the HTTPS tests (never committed):
#   scripts/make-test-certs.sh OUTDIR
# OUTDIR receives, all PEM:
#   ca.pem, ca.key              the test root, which test profiles and Wine prefixes are told to trust
#   other-ca.pem                a root nobody is told to trust
#   server.key                  the one key of every server certificate below
#   server.pem                  localhost and 127.0.0.1, issued by the test root
#   other-server.pem            the same names, issued by the other root
#   wrong-name.pem              update.tavelo.example only, issued by the test root
#   expired.pem                 localhost and 127.0.0.1, issued by the test root, expired in 2020
set -euo pipefail
out=${1:?usage: make-test-certs.sh OUTDIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/ext.cnf" <<'CNF'
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost, IP:127.0.0.1
[wrongname]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:update.tavelo.example
CNF

root() {  # root NAME CN
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$out/$1.key" -out "$out/$1.pem" 2>/dev/null
}
root ca "MartSetup Test Root CA"
root other-ca "MartSetup Untrusted Test Root CA"
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$out/server.key" -out "$work/server.csr" 2>/dev/null
openssl req -new -key "$out/server.key" -subj "/CN=update.tavelo.example" -out "$work/wrongname.csr" 2>/dev/null

issue() {  # issue OUT CA SECTION [openssl ca dates...]
  local name=$1 ca=$2 section=$3 csr=$work/server.csr
  [ "$section" = wrongname ] && csr=$work/wrongname.csr
  shift 3
  if (($#)); then
    # Dates in the past need "openssl ca" and its small database.
    mkdir -p "$work/db-$name"
    : >"$work/db-$name/index.txt"
    cat >"$work/db-$name/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
dir = $work/db-$name
database = \$dir/index.txt
new_certs_dir = \$dir
serial = \$dir/serial
default_md = sha256
policy = any
copy_extensions = none
[any]
commonName = supplied
CNF
    cat "$work/ext.cnf" >>"$work/db-$name/ca.cnf"
    openssl rand -hex 8 >"$work/db-$name/serial"
    openssl ca -batch -config "$work/db-$name/ca.cnf" -cert "$out/$ca.pem" -keyfile "$out/$ca.key" \
      -extensions "$section" -notext "$@" -in "$csr" -out "$out/$name.pem" 2>/dev/null
  else
    openssl x509 -req -sha256 -days 825 -in "$csr" -CA "$out/$ca.pem" -CAkey "$out/$ca.key" \
      -set_serial "0x$(openssl rand -hex 8)" -extfile "$work/ext.cnf" -extensions "$section" -out "$out/$name.pem" 2>/dev/null
  fi
}
issue server ca server
issue other-server other-ca server
issue wrong-name ca wrongname
issue expired ca server -startdate 20200101000000Z -enddate 20200102000000Z
rm -f "$out/other-ca.key"
