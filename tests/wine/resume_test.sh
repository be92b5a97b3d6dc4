# The real MartSetup.exe finding a resume record at start, under Wine: it restores the record,
# deletes it, starts the install run without a click and makes no newer-setup check, and gives
# its executable the compatibility layer. (A real restart is out of reach under Wine:
# ExitWindowsEx only ends the prefix's programs. The RunOnce value and the record as the setup
# writes them are checked by core_test.exe; the whole cycle with its restart is rehearsed on
# the simulated PC.)
#
# Sourced by scripts/test-wine.sh; uses its new_prefix, in_prefix, pass, fail, log, now, since,
# boxes_seen, $OUT, $WINE, $CAPTION and $INFO64.

martsetup_resume() {
  local p t report helper rc reg key='HKLM\Software\Wow6432Node\CorvelPOS\CorvelMart'
  p=$(new_prefix resume)
  t=$(now)
  reg=$p/drive_c/resume-record.reg
  {
    printf '\xff\xfe'
    iconv -f UTF-8 -t UTF-16LE <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\CorvelPOS\CorvelMart]
"SetupOption"="000   0 0"
"SetupFolder"="C:\\POS\\"
REG
  } >"$reg"
  (cd /tmp && in_prefix "$p" ko_KR.UTF-8 regedit /s 'C:\resume-record.reg' >/dev/null 2>&1)
  report=$OUT/resume-boxes.txt
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' answer --out 'C:\martsetup-test\boxes.txt' \
    --answers 1,1 --caption "$CAPTION" --timeout 60 >/dev/null 2>&1 &
  helper=$!
  timeout 120 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\MartSetup.exe' >"$OUT/resume.log" 2>&1
  rc=$?
  wait "$helper"
  cp "$p/drive_c/martsetup-test/boxes.txt" "$report" 2>/dev/null
  if [ "$(boxes_seen "$report")" = "$(printf '%s\t%s\n%s\t%s' "$CAPTION" "$INFO64" "$CAPTION" "Tavelo 마트 설치가 완료 되었습니다.")" ] && [ "$rc" = 0 ]; then
    pass "MartSetup.exe with a resume record: the install run ran without a click to its completion box"
  else
    fail "MartSetup.exe with a resume record: exit $rc, boxes were: $(boxes_seen "$report")"
  fi
  local logfile
  logfile=$(find "$p/drive_c/users" -path '*/Temp/MartSetup_*.log' 2>/dev/null | head -1)
  if [ -n "$logfile" ] && grep -q 'RestoreResumeState' "$logfile" && grep -q 'a saved selection was restored' "$logfile" &&
    ! grep -q 'SetupVersion.ini' "$logfile"; then
    pass "MartSetup.exe with a resume record: the log says it resumed, without the newer-setup check"
  else
    fail "MartSetup.exe with a resume record: the log (${logfile:-none}) does not show the resume"
    [ -n "$logfile" ] && cp "$logfile" "$OUT/resume-MartSetup.log"
  fi
  wait_prefix "$p"
  local option folder layer
  option=$(cd /tmp && in_prefix "$p" ko_KR.UTF-8 reg query "$key" /v SetupOption 2>/dev/null | tr -d '\r')
  folder=$(cd /tmp && in_prefix "$p" ko_KR.UTF-8 reg query "$key" /v SetupFolder 2>/dev/null | tr -d '\r')
  layer=$(cd /tmp && in_prefix "$p" ko_KR.UTF-8 reg query 'HKCU\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers' \
    /v 'C:\martsetup-test\MartSetup.exe' 2>/dev/null | tr -d '\r')
  if ! grep -q SetupOption <<<"$option" && ! grep -q SetupFolder <<<"$folder"; then
    pass "MartSetup.exe with a resume record: SetupOption and SetupFolder are deleted"
  else
    fail "MartSetup.exe with a resume record: still there: $option $folder"
  fi
  if grep -q 'WINXPSP2' <<<"$layer"; then pass "MartSetup.exe: the compatibility layer WINXPSP2 for its own path"
  else fail "MartSetup.exe: no compatibility layer for its own path: $layer"; fi
  log "resume: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}
