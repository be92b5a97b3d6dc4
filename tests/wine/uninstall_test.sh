# /uninstall of the real MartSetup.exe under Wine: an installation in C:\POS whose POS program
# file is held open by another process (hold_file.exe). The removal deletes what it can, keeps
# the database folder, and leaves the held file to CorvelDel.bat (CP949, its own deletion last)
# with the RunOnce value pointing at it; the box about undeleted files comes before the
# completion box.
#
# Sourced by scripts/test-wine.sh; uses its new_prefix, in_prefix, wait_prefix, stop_prefix,
# pass, fail, log, now, since, $OUT, $WINE and $CAPTION.

uninstall_test() {
  local p t report rc helper holder reg pos
  p=$(new_prefix uninstall)
  t=$(now)
  pos=$p/drive_c/POS
  mkdir -p "$pos/Data" "$pos/TOVI"
  printf 'pos' >"$pos/CorvelMartPOS.exe"
  printf 'back office' >"$pos/CorvelMart.exe"
  printf 'tovi' >"$pos/TOVI/readme.txt"
  printf 'db' >"$pos/Data/CorvelMart.mdf"
  # The 32-bit view of a 64-bit prefix is Wow6432Node, as the setup (a 32-bit program) sees it.
  reg=$p/drive_c/martsetup-test/installed.reg
  {
    printf '\xff\xfe'
    iconv -f UTF-8 -t UTF-16LE <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\CorvelPOS\CorvelMart]
"path"="C:\\POS\\"
"guest"="1"

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\CorvelMart]
"DisplayName"="Tavelo 마트"

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\RunOnce]
REG
  } >"$reg"
  in_prefix "$p" ko_KR.UTF-8 regedit /s 'C:\martsetup-test\installed.reg' >/dev/null 2>&1
  # The holder lets go after 60 s, so that the prefix can be waited for and its registry read.
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\hold_file.exe' 'C:\POS\CorvelMartPOS.exe' MartUninstallHold 60 >"$OUT/uninstall-holder.log" 2>&1 &
  holder=$!
  local held=0
  for _ in $(seq 150); do
    # (no pipe into grep -q: under pipefail its early exit would fail the test)
    if [ -n "$(find /proc/[0-9]*/fd -lname "$(realpath "$pos/CorvelMartPOS.exe")" -print -quit 2>/dev/null)" ]; then held=1; break; fi
    sleep 0.1
  done
  ((held)) || log "uninstall: could not see the file held; going on"
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' answer --out 'C:\martsetup-test\boxes.txt' \
    --answers 6,1,1 --caption "$CAPTION" --timeout 60 >/dev/null 2>&1 &
  helper=$!
  # Started the way Windows starts the uninstall entry: its command line as stored, unsplit
  # ("/uninstall" and the folder in quotes that end right after its backslash, then the edition).
  printf '@C:\\martsetup-test\\MartSetup.exe /uninstall "C:\\POS\\" Mart\r\n@exit %%ERRORLEVEL%%\r\n' \
    >"$p/drive_c/martsetup-test/uninstall-entry.bat"
  timeout 120 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" cmd /c 'C:\martsetup-test\uninstall-entry.bat' \
    >"$OUT/uninstall.log" 2>&1
  rc=$?
  wait "$helper"
  wait "$holder"
  wait_prefix "$p"
  report=$OUT/uninstall-boxes.txt
  cat "$p"/drive_c/users/*/Temp/MartSetup_*.log >"$OUT/uninstall-MartSetup.log" 2>/dev/null
  cp "$p/drive_c/martsetup-test/boxes.txt" "$report" 2>/dev/null

  local expected
  expected=$(printf '%s\t%s\n' "$CAPTION" 'Tavelo 마트 프로그램을 제거하시겠습니까?' \
    "$CAPTION" 'Tavelo 마트 프로그램 제거 도중 일부 파일이 삭제되지 않았습니다.\r재부팅하면 지워지지만 지워지지 않을 경우 수동으로 제거하십시오.' \
    "$CAPTION" 'Tavelo 마트 프로그램 제거가 완료되었습니다.')
  if [ "$(boxes_seen "$report")" = "$expected" ] && [ "$rc" = 0 ]; then
    pass "uninstall: the question, the undeleted-files box, then the completion box; exit 0"
  else
    fail "uninstall: exit $rc; boxes were: $(boxes_seen "$report" | tr '\n' '|')"
  fi
  if [ -e "$pos/CorvelMartPOS.exe" ] && [ ! -e "$pos/CorvelMart.exe" ] && [ ! -e "$pos/TOVI" ] && [ -e "$pos/Data/CorvelMart.mdf" ]; then
    pass "uninstall: the files are gone but the held one and the database folder"
  else
    fail "uninstall: C:\\POS holds: $(cd "$pos" 2>/dev/null && find . | tr '\n' ' ')"
  fi
  local bat=$p/drive_c/windows/CorvelDel.bat want
  want=$(printf 'del "C:\\POS\\CorvelMartPOS.exe"\r\ndel "C:\\windows\\CorvelDel.bat"\r\n' | iconv -f UTF-8 -t CP949 | od -An -tx1)
  if [ -e "$bat" ] && [ "$(od -An -tx1 <"$bat")" = "$want" ]; then
    pass "uninstall: CorvelDel.bat deletes the held file, then itself"
  else
    fail "uninstall: CorvelDel.bat is: $(cat "$bat" 2>/dev/null | tr '\r\n' '  ')"
  fi
  local sys=$p/system.reg
  if grep -qF '"CorvelDel.bat"="\"C:\\windows\\CorvelDel.bat\""' "$sys" \
    && ! grep -qF '[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvelMart]' "$sys" \
    && ! grep -qF '"path"="C:\\POS\\"' "$sys" && grep -qF '"guest"="1"' "$sys"; then
    pass "uninstall: the RunOnce value points at CorvelDel.bat; the uninstall entry and \"path\" are gone, \"guest\" stays"
  else
    fail "uninstall: registry: RunOnce $(grep -cF 'CorvelDel.bat' "$sys"), uninstall entry $(grep -cF 'Uninstall\\CorvelMart]' "$sys"), path $(grep -cF '"path"="C:\\POS\\"' "$sys")"
  fi
  log "uninstall: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}

# /uninstall of folders that are not the product's installation: the technician's profile,
# C:\Program Files and a shop's own folder. The product's own program file lies in the first two,
# so that only the folder rule refuses them; each is refused with the box that no folder was
# given, the log says why, and nothing in the folder changes (its temporary folder, where the
# setup writes its log, left out).
uninstall_scope_test() {
  local p t user n=0 c folder unix report helper rc before after expected
  p=$(new_prefix uninstall-scope)
  t=$(now)
  user=$(find "$p/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -iname public -printf '%f\n' | head -1)
  mkdir -p "$p/drive_c/Shop"
  printf 'sales' >"$p/drive_c/Shop/매출.xls"
  expected=$(printf '%s\t%s\n' "$CAPTION" 'Tavelo 마트 프로그램을 제거하시겠습니까?' \
    "$CAPTION" 'Tavelo 마트 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다.')
  for c in "C:\\users\\$user|users/$user" 'C:\Program Files|Program Files' 'C:\Shop|Shop'; do
    n=$((n + 1))
    folder=${c%%|*}
    unix=$p/drive_c/${c#*|}
    [ "$folder" = 'C:\Shop' ] || printf 'back office' >"$unix/CorvelMart.exe"
    before=$(cd "$unix" && find . -path ./Temp -prune -o -printf '%p %s\n' | sort)
    report=$OUT/uninstall-scope-$n-boxes.txt
    in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' answer --out "C:\\martsetup-test\\scope-$n.txt" \
      --answers 6,1 --caption "$CAPTION" --timeout 60 >/dev/null 2>&1 &
    helper=$!
    timeout 120 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\MartSetup.exe' /uninstall "$folder" \
      >"$OUT/uninstall-scope-$n.log" 2>&1
    rc=$?
    wait "$helper"
    cp "$p/drive_c/martsetup-test/scope-$n.txt" "$report" 2>/dev/null
    after=$(cd "$unix" && find . -path ./Temp -prune -o -printf '%p %s\n' | sort)
    if [ "$rc" = 0 ] && [ "$(boxes_seen "$report")" = "$expected" ]; then
      pass "uninstall of $folder: the question, then the box that no folder was given; exit 0"
    else
      fail "uninstall of $folder: exit $rc; boxes were: $(boxes_seen "$report" | tr '\n' '|')"
    fi
    if [ "$before" = "$after" ] && [ -n "$before" ]; then
      pass "uninstall of $folder: nothing in it changed"
    else
      fail "uninstall of $folder: it changed: $(diff <(echo "$before") <(echo "$after") | head -5 | tr '\n' ' ')"
    fi
    # (the log writes a backslash of a quoted field as \\)
    if grep -qF "refused: ${folder//\\/\\\\}" "$p"/drive_c/users/*/Temp/MartSetup_*.log 2>/dev/null; then
      pass "uninstall of $folder: the log says why it was refused"
    else
      fail "uninstall of $folder: no refusal in the log"
    fi
  done
  cat "$p"/drive_c/users/*/Temp/MartSetup_*.log >"$OUT/uninstall-scope-MartSetup.log" 2>/dev/null
  log "uninstall scope: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}
