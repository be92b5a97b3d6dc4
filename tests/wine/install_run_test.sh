# A whole install run of the real MartSetup.exe under Wine, as a technician does it, compared
# with the rehearsal of the same technician on a simulated PC that is the test prefix.
#
# tests/wine/install_run.txt is the technician for both: technician.exe plays it against the
# real program in the Korean 64-bit prefix (ticks the back-office and POS check boxes, types
# C:\POS into the folder box, presses the install button, answers the boxes), and
# martsetup-rehearse plays it on tests/wine/prefix-profile, the prefix as a machine profile.
#
# Sourced by scripts/test-wine.sh, and uses its new_prefix, pass, fail, log, now, since, $ROOT,
# $B64, $OUT, $WINE, $CAPTION and $INFO64.
#
# Both runs fetch SetupVersion.ini, announcing the setup's own version, from the same folder
# served on loopback (martsetup-serve for the real run, the rehearsal's own server for it).
#
# Known differences between the two runs: none in the boxes or the steps. The start-up facts are
# not compared: the real run's log has facts of its own (log file, build, COM) and names the
# host's computer name. Where the prefix differs from a store PC (no D: drive, Wine's
# kernel32.dll version), the profile says so and follows the prefix.

INSTALL_RUN_STEPS=(InstallDotNetFramework InstallWindowsInstaller InstallPowerShell InstallSQLEngine
  InstallDatabaseFile InstallProgramFiles InstallVanModule InstallFonts InstallThemesAndTools RegisterProgram)

# A box that no answer rule answers gets its default button, as in a rehearsal: Yes for a
# Yes/No box (Wine's message box names IDOK as its default there, a button it does not have).
technician_default_answer_test() {
  local p rc report
  p=$(new_prefix technician-default)
  cp "$B64/technician.exe" "$p/drive_c/martsetup-test/"
  printf '# no answers\r\n' >"$p/drive_c/martsetup-test/empty.txt"
  timeout 60 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\technician.exe' \
    --program 'C:\martsetup-test\child_exit.exe' --script 'C:\martsetup-test\empty.txt' \
    --out 'C:\martsetup-test\default-report.txt' --timeout 30 --args '--ask "설치 폴더를 변경하시겠습니까?"' >/dev/null 2>&1
  rc=$?
  report=$(cat "$p/drive_c/martsetup-test/default-report.txt" 2>/dev/null)
  if [ "$rc" = 0 ] && grep -qx $'box\tquestion\tchild_exit\t설치 폴더를 변경하시겠습니까?\tyesno\tyes' <<<"$report" &&
    grep -qx $'exit\t6' <<<"$report"; then
    pass "technician: a Yes/No box without an answer rule gets Yes, and the program sees IDYES"
  else
    fail "technician: default answer of a Yes/No box (exit $rc): $(tr '\n\t' '; ' <<<"$report")"
  fi
  stop_prefix "$p"
  rm -rf "$p"
}

# The rehearsal tool of the Linux build; built when missing.
install_run_rehearse_tool() {
  local tool=$ROOT/build/martsetup-rehearse
  if [ ! -x "$tool" ]; then
    log "building the rehearsal tool"
    { bash "$ROOT/scripts/install-linux-deps.sh" && bash "$ROOT/scripts/build-linux.sh" "$ROOT/build"; } >"$OUT/linux-build.log" 2>&1
  fi
  [ -x "$tool" ] && echo "$tool"
}


# The lines of the real run's log of the given types (a pattern: "step|box"), as key=value
# fields; prints the named fields separated by tabs ("type": the line's type). A quoted value
# loses its quotes and its \" escapes and keeps the others (\r, \n, \\), as the technician's
# report writes them.
#   log_fields FILE TYPES KEY...
log_fields() {
  local file=$1 type=$2
  shift 2
  awk -v type="$type" -v keys="$*" '
    function parse(s,    i, c, key, value, quoted) {
      delete f
      i = 1
      while (i <= length(s)) {
        while (substr(s, i, 1) == " ") i++
        key = ""
        while (i <= length(s) && (c = substr(s, i, 1)) != "=" && c != " ") { key = key c; i++ }
        if (substr(s, i, 1) != "=") { i++; continue }
        i++
        value = ""
        quoted = substr(s, i, 1) == "\""
        if (quoted) i++
        while (i <= length(s)) {
          c = substr(s, i, 1)
          if (quoted && c == "\\") { c = substr(s, i + 1, 1); value = value (c == "\"" ? "" : "\\") c; i += 2; continue }
          if (quoted ? c == "\"" : c == " ") { i++; break }
          value = value c; i++
        }
        f[key] = value
      }
    }
    $2 ~ "^(" type ")$" {
      line = $0
      sub(/^ *[0-9]+\.[0-9]+ [^ ]+ /, "", line)
      parse(line)
      f["type"] = $2
      n = split(keys, k, " ")
      out = ""
      for (j = 1; j <= n; j++) out = out (j > 1 ? "\t" : "") f[k[j]]
      print out
    }' "$file"
}

# "box" lines of the technician's report: icon, caption, text, buttons, answer.
report_boxes() { awk -F'\t' '$1 == "box" { print $2 "\t" $3 "\t" $4 "\t" $5 "\t" $6 }' "$1"; }

# Compares two lists; on a difference, fails with the unified diff.
same_lists() {
  local what=$1 expected=$2 got=$3
  if [ "$expected" = "$got" ]; then
    pass "$what"
  else
    fail "$what:"
    diff -u <(printf '%s\n' "$expected") <(printf '%s\n' "$got") | sed 's/^/    /' >&2
  fi
}

# The manifest's files in C:\POS, Config.ini in CP949 with CR LF and its keys in order, and the
# five real shortcuts in the all-users desktop and program group.
install_run_check_programs() {
  local p=$1 pos=$1/drive_c/POS missing=() f
  local desktop=$1/drive_c/users/Public/Desktop group="$1/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tavelo/Tavelo 마트"
  for f in "$pos/CorvelMart.exe" "$pos/CorvelMartPOS.exe" "$pos/TOVIPay.dll" "$pos/manual.chm" "$pos/매뉴얼.chm" \
    "$pos/Download/notice.txt" "$pos/Config.ini" "$desktop/Tavelo 마트 관리.lnk" "$desktop/Tavelo 마트 POS.lnk" \
    "$group/Tavelo 마트 관리.lnk" "$group/Tavelo 마트 POS.lnk" "$group/Tavelo 마트 제거.lnk"; do
    [ -f "$f" ] || missing+=("${f#"$1"/}")
  done
  if ((${#missing[@]} == 0)) && [ "$(cat "$pos/TOVIPay.dll")" = $'served TOVI/TOVIPay.dll\r' ]; then
    pass "install run: the manifest's files were installed and the five shortcuts made"
  else
    fail "install run: missing after the run: ${missing[*]}"
  fi
  local expected=$'[공통]\nDB_IP=127.0.0.1\nDB_PORT=4171\nDB_NAME=CorvelMart\nDB_USER=zividu\n매장코드=0001\n[POS]\nPOS_IP=127.0.0.1\nTITLE=TOVI\nTITLE_KOR=Tavelo\nTITLE_URL=http://www.tavelo.example/mart\n[MAIN]\nOKCASHBAG=0\nTOVI=1\n[FTP]\nUPDATE=1'
  same_lists "install run: Config.ini in CP949 holds the keys in the order written" \
    "$expected" "$(iconv -f CP949 -t UTF-8 "$pos/Config.ini" 2>/dev/null | tr -d '\r' | grep -v '^$')"
  if grep -q $'UPDATE=1\r$' "$pos/Config.ini" 2>/dev/null; then pass "install run: Config.ini has CR LF line ends"
  else fail "install run: Config.ini has no CR LF line ends"; fi
}

install_run_test() {
  local p t report rc logfile sfx sfx_path logs rehearse rehearsal
  t=$(now)
  if [ ! -e "$B64/technician.exe" ]; then
    fail "install run: technician.exe was not built"
    return
  fi
  p=$(new_prefix install-run)
  cp "$B64/technician.exe" "$ROOT/tests/wine/install_run.txt" "$p/drive_c/martsetup-test/"
  local served=$OUT/current-server tools v1 v2 v3 v4
  mkdir -p "$served/FTP/Update/Common/Setup"
  IFS=. read -r v1 v2 v3 v4 <"$FIXTURES/version.txt"
  printf '%04d.%02d.%02d.%d\r\n' "$v1" "$v2" "$v3" "$v4" >"$served/FTP/Update/Common/Setup/SetupVersion.ini"
  # The program manifest and its files; plain files stand in for the programs.
  local mart=$served/FTP/Update/Mart/Setup f
  mkdir -p "$mart/TOVI"
  printf '[POS]\r\nCorvelMartPOS.exe=APP\r\n[BACK]\r\nCorvelMart.exe=APP\r\n[COMMON]\r\nnotice.txt=Download\r\nmanual.chm=APP\r\n[TOVI]\r\nTOVIPay.dll=APP\r\n' \
    >"$mart/CorvelSetup.ini"
  for f in CorvelMartPOS.exe CorvelMart.exe notice.txt manual.chm TOVI/TOVIPay.dll; do printf 'served %s\r\n' "$f" >"$mart/$f"; done
  if tools=$(linux_tools) &&
    start_server "$OUT/current.port" "$tools/martsetup-serve" "$served" --port-file "$OUT/current.port"; then
    printf '[Setup]\r\nUpdateServerAddress=http://127.0.0.1:%s\r\n' "$SERVER_PORT" >"$p/drive_c/martsetup-test/MartSetup.ini"
  else
    fail "install run: no update server (see $OUT/linux-build.log)"
  fi
  report=$OUT/install-run-report.txt
  timeout 120 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\technician.exe' \
    --program 'C:\martsetup-test\MartSetup.exe' --script 'C:\martsetup-test\install_run.txt' \
    --out 'C:\martsetup-test\install-run-report.txt' --timeout 60 >"$OUT/install-run.log" 2>&1
  rc=$?
  stop_server
  cp "$p/drive_c/martsetup-test/install-run-report.txt" "$report" 2>/dev/null || : >"$report"
  sed 's/^/    /' "$report" >&2

  # What the technician did and saw.
  if [ "$rc" = 0 ] && [ -z "$(awk -F'\t' '$1 == "action" && $3 != "done"' "$report")" ]; then
    pass "install run: every action of the technician took effect"
  else
    fail "install run: technician exit $rc; actions: $(awk -F'\t' '$1 == "action" { printf "%s: %s; ", $2, $3 }' "$report")"
  fi
  if grep -qx $'exit\t0' "$report" && ! grep -q '^close' "$report"; then
    pass "install run: MartSetup.exe ended by itself with exit code 0"
  else
    fail "install run: the end was: $(grep -E '^(exit|close)' "$report" | tr '\n\t' '  ')"
  fi
  local question expected_boxes completion="Tavelo 마트 설치가 완료 되었습니다." db_question
  # No engine on the test PC: registration opens the database dialog, which the technician closes
  # without an answer; the dialog asks, and the default stays.
  db_question='데이터베이스 설정을 하지 않고 종료하시겠습니까?\r\r그냥 종료할 경우 기본값(127.0.0.1 - CorvelMart)으로 설정됩니다.'
  question='Tavelo 마트 프로그램이 다음 폴더에 설치되어 있었습니다.\r(C:\\Program Files (x86)\\Tavelo\\MartPOS\\)\r\r설치 폴더를 변경하시겠습니까?'
  expected_boxes=$(printf '%s\t%s\t%s\t%s\t%s\n' \
    information "$CAPTION" "$INFO64" ok ok \
    question "$CAPTION" "$question" yesno yes \
    question "데이터베이스 설정" "$db_question" yesno yes \
    information "$CAPTION" "$completion" ok ok)
  same_lists "install run: the boxes on the screen, in order (icon, caption, text, buttons, answer)" \
    "$expected_boxes" "$(report_boxes "$report")"
  if [ -d "$p/drive_c/POS" ]; then pass "install run: C:\\POS was created"
  else fail "install run: C:\\POS does not exist"; fi
  install_run_check_programs "$p"

  # What the program's log says.
  mapfile -t logs < <(find "$p/drive_c/users" -path '*/Temp/MartSetup_*.log' 2>/dev/null)
  if [ "${#logs[@]}" != 1 ]; then
    fail "install run: expected one log file in %TEMP%, found ${#logs[@]}"
  else
    logfile=$OUT/install-run-MartSetup.log
    cp "${logs[0]}" "$logfile"
    same_lists "install run: the log has the ten steps done, in order, after the question and before the completion box" \
      "$(printf 'box\t%s\n' "$INFO64" "$question"; printf 'step\t%s\tdone\n' "${INSTALL_RUN_STEPS[@]:0:9}"
         printf 'box\t%s\n' "$db_question"; printf 'step\t%s\tdone\n' RegisterProgram; printf 'box\t%s\n' "$completion")" \
      "$(log_fields "$logfile" 'step|box' type text name detail |
        awk -F'\t' '$1 == "box" { print "box\t" $2 } $1 == "step" && ($4 == "done" || $4 == "stopped the run") { print "step\t" $3 "\t" $4 }')"
    same_lists "install run: the boxes and answers in the log are the ones on the screen" \
      "$(report_boxes "$report")" "$(log_fields "$logfile" box icon caption text buttons answer)"
    # The source folder, C:\users\<user>\Temp\7ZipSfx.nnn\ in the prefix.
    sfx=$(log_fields "$logfile" fact name value | awk -F'\t' '$1 == "source-folder" { print $2 }')
    sfx_path=$p/drive_c/$(sed 's/^[Cc]:\\//; s/\\$//; s/\\/\//g' <<<"$sfx")
    if [[ "$sfx" =~ ^C:\\users\\[^\\]+\\Temp\\7ZipSfx\.[0-9]{3}\\$ ]] \
      && grep -qF "file op=create-folder path=${sfx%\\} result=ok" "$logfile" \
      && [ -d "$(dirname "$sfx_path")" ] && [ ! -e "$sfx_path" ]; then
      pass "install run: the source folder $sfx was made and is gone after the end"
    else
      fail "install run: source folder '$sfx' (made: $(grep -cF "op=create-folder path=${sfx%\\}" "$logfile"), still there: $([ -e "$sfx_path" ] && echo yes || echo no))"
    fi
  fi
  log "install run (Wine): $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"

  # The rehearsal of the same technician on the prefix's profile.
  rehearse=$(install_run_rehearse_tool)
  if [ -z "$rehearse" ] || ! command -v jq >/dev/null; then
    fail "install run parity: no rehearsal tool or no jq (see $OUT/linux-build.log)"
    return
  fi
  rehearsal=$OUT/install-run-rehearsal
  rm -rf "$rehearsal"
  "$rehearse" --machine "$ROOT/tests/wine/prefix-profile" --script "$ROOT/tests/wine/install_run.txt" \
    --update-server "$served" --out "$rehearsal" --json "$rehearsal.jsonl" >"$rehearsal.txt" 2>&1
  rc=$?
  [ "$rc" = 0 ] || fail "install run parity: the rehearsal exited with $rc (see $rehearsal.txt)"
  same_lists "install run parity: the same boxes as the rehearsal (icon, caption, text, buttons, answer)" \
    "$(jq -r 'select(.type == "box") | [.icon, .caption, .text, .buttons, .answer] | @tsv' "$rehearsal.jsonl")" \
    "$(report_boxes "$report")"
  if [ -n "${logfile:-}" ]; then
    same_lists "install run parity: the same steps as the rehearsal" \
      "$(jq -r 'select(.type == "step") | [.name, .detail] | @tsv' "$rehearsal.jsonl")" \
      "$(log_fields "$logfile" step name detail)"
  fi
}
