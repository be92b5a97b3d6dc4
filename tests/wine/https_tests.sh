# HTTPS under Wine: WinHTTP against martsetup-serve over HTTPS with the test certificates
# (scripts/make-test-certs.sh), before and after the test root is added to the prefix's machine
# Root store (trust_root.exe), and MartSetup.exe's newer-setup check over HTTPS both ways.
#
# Sourced by scripts/test-wine.sh after tests/wine/fetch_tests.sh (linux_tools, start_server,
# stop_server); uses new_prefix, in_prefix, run in one prefix, pass, fail, add_counts, log, now,
# since, boxes_seen, $ROOT, $OUT, $B64, $FIXTURES, $WINE, $CAPTION and $INFO64.

# One martsetup-serve over HTTPS: https_serve NAME CERTIFICATE. Sets HTTPS_PIDS+=, prints the port.
https_serve() {
  local name=$1 certificate=$2
  start_server "$OUT/https-$name.port" "$HTTPS_TOOLS/martsetup-serve" "$OUT/https-served" --port-file "$OUT/https-$name.port" \
    --log "$OUT/https-$name-requests.txt" --cert "$HTTPS_CERTS/$certificate" --key "$HTTPS_CERTS/server.key" || return 1
  HTTPS_PIDS+=("$SERVER_PID")
  HTTPS_PORT=$SERVER_PORT
}

# MartSetup.exe in prefix p against the trusted server: https_martsetup P NAME ANSWERS
# (box_helper's answers: 1 for the 64-bit box alone, 1,1 with the newer-setup box). Leaves the
# boxes seen in $OUT/https-NAME-boxes.txt and the program's log in $OUT/https-NAME-MartSetup.log.
https_martsetup() {
  local p=$1 name=$2 answers=$3 helper logs
  rm -f "$p"/drive_c/users/*/Temp/MartSetup_*.log "$p/drive_c/martsetup-test/boxes.txt"
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' answer --out 'C:\martsetup-test\boxes.txt' \
    --answers "$answers" --caption "$CAPTION" --timeout 60 >/dev/null 2>&1 &
  helper=$!
  timeout 120 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\MartSetup.exe' >"$OUT/https-$name.log" 2>&1 &
  HTTPS_SETUP=$!
  wait "$helper"
  cp "$p/drive_c/martsetup-test/boxes.txt" "$OUT/https-$name-boxes.txt" 2>/dev/null
}
https_martsetup_log() {
  local logs
  mapfile -t logs < <(find "$1/drive_c/users" -path '*/Temp/MartSetup_*.log' 2>/dev/null)
  [ "${#logs[@]}" = 1 ] && cp "${logs[0]}" "$2"
}

https_test() {
  local t p rc trusted other wrong expired newer version v1 v2 v3 v4
  t=$(now)
  HTTPS_TOOLS=$(linux_tools) || { fail "https: no Linux build (see $OUT/linux-build.log)"; return; }
  for exe in https_test trust_root MartSetup box_helper; do
    [ -e "$B64/$exe.exe" ] || { fail "https: $exe.exe was not built"; return; }
  done
  HTTPS_CERTS=$OUT/test-certs
  bash "$ROOT/scripts/make-test-certs.sh" "$HTTPS_CERTS" || { fail "https: the test certificates could not be made"; return; }
  version=$(cat "$FIXTURES/version.txt")
  IFS=. read -r v1 v2 v3 v4 <<<"$version"
  newer=$(printf '%04d.%02d.%02d.%d' "$v1" "$v2" "$v3" $((v4 + 1)))
  mkdir -p "$OUT/https-served/FTP/Update/Common/Setup"
  printf '%s\r\n' "$newer" >"$OUT/https-served/FTP/Update/Common/Setup/SetupVersion.ini"
  HTTPS_PIDS=()
  https_serve trusted server.pem && trusted=$HTTPS_PORT &&
    https_serve other other-server.pem && other=$HTTPS_PORT &&
    https_serve wrong wrong-name.pem && wrong=$HTTPS_PORT &&
    https_serve expired expired.pem && expired=$HTTPS_PORT || {
    fail "https: martsetup-serve did not start over HTTPS"
    kill "${HTTPS_PIDS[@]}" 2>/dev/null
    return
  }
  local a=https://localhost  # Wine's certificate check matches DNS names only, never 127.0.0.1
  p=$(new_prefix https)
  cp "$B64/https_test.exe" "$B64/trust_root.exe" "$HTTPS_CERTS/ca.pem" "$p/drive_c/martsetup-test/"
  printf '[Setup]\r\nUpdateServerAddress=%s:%s\r\n' "$a" "$trusted" >"$p/drive_c/martsetup-test/MartSetup.ini"

  # Before: the prefix's Root store does not hold the test root.
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\https_test.exe' "$a:$trusted" "$a:$other" "$a:$wrong" "$a:$expired" "[before]" \
    >"$OUT/https-before.log" 2>&1
  sed 's/^/    /' "$OUT/https-before.log" >&2
  add_counts "$OUT/https-before.log" "https (root not trusted)"
  https_martsetup "$p" untrusted 1
  if in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' wait-window --caption "$CAPTION" --timeout 60 >/dev/null 2>&1; then
    in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' close-window --caption "$CAPTION" >/dev/null 2>&1
  fi
  wait "$HTTPS_SETUP"
  rc=$?
  https_martsetup_log "$p" "$OUT/https-untrusted-MartSetup.log"
  if [ "$rc" = 0 ] && [ "$(boxes_seen "$OUT/https-untrusted-boxes.txt")" = "$(printf '%s\t%s' "$CAPTION" "$INFO64")" ] &&
    [ ! -s "$OUT/https-trusted-requests.txt" ] && grep -q 'secure channel failed' "$OUT/https-untrusted-MartSetup.log" 2>/dev/null &&
    ! grep -q '새 버전이 등록되었습니다' "$OUT/https-untrusted-MartSetup.log"; then
    pass "MartSetup.exe refuses the HTTPS server before its root is trusted: no request reached it, the log says why, the setup goes on"
  else
    fail "MartSetup.exe, HTTPS server not trusted: exit $rc, boxes $(boxes_seen "$OUT/https-untrusted-boxes.txt" | tr '\n' ';'), requests $(tr '\n' ';' <"$OUT/https-trusted-requests.txt" 2>/dev/null), log: $(grep -o 'result=[^ ]*' "$OUT/https-untrusted-MartSetup.log" 2>/dev/null | head -1)"
  fi

  # The administrator adds the test root to the machine's Root store.
  if in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\trust_root.exe' 'C:\martsetup-test\ca.pem' >"$OUT/https-trust-root.log" 2>&1; then
    pass "trust_root.exe: the test root is in the prefix's machine Root store"
  else
    fail "trust_root.exe: $(cat "$OUT/https-trust-root.log")"
  fi

  # After.
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\https_test.exe' "$a:$trusted" "$a:$other" "$a:$wrong" "$a:$expired" "[after]" \
    >"$OUT/https-after.log" 2>&1
  sed 's/^/    /' "$OUT/https-after.log" >&2
  add_counts "$OUT/https-after.log" "https (root trusted)"
  if [ ! -s "$OUT/https-other-requests.txt" ] && [ ! -s "$OUT/https-wrong-requests.txt" ] && [ ! -s "$OUT/https-expired-requests.txt" ]; then
    pass "https: no request reached the servers whose certificate was refused"
  else
    fail "https: a request reached a server whose certificate should have been refused"
  fi
  : >"$OUT/https-trusted-requests.txt"
  https_martsetup "$p" trusted 1,1
  wait "$HTTPS_SETUP"
  rc=$?
  local message="$CAPTION 새 버전이 등록되었습니다.\r코르벨포스 홈페이지에서 새 버전을 다운로드 받은 후 설치를 다시 하십시오."
  if [ "$rc" = 0 ] && [ "$(boxes_seen "$OUT/https-trusted-boxes.txt")" = "$(printf '%s\t%s\n%s\t%s' "$CAPTION" "$INFO64" "$CAPTION" "$message")" ] &&
    grep -q "^GET /FTP/Update/Common/Setup/SetupVersion.ini 200" "$OUT/https-trusted-requests.txt"; then
    pass "MartSetup.exe fetches SetupVersion.ini over HTTPS once the root is trusted: the newer-setup box, then the program ends"
  else
    fail "MartSetup.exe over HTTPS, root trusted: exit $rc, boxes $(boxes_seen "$OUT/https-trusted-boxes.txt" | tr '\n' ';'), requests $(tr '\n' ';' <"$OUT/https-trusted-requests.txt" 2>/dev/null)"
  fi
  kill "${HTTPS_PIDS[@]}" 2>/dev/null
  wait "${HTTPS_PIDS[@]}" 2>/dev/null
  log "https: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}
