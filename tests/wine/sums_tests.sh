# Checksum lists under Wine: sums_test.exe (CryptoAPI's check of a list's signature, and the
# setup's downloads from folders with signed lists over WinHTTP) against a tree served by
# martsetup-serve, its lists written and signed by martsetup-rehearse --write-sums with the
# build's test key pair.
#
# Sourced by scripts/test-wine.sh, after tests/wine/fetch_tests.sh (linux_tools, start_server,
# stop_server); uses run_program, pass, fail, log, now, since, $OUT and $FIXTURES.

sums_wine_test() {
  local tools t dir common mart
  t=$(now)
  tools=$(linux_tools) || { fail "sums: no Linux build (see $OUT/linux-build.log)"; return; }
  [ -e "$FIXTURES/sums_test.exe" ] || { fail "sums_test.exe was not built"; return; }
  dir=$OUT/sums
  common=$dir/tree/FTP/Update/Common/Setup
  mart=$dir/tree/FTP/Update/Mart/Setup
  rm -rf "$dir"
  mkdir -p "$dir/files" "$common" "$mart"
  # The build's test keys: the lists' key pair, and the HTTPS tests' test root's as another key.
  cp "$tools/test-keys/sums-key.pem" "$dir/key.pem" && cp "$tools/test-certs/ca.key" "$dir/other.pem" ||
    { fail "sums: the build's test keys are missing (build/test-keys, build/test-certs)"; return; }
  openssl pkey -in "$dir/key.pem" -pubout -outform DER | base64 -w0 >"$dir/files/public.txt"
  openssl pkey -in "$dir/other.pem" -pubout -outform DER | base64 -w0 >"$dir/files/other-public.txt"
  printf '%s  7za.exe\n' "$(printf 'x' | sha256sum | cut -d' ' -f1)" >"$dir/files/list"
  openssl dgst -sha256 -sign "$dir/key.pem" -out "$dir/files/list.sig" "$dir/files/list"
  sha256sum "$dir/files/list" | cut -d' ' -f1 >"$dir/files/list.sha256"
  printf 'good' >"$common/good.bin"
  printf 'bad' >"$common/bad.bin"
  printf 'x' >"$mart/x.bin"
  "$tools/martsetup-rehearse" --write-sums "$dir/tree" --sign-key "$dir/key.pem" >"$dir/write-sums.log" 2>&1 ||
    { fail "sums: --write-sums failed (see $dir/write-sums.log)"; return; }
  # After signing: one file changed, and one list changed to name another file.
  printf 'BAD' >"$common/bad.bin"
  printf '%s  x.bin\n' "$(printf 'y' | sha256sum | cut -d' ' -f1)" >"$mart/SHA256SUMS"
  start_server "$dir/port" "$tools/martsetup-serve" "$dir/tree" --port-file "$dir/port" --log "$dir/requests.txt" ||
    { fail "sums: martsetup-serve did not start"; return; }
  run_program sums sums_test.exe "$(printf 'Z:%s' "$dir/files" | tr / '\\')" "http://127.0.0.1:$SERVER_PORT"
  stop_server
  log "sums (with the server): $(since "$t") s"
}
