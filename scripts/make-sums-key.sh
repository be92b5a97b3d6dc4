#!/usr/bin/env bash
# Makes an RSA key pair for signing checksum lists:
#   scripts/make-sums-key.sh FOLDER
# FOLDER/sums-key.pem: the private key (PEM), for martsetup-rehearse --write-sums --sign-key.
# FOLDER/sums-public.txt: the public key as MartSetup.ini's TrustedSumsKey takes it (the base64
# of its DER form, one line). The build makes one for the tests; it is never committed.
set -euo pipefail
mkdir -p "$1"
openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1/sums-key.pem.new"
openssl pkey -in "$1/sums-key.pem.new" -pubout -outform DER | base64 -w0 >"$1/sums-public.txt"
mv "$1/sums-key.pem.new" "$1/sums-key.pem"
