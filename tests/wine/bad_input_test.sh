# Bad input against the real MartSetup.exe under Wine, played by technician.exe: reserved device
# names in the installation folder, password switches in every form, an empty password, and a
# temporary folder where the setup can have no source folder of its own.
#
# Sourced by scripts/test-wine.sh after tests/wine/install_run_test.sh, whose report_boxes,
# log_fields and same_lists it uses, as well as new_prefix, pass, fail, log, now, since, $ROOT,
# $B64, $OUT, $WINE, $CAPTION and $INFO64 of the script.
#
# Every run gets a temporary folder of its own (TEMP and TMP), so that its log
# (%TEMP%\MartSetup_*.log) is the only one there.

# Runs MartSetup.exe under the technician in prefix $1: bad_input_run PREFIX NAME TEMP SCRIPT [ARGS] [PROGRAM]
# (TEMP and PROGRAM as Windows paths; PROGRAM defaults to C:\martsetup-test\MartSetup.exe).
# Leaves the report in $OUT/bad-input-NAME-report.txt and sets BAD_INPUT_RC.
bad_input_run() {
  local p=$1 name=$2 temp=$3 script=$4 args=${5:-} program=${6:-'C:\martsetup-test\MartSetup.exe'}
  local extra=()
  [ -n "$args" ] && extra=(--args "$args")
  cp "$script" "$p/drive_c/martsetup-test/$name.txt"
  timeout 120 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\technician.exe' \
    --program "$program" --script "C:\\martsetup-test\\$name.txt" --out "C:\\martsetup-test\\$name-report.txt" \
    --timeout 60 --env "TEMP=$temp" --env "TMP=$temp" "${extra[@]}" >"$OUT/bad-input-$name.log" 2>&1
  BAD_INPUT_RC=$?
  cp "$p/drive_c/martsetup-test/$name-report.txt" "$OUT/bad-input-$name-report.txt" 2>/dev/null || : >"$OUT/bad-input-$name-report.txt"
  sed 's/^/    /' "$OUT/bad-input-$name-report.txt" >&2
}

# The one log file in a folder of the prefix (a Unix path); empty when there is not exactly one.
bad_input_log() {
  local logs
  mapfile -t logs < <(find "$1" -maxdepth 1 -name 'MartSetup_*.log' 2>/dev/null)
  [ "${#logs[@]}" = 1 ] && echo "${logs[0]}"
}

bad_input_reserved_names() {
  local p=$1 expected report=$OUT/bad-input-reserved-report.txt
  # The report writes a backslash as \\ (as the technician escapes its fields).
  mkdir -p "$p/drive_c/t-reserved"
  bad_input_run "$p" reserved 'C:\t-reserved' "$ROOT/tests/wine/reserved_names.txt"
  expected=$(printf '%s\t%s\t%s\t%s\t%s\n' information "$CAPTION" "$INFO64" ok ok \
    error "$CAPTION" 'C:\\CON 폴더에는 설치할 수 없습니다.' ok ok \
    error "$CAPTION" 'C:\\NUL\\x 폴더에는 설치할 수 없습니다.' ok ok \
    error "$CAPTION" 'C:\\COM1.txt 폴더에는 설치할 수 없습니다.' ok ok)
  same_lists "bad input: reserved device names are refused with the folder box" "$expected" "$(report_boxes "$report")"
  if [ "$BAD_INPUT_RC" = 0 ] && [ -z "$(awk -F'\t' '$1 == "action" && $3 != "done"' "$report")" ]; then
    pass "bad input: every action of the reserved-names technician took effect"
  else
    fail "bad input: reserved names: technician exit $BAD_INPUT_RC"
  fi
  local made
  made=$(find "$p/drive_c" -maxdepth 1 -iname 'con*' -o -maxdepth 1 -iname 'nul*' -o -maxdepth 1 -iname 'com1*' | tr '\n' ' ')
  if [ -z "$made" ]; then pass "bad input: no folder was made for a reserved name"
  else fail "bad input: made for reserved names: $made"; fi
}

bad_input_password() {
  local p=$1 report=$OUT/bad-input-password-report.txt logfile args
  mkdir -p "$p/drive_c/t-password"
  printf 'answer ok when "64bit"\n' >"$OUT/bad-input-password.txt"
  args='/DatabasePassword=First1 -databasepassword:Second2 /DATABASEPASSWORD Third3 -DatabasePassword=Fourth4 /DatabasePassword=Tavelo'
  bad_input_run "$p" password 'C:\t-password' "$OUT/bad-input-password.txt" "$args"
  same_lists "bad input: with the password Tavelo the caption and the box stay whole" \
    "$(printf '%s\t%s\t%s\t%s\t%s' information "$CAPTION" "$INFO64" ok ok)" "$(report_boxes "$report")"
  logfile=$(bad_input_log "$p/drive_c/t-password")
  if [ -z "$logfile" ]; then
    fail "bad input: password: no single log in C:\\t-password"
    return
  fi
  cp "$logfile" "$OUT/bad-input-password-MartSetup.log"
  if grep -qE 'First1|Second2|Third3|Fourth4' "$logfile" "$report"; then
    fail "bad input: a password value is in the log or on the screen: $(grep -ohE 'First1|Second2|Third3|Fourth4' "$logfile" "$report" | sort -u | tr '\n' ' ')"
  else
    pass "bad input: no password value of any switch form is in the log or on the screen"
  fi
  same_lists "bad input: the logged command line masks every password value" \
    '/DatabasePassword=******** -databasepassword:******** /DATABASEPASSWORD ******** -DatabasePassword=******** /DatabasePassword=********' \
    "$(log_fields "$logfile" fact name value | awk -F'\t' '$1 == "arguments" { print $2 }')"
}

bad_input_empty_password() {
  local p=$1 report=$OUT/bad-input-empty-report.txt logfile
  mkdir -p "$p/drive_c/t-empty"
  printf '# no actions: the setup refuses at start\n' >"$OUT/bad-input-empty.txt"
  bad_input_run "$p" empty 'C:\t-empty' "$OUT/bad-input-empty.txt" '/DatabasePassword='
  local boxes
  boxes=$(report_boxes "$report")
  if [ "$(wc -l <<<"$boxes")" = 1 ] && [[ "$boxes" == error$'\t'"$CAPTION"$'\t'"DatabasePassword 설정이 비어 있습니다."* ]]; then
    pass "bad input: an empty password is refused with one error box naming the setting"
  else
    fail "bad input: empty password: boxes were: $boxes"
  fi
  if grep -qx $'exit\t1639' "$report" && ! grep -q '^close' "$report"; then pass "bad input: after the refusal the program ends by itself with 1639"
  else fail "bad input: empty password: the end was: $(grep -E '^(exit|close)' "$report" | tr '\n\t' '  ')"; fi
  logfile=$(bad_input_log "$p/drive_c/t-empty")
  if [ -n "$logfile" ] && ! grep -qE ' (file|registry) ' "$logfile" && [ -z "$(find "$p/drive_c/t-empty" -mindepth 1 -type d)" ]; then
    pass "bad input: an empty password changes nothing (no file or registry change, no source folder)"
  else
    fail "bad input: empty password: log '$logfile', folders: $(find "$p/drive_c/t-empty" -mindepth 1 -type d | tr '\n' ' ')"
  fi
}

bad_input_temp() {
  local p=$1 t=$p/drive_c/t-full report logfile n
  # Every candidate holds another product's files: the setup has no source folder of its own.
  mkdir -p "$t"
  echo mine >"$t/user.doc"
  for n in $(seq -w 0 999); do mkdir "$t/7ZipSfx.$n" && echo x >"$t/7ZipSfx.$n/setup.cab"; done
  printf 'answer ok when "64bit"\n' >"$OUT/bad-input-temp.txt"
  bad_input_run "$p" temp 'C:\t-full' "$OUT/bad-input-temp.txt"
  logfile=$(bad_input_log "$t")
  if [ -f "$t/user.doc" ] && [ "$(find "$t" -name setup.cab | wc -l)" = 1000 ] && [ -n "$logfile" ] \
    && grep -q 'nothing will be deleted at the end' "$logfile"; then
    pass "bad input: a temporary folder whose candidates are all taken is kept whole, and the log says so"
  else
    fail "bad input: full Temp: user.doc $([ -f "$t/user.doc" ] && echo kept || echo GONE), $(find "$t" -name setup.cab | wc -l) of 1000 kept, log '$logfile'"
  fi

  # Started from a folder below a 7ZipSfx. name that is no package folder.
  t=$p/drive_c/t-sfx
  mkdir -p "$t/7ZipSfx.keep/docs"
  echo mine >"$t/7ZipSfx.keep/docs/letter.doc"
  cp "$p/drive_c/martsetup-test/MartSetup.exe" "$t/7ZipSfx.keep/docs/"
  bad_input_run "$p" sfx 'C:\t-sfx' "$OUT/bad-input-temp.txt" '' 'C:\t-sfx\7ZipSfx.keep\docs\MartSetup.exe'
  logfile=$(bad_input_log "$t")
  local sfx=""
  [ -n "$logfile" ] && sfx=$(log_fields "$logfile" fact name value | awk -F'\t' '$1 == "source-folder" { print $2 }')
  if [ -f "$t/7ZipSfx.keep/docs/letter.doc" ] && [ "$sfx" = 'C:\t-sfx\7ZipSfx.000\' ] && [ ! -e "$t/7ZipSfx.000" ]; then
    pass "bad input: started from Temp\\7ZipSfx.keep\\docs\\, the setup keeps that folder and uses (and removes) a numbered one"
  else
    fail "bad input: 7ZipSfx.keep: letter.doc $([ -f "$t/7ZipSfx.keep/docs/letter.doc" ] && echo kept || echo GONE), source folder '$sfx', 7ZipSfx.000 $([ -e "$t/7ZipSfx.000" ] && echo left || echo gone)"
  fi
}

bad_input_test() {
  local p t
  t=$(now)
  if [ ! -e "$B64/technician.exe" ]; then
    fail "bad input: technician.exe was not built"
    return
  fi
  p=$(new_prefix bad-input)
  cp "$B64/technician.exe" "$p/drive_c/martsetup-test/"
  bad_input_reserved_names "$p"
  bad_input_password "$p"
  bad_input_empty_password "$p"
  bad_input_temp "$p"
  log "bad input (Wine): $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}
