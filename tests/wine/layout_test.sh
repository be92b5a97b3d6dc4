# Offline layouts under Wine: MartSetup.exe /layout /quiet from a loopback server (the example
# update server's tree) into C:\layout, made again (every file kept, no GET), then MartSetup.exe
# with C:\layout as its update server, reading the newer-setup file from the folder.
#
# Sourced by scripts/test-wine.sh; uses its new_prefix, in_prefix, pass, fail, log, now, since,
# boxes_seen, linux_tools, start_server, stop_server, $OUT, $WINE, $FIXTURES, $CAPTION, $INFO64.

# Runs MartSetup.exe /layout C:\layout /quiet against the server; prints the exit code.
layout_run() {
  local p=$1 name=$2
  timeout 300 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\MartSetup.exe' \
    /layout 'C:\layout' /quiet "/UpdateServerAddress=http://127.0.0.1:$SERVER_PORT" /log "C:\\martsetup-test\\$name.log" \
    >"$OUT/$name-wine.log" 2>&1
  echo $?
}

layout_test() {
  local tools p t rc served layout differ files gets version newer v1 v2 v3 v4 helper report
  t=$(now)
  tools=$(linux_tools) || { fail "layout: no Linux build (see $OUT/linux-build.log)"; return; }
  served=$tools/update-server
  [ -d "$served/FTP" ] || { fail "layout: no example update server in $served"; return; }
  start_server "$OUT/layout.port" "$tools/martsetup-serve" "$served" --port-file "$OUT/layout.port" --log "$OUT/layout-requests.txt" ||
    { fail "layout: martsetup-serve did not start"; return; }
  p=$(new_prefix layout)
  layout=$p/drive_c/layout

  rc=$(layout_run "$p" layout-1)
  cp "$p/drive_c/martsetup-test/layout-1.log" "$OUT/" 2>/dev/null
  if [ "$rc" = 0 ] && grep -q 'kept 0, failed 0' "$OUT/layout-1.log"; then pass "MartSetup.exe /layout /quiet from a loopback server: exit 0"
  else fail "MartSetup.exe /layout /quiet: exit $rc (see $OUT/layout-1.log)"; fi
  files=0
  differ=""
  while IFS= read -r -d '' f; do
    files=$((files + 1))
    cmp -s "$layout/$f" "$served/$f" || differ="$differ $f"
  done < <(cd "$layout" 2>/dev/null && find . -type f -print0)
  if ((files > 20)) && [ -z "$differ" ] && [ -f "$layout/FTP/Update/Mart/Setup/TOVI/TOVIPay.dll" ] && [ -f "$layout/FTP/Update/Mart/Setup/DB.7z" ]; then
    pass "layout: $files files in the server's tree, each as the server has it"
  else
    fail "layout: $files files; different from the server's:${differ:- none}"
  fi

  gets=$(grep -c '^GET ' "$OUT/layout-requests.txt")
  rc=$(layout_run "$p" layout-2)
  cp "$p/drive_c/martsetup-test/layout-2.log" "$OUT/" 2>/dev/null
  if [ "$rc" = 0 ] && grep -q "fetched 0, kept $files, failed 0" "$OUT/layout-2.log" && [ "$(grep -c '^GET ' "$OUT/layout-requests.txt")" = "$gets" ]; then
    pass "layout made again: every file kept, nothing fetched"
  else
    fail "layout made again: exit $rc, GETs $gets -> $(grep -c '^GET ' "$OUT/layout-requests.txt") (see $OUT/layout-2.log)"
  fi
  stop_server

  # The layout as the update server: it announces a newer setup, read from the folder.
  version=$(cat "$FIXTURES/version.txt")
  IFS=. read -r v1 v2 v3 v4 <<<"$version"
  newer=$(printf '%04d.%02d.%02d.%d' "$v1" "$v2" "$v3" $((v4 + 1)))
  printf '%s\r\n' "$newer" >"$layout/FTP/Update/Common/Setup/SetupVersion.ini"
  # The folder's checksum list gets the changed file's line, as a release engineer's would.
  sum=$(sha256sum "$layout/FTP/Update/Common/Setup/SetupVersion.ini" | cut -d' ' -f1)
  sed -i "s/^[0-9a-f]\{64\}\( [ *]SetupVersion.ini\)\r\?\$/$sum\1/" "$layout/FTP/Update/Common/Setup/SHA256SUMS"
  printf '[Setup]\r\nUpdateServerAddress=C:\\layout\\\r\n' >"$p/drive_c/martsetup-test/MartSetup.ini"
  report=$OUT/layout-newer-boxes.txt
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' answer --out 'C:\martsetup-test\boxes.txt' \
    --answers 1,1 --caption "$CAPTION" --timeout 60 >/dev/null 2>&1 &
  helper=$!
  timeout 120 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\MartSetup.exe' >"$OUT/layout-newer.log" 2>&1
  rc=$?
  wait "$helper"
  cp "$p/drive_c/martsetup-test/boxes.txt" "$report" 2>/dev/null
  local message="$CAPTION 새 버전이 등록되었습니다.\r코르벨포스 홈페이지에서 새 버전을 다운로드 받은 후 설치를 다시 하십시오."
  if [ "$rc" = 0 ] && [ "$(boxes_seen "$report")" = "$(printf '%s\t%s\n%s\t%s' "$CAPTION" "$INFO64" "$CAPTION" "$message")" ]; then
    pass "MartSetup.exe with the layout folder as its update server: the newer setup it announces is found"
  else
    fail "MartSetup.exe with the layout folder as its update server: exit $rc, boxes: $(boxes_seen "$report")"
  fi
  log "layout: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}
