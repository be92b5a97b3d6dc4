# Unattended runs of the real MartSetup.exe under Wine. The exit codes are read whole by
# technician.exe (GetExitCodeProcess): a shell sees only their low byte under Wine.
#   - /quiet installs the back-office and POS programs from the loopback update server and ends
#     with 0, the database name of /dbname= in Config.ini; the server's address carries a user
#     name and password, which the log never shows;
#   - /quiet with settings that cannot be used (an empty password, a checksum key that is no RSA
#     public key by CryptoAPI's own reading) or a switch without its value (/log followed by a
#     switch) is refused at start: 1639, the log says why, and nothing on the PC changes;
#   - while a setup runs (its window open), a second one ends with 1618: /quiet from the log
#     alone, the window mode after an information box;
#   - with TrustedSumsKey, a signed release statement raises ReleaseSerial in the real registry,
#     and an older tree signed by the same key is refused (1603, the log names the statement's
#     serial and the PC's) while ReleaseSerial stays.
#
# Sourced by scripts/test-wine.sh after tests/wine/install_run_test.sh, whose served tree
# ($OUT/current-server) and same_lists, report_boxes and log_fields it uses, as well as
# new_prefix, in_prefix, pass, fail, log, now, since, linux_tools, start_server, stop_server,
# $B64, $OUT, $WINE, $CAPTION and $INFO64 of the script.

# Runs MartSetup.exe with ARGS under the technician (an empty script: nobody at the screen):
#   unattended_run PREFIX NAME TEMP ARGS [SCRIPT-TEXT]
# Leaves the report in $OUT/unattended-NAME-report.txt and the exit code it read in UNATTENDED_EXIT.
unattended_run() {
  local p=$1 name=$2 temp=$3 args=$4 script=${5:-'# nobody at the screen'}
  printf '%s\n' "$script" >"$p/drive_c/martsetup-test/$name.txt"
  mkdir -p "$p/drive_c/${temp#C:\\}"
  timeout 180 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\technician.exe' \
    --program 'C:\martsetup-test\MartSetup.exe' --script "C:\\martsetup-test\\$name.txt" \
    --out "C:\\martsetup-test\\$name-report.txt" --timeout 120 --env "TEMP=$temp" --env "TMP=$temp" \
    --args "$args" >"$OUT/unattended-$name.log" 2>&1
  cp "$p/drive_c/martsetup-test/$name-report.txt" "$OUT/unattended-$name-report.txt" 2>/dev/null || : >"$OUT/unattended-$name-report.txt"
  sed 's/^/    /' "$OUT/unattended-$name-report.txt" >&2
  UNATTENDED_EXIT=$(awk -F'\t' '$1 == "exit" { print $2 }' "$OUT/unattended-$name-report.txt")
}

# The one log in a prefix folder (a Unix path), or empty.
unattended_log() {
  local logs
  mapfile -t logs < <(find "$1" -maxdepth 1 -name 'MartSetup_*.log' 2>/dev/null)
  [ "${#logs[@]}" = 1 ] && echo "${logs[0]}"
}

unattended_quiet_install() {
  local p=$1 tools logfile config
  if [ ! -d "$OUT/current-server" ] || ! tools=$(linux_tools) ||
    ! start_server "$OUT/unattended.port" "$tools/martsetup-serve" "$OUT/current-server" --port-file "$OUT/unattended.port"; then
    fail "unattended: no update server (the install run's served tree, see $OUT/linux-build.log)"
    return
  fi
  printf '[Setup]\r\nUpdateServerAddress=http://admin:S3cretPw@127.0.0.1:%s\r\n' "$SERVER_PORT" >"$p/drive_c/martsetup-test/MartSetup.ini"
  unattended_run "$p" quiet 'C:\t-quiet' '/quiet /components=back,pos /dir=C:\POS /dbname=가게DB'
  stop_server
  printf '[Setup]\r\nUpdateServerAddress=http://127.0.0.1:1\r\n' >"$p/drive_c/martsetup-test/MartSetup.ini"
  if [ "$UNATTENDED_EXIT" = 0 ] && [ -z "$(report_boxes "$OUT/unattended-quiet-report.txt")" ]; then
    pass "unattended: MartSetup.exe /quiet installed without a box on the screen and exited 0"
  else
    fail "unattended: /quiet exited '$UNATTENDED_EXIT', boxes on the screen: $(report_boxes "$OUT/unattended-quiet-report.txt")"
  fi
  logfile=$(unattended_log "$p/drive_c/t-quiet")
  [ -n "$logfile" ] && cp "$logfile" "$OUT/unattended-quiet-MartSetup.log"
  if [ -n "$logfile" ] && [ "$(log_fields "$logfile" exit code)" = 0 ] &&
    [ "$(log_fields "$logfile" step name detail | awk -F'\t' '$2 == "done"' | wc -l)" = 10 ]; then
    pass "unattended: the log has the ten steps done and the exit code 0"
  else
    fail "unattended: the log ('$logfile') does not show ten steps done and exit 0"
  fi
  if [ -n "$logfile" ] && ! grep -q 'S3cretPw' "$logfile" && grep -q "http://\*\*\*\*\*\*\*\*@127.0.0.1:$SERVER_PORT/FTP/Update/" "$logfile"; then
    pass "unattended: the log shows the update server's address with its user name and password masked, and never the password"
  else
    fail "unattended: the log ('$logfile') shows the update server's password, or no masked address"
  fi
  config=$(iconv -f CP949 -t UTF-8 "$p/drive_c/POS/Config.ini" 2>/dev/null | tr -d '\r')
  if [ -f "$p/drive_c/POS/CorvelMart.exe" ] && [ -f "$p/drive_c/POS/CorvelMartPOS.exe" ] && grep -qx 'DB_NAME=가게DB' <<<"$config"; then
    pass "unattended: the programs are in C:\\POS and Config.ini holds the database name of /dbname="
  else
    fail "unattended: C:\\POS after /quiet: $(ls "$p/drive_c/POS" 2>/dev/null | tr '\n' ' '); Config.ini: $(tr '\n' ' ' <<<"$config")"
  fi
}

unattended_refused_start() {
  local p=$1 logfile n=0 args why
  local -a cases=(
    '/quiet /components=back /DatabasePassword=|DatabasePassword 설정이 비어'
    '/quiet /components=back /dir=C:\POS /TrustedSumsKey=MAMCAQU=|TrustedSumsKey 설정의 값을'
    '/quiet /log /components=back,pos /dir=C:\POS|/log needs a value'
  )
  for c in "${cases[@]}"; do
    args=${c%%|*} why=${c#*|} n=$((n + 1))
    unattended_run "$p" "refused-$n" "C:\\t-refused-$n" "$args"
    logfile=$(unattended_log "$p/drive_c/t-refused-$n")
    if [ "$UNATTENDED_EXIT" = 1639 ] && [ -z "$(report_boxes "$OUT/unattended-refused-$n-report.txt")" ] && [ -n "$logfile" ] &&
      [ "$(log_fields "$logfile" exit code)" = 1639 ] && grep -qF "$why" "$logfile" &&
      ! grep -qE ' (file|registry) ' "$logfile" && [ -z "$(find "$p/drive_c/t-refused-$n" -mindepth 1 -type d)" ]; then
      pass "unattended: a refused start ($args) exits 1639, says why in the log and changes nothing"
    else
      fail "unattended: refused start ($args) exited '$UNATTENDED_EXIT' (log '$logfile')"
      [ -n "$logfile" ] && cp "$logfile" "$OUT/unattended-refused-$n-MartSetup.log"
    fi
  done
}

unattended_second_instance() {
  local p=$1 first logfile message='Tavelo 마트 설치 프로그램이 이미 실행 중입니다.\r실행 중인 설치 프로그램이 끝난 뒤에 다시 실행하십시오.'
  # The first setup: its window open (the 64-bit box answered), holding the mutex.
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' answer --out 'C:\martsetup-test\first-boxes.txt' \
    --answers 1 --caption "$CAPTION" --timeout 60 >/dev/null 2>&1 &
  timeout 180 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\MartSetup.exe' >"$OUT/unattended-first.log" 2>&1 &
  first=$!
  if ! in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' wait-window --caption "$CAPTION" --timeout 60 >/dev/null 2>&1; then
    fail "unattended: the first setup's window did not appear"
    kill "$first" 2>/dev/null
    return
  fi
  unattended_run "$p" second-quiet 'C:\t-second' '/quiet /components=back'
  logfile=$(unattended_log "$p/drive_c/t-second")
  if [ "$UNATTENDED_EXIT" = 1618 ] && [ -z "$(report_boxes "$OUT/unattended-second-quiet-report.txt")" ] && [ -n "$logfile" ] &&
    [ "$(log_fields "$logfile" exit code)" = 1618 ] && ! grep -qE ' (file|registry) ' "$logfile"; then
    pass "unattended: a second setup with /quiet exits 1618 without a box, and its log says why"
  else
    fail "unattended: second /quiet setup exited '$UNATTENDED_EXIT' (log '$logfile')"
    [ -n "$logfile" ] && cp "$logfile" "$OUT/unattended-second-quiet-MartSetup.log"
  fi
  unattended_run "$p" second-window 'C:\t-second-window' '' 'answer ok'
  same_lists "unattended: a second setup in window mode shows one information box" \
    "$(printf '%s\t%s\t%s\t%s\t%s' information "$CAPTION" "$message" ok ok)" "$(report_boxes "$OUT/unattended-second-window-report.txt")"
  if [ "$UNATTENDED_EXIT" = 1618 ]; then pass "unattended: a second setup in window mode exits 1618"
  else fail "unattended: a second setup in window mode exited '$UNATTENDED_EXIT'"; fi
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' close-window --caption "$CAPTION" >/dev/null 2>&1
  wait "$first"
}

# A tree with only SetupVersion.ini, its list and statement signed by the build's test key with
# serial $2: the VAN step of /quiet /components=van finds no archive there (1603 either way);
# what differs is whether the statement was accepted.
unattended_release_tree() {
  local tree=$1 serial=$2 tools=$3
  rm -rf "$tree"
  mkdir -p "$tree/FTP/Update/Common/Setup"
  printf '0001.00.00.1\r\n' >"$tree/FTP/Update/Common/Setup/SetupVersion.ini"
  "$tools/martsetup-rehearse" --write-sums "$tree" --sign-key "$tools/test-keys/sums-key.pem" --serial "$serial" >/dev/null 2>&1
}

unattended_release_rollback() {
  local p=$1 tools tree key serial logfile reg='HKLM\Software\Wow6432Node\CorvelPOS\CorvelMart'
  tools=$(linux_tools) || { fail "release statement: no Linux build"; return; }
  tree=$OUT/release-server
  key=$(cat "$tools/test-keys/sums-public.txt")
  for serial in 7 6; do
    unattended_release_tree "$tree" "$serial" "$tools" || { fail "release statement: --write-sums failed"; return; }
    start_server "$OUT/release.port" "$tools/martsetup-serve" "$tree" --port-file "$OUT/release.port" ||
      { fail "release statement: martsetup-serve did not start"; return; }
    printf '[Setup]\r\nUpdateServerAddress=http://127.0.0.1:%s\r\nTrustedSumsKey=%s\r\n' "$SERVER_PORT" "$key" >"$p/drive_c/martsetup-test/MartSetup.ini"
    unattended_run "$p" "release-$serial" "C:\\t-release-$serial" '/quiet /components=van'
    stop_server
    logfile=$(unattended_log "$p/drive_c/t-release-$serial")
    [ -n "$logfile" ] && cp "$logfile" "$OUT/unattended-release-$serial-MartSetup.log"
    wait_prefix "$p"
    RELEASE_SERIAL=$(cd /tmp && in_prefix "$p" ko_KR.UTF-8 reg query "$reg" /v ReleaseSerial 2>/dev/null | tr -d '\r' | awk '$1 == "ReleaseSerial" { print $3 }')
    if [ "$serial" = 7 ]; then
      if [ -n "$logfile" ] && grep -q 'serial=7.*result=accepted' "$logfile" && [ "$RELEASE_SERIAL" = 0x7 ]; then
        pass "release statement: MartSetup.exe accepted release 7 and keeps ReleaseSerial 7 in the registry"
      else
        fail "release statement: release 7 not accepted (ReleaseSerial '$RELEASE_SERIAL', log ${logfile:-none})"
      fi
    elif [ "$UNATTENDED_EXIT" = 1603 ] && [ -n "$logfile" ] &&
      grep -q 'serial=6 .*accepted=7 result="RELEASE is older than the release this PC accepted"' "$logfile" &&
      grep -q 'SetupVersion.ini result="not fetched: RELEASE is older' "$logfile" && [ "$RELEASE_SERIAL" = 0x7 ]; then
      pass "release statement: MartSetup.exe refuses the older tree of the same key (1603, nothing fetched) and ReleaseSerial stays 7"
    else
      fail "release statement: the older tree: exit '$UNATTENDED_EXIT', ReleaseSerial '$RELEASE_SERIAL', log ${logfile:-none}"
    fi
  done
  printf '[Setup]\r\nUpdateServerAddress=http://127.0.0.1:1\r\n' >"$p/drive_c/martsetup-test/MartSetup.ini"
}

unattended_test() {
  local p t
  t=$(now)
  if [ ! -e "$B64/technician.exe" ]; then
    fail "unattended: technician.exe was not built"
    return
  fi
  p=$(new_prefix unattended)
  cp "$B64/technician.exe" "$p/drive_c/martsetup-test/"
  unattended_refused_start "$p"
  unattended_second_instance "$p"
  unattended_quiet_install "$p"
  unattended_release_rollback "$p"
  log "unattended (Wine): $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}
