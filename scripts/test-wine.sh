#!/usr/bin/env bash
# Runs the Windows build's tests under 64-bit Wine and Xvfb:
#   scripts/test-wine.sh [--build DIR] [--out DIR]
# DIR of --build holds build-win-x86_64/ and build-win-i686/ (default: the checkout; built by
# scripts/build-windows.sh when missing). --out receives logs, box reports and the screenshot
# (default: build-wine-tests/ in the checkout).
# Installs Wine and its helpers when missing, makes one Korean Windows 7 prefix per run and
# copies it for every test. Ends with "N passed, N failed" and a non-zero exit on failure.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT
OUT=$ROOT/build-wine-tests
while (($#)); do
  case $1 in
    --build) BUILD=$(realpath "$2"); shift 2 ;;
    --out) OUT=$(realpath -m "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
B64=$BUILD/build-win-x86_64
B32=$BUILD/build-win-i686

# shellcheck source=../tests/wine/lib.sh
source "$ROOT/tests/wine/lib.sh"

PASSED=0
FAILED=0
pass() { PASSED=$((PASSED + 1)); log "[ OK ] $*"; }
fail() { FAILED=$((FAILED + 1)); log "[FAIL] $*"; }
# Adds the "N passed, N failed" line of a test program's output.
add_counts() {
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$1" | tail -1)
  if [ -z "$line" ]; then
    fail "$2: no result line (see $1)"
    return
  fi
  PASSED=$((PASSED + $(awk '{print $1}' <<<"$line")))
  FAILED=$((FAILED + $(awk '{print $3}' <<<"$line")))
  log "$2: $line"
}

wine_install_packages
wine_locales
BUILD_FAILED=0
if [ ! -x "$B64/backend_test.exe" ] || [ ! -x "$B32/backend_test.exe" ]; then
  "$ROOT/scripts/build-windows.sh" --out "$BUILD" || BUILD_FAILED=1  # what was built is still tested
fi

rm -rf "$OUT"
mkdir -p "$OUT"
wine_env "$OUT/home"
PREFIXES=()
cleanup() {
  for p in "${PREFIXES[@]}"; do stop_prefix "$p"; done
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "${PREFIXES[@]}" "$OUT/home"
}
trap cleanup EXIT
start_xvfb || { echo "0 passed, 1 failed"; exit 1; }
((BUILD_FAILED)) && fail "the Windows build failed"

# ---- the i686 build must load on Windows XP SP2 ----
t=$(now)
for exe in "$B32"/MartSetup.exe "$B32"/backend_test.exe "$B32"/core_test.exe; do
  [ -e "$exe" ] || { fail "$exe was not built"; continue; }
  if bash "$ROOT/tests/wine/xp_imports.sh" "$exe" >"$OUT/xp-imports-$(basename "$exe" .exe).txt" 2>&1; then
    pass "XP SP2 imports of i686 $(basename "$exe")"
  else
    fail "XP SP2 imports of i686 $(basename "$exe") (see $OUT/xp-imports-$(basename "$exe" .exe).txt)"
    cat "$OUT/xp-imports-$(basename "$exe" .exe).txt" >&2
  fi
done
log "XP import check: $(since "$t") s"

# ---- one prefix for the run ----
BASE=$OUT/prefix-base
PREFIXES+=("$BASE")
t=$(now)
make_base_prefix "$BASE"
log "prefix created in $(since "$t") s"

# A copy of the base prefix with the test programs in C:\martsetup-test.
new_prefix() {
  local p=$OUT/prefix-$1
  PREFIXES+=("$p")
  rm -rf "$p"
  cp -a "$BASE" "$p"
  mkdir -p "$p/drive_c/martsetup-test"
  cp "$FIXTURES"/* "$p/drive_c/martsetup-test/"
  echo "$p"
}

# Signed copies of child_exit.exe, made with throwaway certificates that live only for this run.
FIXTURES=$OUT/fixtures
mkdir -p "$FIXTURES"
for exe in backend_test core_test fetch_test win32_host_test db_dialog_test odbc_test box_helper hold_file child_exit session_victim installer_dialog MartSetup; do
  [ -e "$B64/$exe.exe" ] && cp "$B64/$exe.exe" "$FIXTURES/"
done
[ -e "$B64/sums_test.exe" ] && cp "$B64/sums_test.exe" "$FIXTURES/"
for exe in vendor_standin standin_test; do [ -e "$B64/$exe.exe" ] && cp "$B64/$exe.exe" "$FIXTURES/"; done
[ -e "$B64/vendor_control.dll" ] && cp "$B64/vendor_control.dll" "$FIXTURES/"
cp "$B64/reg_test.dll" /usr/share/fonts/truetype/nanum/NanumGothic.ttf "$FIXTURES/"
sed -n 's/^MARTSETUP_VERSION:STRING=//p' "$B64/CMakeCache.txt" >"$FIXTURES/version.txt"
# MartSetup.exe's update server: loopback, where nothing listens unless a test serves there.
printf '[Setup]\r\nUpdateServerAddress=http://127.0.0.1:1\r\n' >"$FIXTURES/MartSetup.ini"
KEYS=$(mktemp -d)
for signer in A B; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=MartSetup Test Signer $signer" \
    -keyout "$KEYS/$signer.key" -out "$KEYS/$signer.crt" >/dev/null 2>&1
done
osslsigncode sign -certs "$KEYS/A.crt" -key "$KEYS/A.key" -n "MartSetup test" \
  -in "$FIXTURES/child_exit.exe" -out "$FIXTURES/child_signed.exe" >/dev/null
osslsigncode sign -certs "$KEYS/B.crt" -key "$KEYS/B.key" -n "MartSetup test" \
  -in "$FIXTURES/child_exit.exe" -out "$FIXTURES/child_other.exe" >/dev/null
osslsigncode sign -certs "$KEYS/A.crt" -key "$KEYS/A.key" -n "MartSetup test" \
  -in "$FIXTURES/reg_test.dll" -out "$FIXTURES/reg_signed.ocx" >/dev/null
openssl x509 -in "$KEYS/A.crt" -noout -fingerprint -sha1 | sed 's/.*=//' >"$FIXTURES/thumbprint.txt"
# shellcheck source=../tests/wine/fetch_tests.sh
source "$ROOT/tests/wine/fetch_tests.sh"
signed_7za || log "no signed 7za.exe: the npm package 7zip-bin could not be had (see $OUT/npm.log)"
rm -rf "$KEYS"
# One byte of the code changed after signing.
cp "$FIXTURES/child_signed.exe" "$FIXTURES/child_tampered.exe"
printf '\x90' | dd of="$FIXTURES/child_tampered.exe" bs=1 seek=$((0x600)) conv=notrunc 2>/dev/null

# Runs a test program in its own prefix copy: run_program NAME EXE [ARGS...]
run_program() {
  local name=$1 exe=$2 p t
  shift 2
  p=$(new_prefix "$name")
  t=$(now)
  timeout 300 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" "C:\\martsetup-test\\$exe" "$@" \
    >"$OUT/$name.log" 2>&1 || log "$name exited with $?"
  wait_prefix "$p"
  sed 's/^/    /' "$OUT/$name.log" >&2
  add_counts "$OUT/$name.log" "$name"
  log "$name: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}

run_program backend backend_test.exe 'C:\martsetup-test'
if [ -e "$FIXTURES/core_test.exe" ]; then
  run_program core core_test.exe 'C:\martsetup-test'
else
  fail "core_test.exe was not built"
fi
# Restart: under Wine, ExitWindowsEx asks the prefix's windowed programs to end the session
# and ends them (on Windows it restarts the machine).
restart_test() {
  local p t victim rc marker
  p=$(new_prefix restart)
  t=$(now)
  marker=$p/drive_c/martsetup-test/victim.txt
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\session_victim.exe' 'C:\martsetup-test\victim.txt' 60 >/dev/null 2>&1 &
  victim=$!
  for _ in $(seq 100); do grep -q ready "$marker" 2>/dev/null && break; sleep 0.1; done
  timeout 60 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\backend_test.exe' --restart \
    >"$OUT/restart.log" 2>&1
  rc=$?
  local waited=0  # the victim stays 60 s unless the session ends
  while kill -0 "$victim" 2>/dev/null && ((waited < 200)); do sleep 0.1; waited=$((waited + 1)); done
  if ! kill -0 "$victim" 2>/dev/null && [ "$rc" = 0 ] && [ "$(tr -d '\r' <"$marker")" = "$(printf 'ready\nquery\nend 1')" ]; then
    pass "restart: a windowed program was asked to end the session and ended"
  else
    fail "restart: restarter exit $rc, victim saw: $(tr '\n' ' ' <"$marker" 2>/dev/null)"
    kill "$victim" 2>/dev/null
  fi
  log "restart: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}
restart_test

# Downloads over WinHTTP from a loopback server, and the real 7-Zip.
fetch_test

# Checksum lists: CryptoAPI's signature check, and downloads from folders with signed lists.
# shellcheck source=../tests/wine/sums_tests.sh
source "$ROOT/tests/wine/sums_tests.sh"
sums_wine_test

# The vendor stand-in: a simulated program's text done on real Windows, and a stand-in signed
# after its text was attached still finds the text.
standin_signed_test() {
  local p t keys rc
  t=$(now)
  p=$(new_prefix standin-signed)
  keys=$(mktemp -d)
  printf '#sim-program\nsigned=yes\nexit=7\n' >"$p/drive_c/martsetup-test/signed.txt"
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\vendor_standin.exe' --make 'C:\martsetup-test\signed.txt' 'C:\martsetup-test\unsigned.exe' >/dev/null 2>&1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=MartSetup Test Stand-in" -keyout "$keys/s.key" -out "$keys/s.crt" >/dev/null 2>&1
  if osslsigncode sign -certs "$keys/s.crt" -key "$keys/s.key" -n "MartSetup test" -in "$p/drive_c/martsetup-test/unsigned.exe" \
    -out "$p/drive_c/martsetup-test/signed.exe" >/dev/null 2>&1; then
    in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\signed.exe' >/dev/null 2>&1
    rc=$?
    if [ "$rc" = 7 ]; then pass "vendor stand-in: signed after its text was attached, it still performs the text (exit 7)"
    else fail "vendor stand-in: the signed copy exited $rc, not 7"; fi
  else
    fail "vendor stand-in: osslsigncode could not sign the stand-in made with --make"
  fi
  rm -rf "$keys"
  log "standin-signed: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}
# make-update-server.sh --wine: the example server's vendor programs as signed stand-ins; one of
# them run as the setup runs it does what its text says in the real registry and file system.
standin_tree_test() {
  local p t keys tree bad n rc v35
  t=$(now)
  keys=$(mktemp -d)
  tree=$OUT/standin-server
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=MartSetup Test Stand-ins" -keyout "$keys/s.key" -out "$keys/s.crt" >/dev/null 2>&1
  local sevenzip=$SEVENZIP_NPM/node_modules/7zip-bin/win/x64/7za.exe extractor=()
  [ -f "$sevenzip" ] || sevenzip=
  [ -n "$sevenzip" ] && extractor=("$tree/FTP/Update/Common/Setup/7za.exe")
  if ! SEVENZIP_EXE=$sevenzip bash "$ROOT/scripts/make-update-server.sh" --wine "$FIXTURES/vendor_standin.exe" "$FIXTURES/vendor_control.dll" "$keys/s.crt" "$keys/s.key" \
    "$ROOT/examples/update-server" "$tree" 2>"$OUT/standin-server.log"; then
    fail "make-update-server.sh --wine failed (see $OUT/standin-server.log)"
    rm -rf "$keys"
    return
  fi
  bad=0 n=0
  for f in "$tree/FTP/Update/Common/Setup/dotnetfx35.exe" "$tree/FTP/Update/Mart/Setup/CorvelMart.exe" "$tree/FTP/Update/Common/Setup/NDP20SP2-KB958481-x64.exe" \
    "$tree/FTP/Update/Mart/Setup/CorvelGrid.ocx" "${extractor[@]}"; do
    n=$((n + 1))
    osslsigncode verify -CAfile "$keys/s.crt" -in "$f" >/dev/null 2>&1 || bad=$((bad + 1))
  done
  if [ "$bad" = 0 ] && 7z l "$tree/FTP/Update/Common/Setup/TOVI_Ex.7z" | grep -q 'VANDriver/TOVIDrvSetup.exe'; then
    pass "make-update-server.sh --wine: the vendor programs and controls are stand-ins signed with the test certificate ($n checked, the real 7za.exe among them when the run has it), inside the archives too"
  else
    fail "make-update-server.sh --wine: $bad of $n stand-ins do not verify"
  fi
  p=$(new_prefix standin-tree)
  cp "$tree/FTP/Update/Common/Setup/dotnetfx35.exe" "$p/drive_c/martsetup-test/"
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\dotnetfx35.exe' /passive /norestart /lang:KOR >/dev/null 2>&1
  rc=$?
  wait_prefix "$p"
  v35=$(cd /tmp && in_prefix "$p" ko_KR.UTF-8 reg query 'HKLM\Software\Wow6432Node\Microsoft\NET Framework Setup\NDP\v3.5' /v Install 2>/dev/null | tr -d '\r')
  if [ "$rc" = 0 ] && grep -q '0x1' <<<"$v35" && [ -e "$p/drive_c/windows/Microsoft.NET/Framework/v3.5/Microsoft.Build.Tasks.v3.5.dll" ]; then
    pass "the .NET 3.5 stand-in of the --wine tree wrote its keys in the 32-bit view and its files"
  else
    fail "the .NET 3.5 stand-in of the --wine tree: exit $rc, Install '$v35'"
  fi
  rm -rf "$keys"
  log "standin-tree: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}
if [ -e "$FIXTURES/standin_test.exe" ] && [ -e "$FIXTURES/vendor_standin.exe" ] && [ -e "$FIXTURES/vendor_control.dll" ]; then
  run_program standin standin_test.exe 'C:\martsetup-test'
  standin_signed_test
  standin_tree_test
else
  fail "standin_test.exe, vendor_standin.exe or vendor_control.dll was not built"
fi

# The window helper's test of the Win32 window host.
[ -e "$FIXTURES/win32_host_test.exe" ] && run_program host win32_host_test.exe

# The database server dialog as a modal window over the main window.
if [ -e "$FIXTURES/db_dialog_test.exe" ]; then
  run_program dialog db_dialog_test.exe
else
  fail "db_dialog_test.exe was not built"
fi

# ---- the SQL client: odbc32 → the host's unixODBC → FreeTDS as "SQL Server" → the TDS test
# server, which runs on the host. Windows logins go through a throwaway Kerberos realm: the
# client's ticket cache and krb5.conf reach FreeTDS in the Wine process through the environment,
# and the server checks the ticket with the service keytab. A second server, whose keytab lacks
# its service key, refuses a Windows login with a good ticket. ----
odbc_test() {
  local fixture keyless ports=$OUT/tds-ports keyless_ports=$OUT/tds-keyless-ports record=$OUT/tds-record.txt
  local realm=$OUT/realm port silent keyless_port _
  [ -e "$FIXTURES/odbc_test.exe" ] || { fail "odbc_test.exe was not built"; return; }
  if ! g++ -std=c++20 -O2 -pthread -I"$ROOT" "$ROOT/tests/support/tds_fixture_main.cpp" "$ROOT/tests/support/tds_server.cpp" \
      "$ROOT/tests/support/tds_gss.cpp" "$ROOT/platform/text.cpp" -lgssapi_krb5 -o "$OUT/tds-fixture" 2>"$OUT/tds-fixture-build.log"; then
    fail "the TDS test server did not build (see $OUT/tds-fixture-build.log)"
    return
  fi
  register_sql_server_driver "$OUT/odbc" || { fail "the driver \"SQL Server\" could not be registered"; return; }
  rm -rf "$ports" "$keyless_ports" "$record" "$realm"
  # The keytab is read at each Windows login: it is made below, once the port is known. The
  # servers' replay cache goes to the realm's folder too.
  KRB5RCACHEDIR=$realm "$OUT/tds-fixture" --ports "$ports" --record "$record" --keytab "$realm/service.keytab" --account zividu:quelbin \
    --account 'z;i=v{u:p;w{d=x;UID=sa' --account 'z}i:p}' \
    --fail 'sp_attach_db=1802:CREATE DATABASE failed. Some file names listed could not be created.' &
  fixture=$!
  KRB5RCACHEDIR=$realm "$OUT/tds-fixture" --ports "$keyless_ports" --record "$record" --keytab "$realm/client.keytab" &
  keyless=$!
  for _ in $(seq 50); do [ -s "$ports" ] && [ -s "$keyless_ports" ] && break; sleep 0.1; done
  if ! read -r port silent <"$ports" || ! read -r keyless_port _ <"$keyless_ports"; then
    fail "the TDS test server did not start"
  elif ! start_kerberos "$realm" 127.0.0.1 "$port" "$keyless_port"; then
    fail "the Kerberos realm for Windows logins did not start (see $realm)"
  else
    # The record file through Wine's Z: drive, the host's root.
    ODBCSYSINI=$OUT/odbc TDSVER=7.4 run_program odbc odbc_test.exe "$port" "$silent" "$keyless_port" "Z:${record//\//\\}"
  fi
  stop_kerberos
  kill "$fixture" "$keyless" 2>/dev/null
  wait "$fixture" "$keyless" 2>/dev/null
}
odbc_test

# ---- MartSetup.exe itself ----
CAPTION="TOVI Tavelo Mart Setup"
INFO64="TOVI Tavelo Mart Setup 프로그램은 Microsoft Windows 64bit 환경에 설치는 되지만 정상적인 실행을 보장하지는 않습니다."
REFUSAL="This setup program can only be run in Microsoft Windows KOREAN Version."

# The lines box_helper wrote: "caption<TAB>text".
boxes_seen() { [ -e "$1" ] && awk -F'\t' '$1 == "box" { print $2 "\t" $3 }' "$1"; }

martsetup_english() {
  local p t report rc helper
  p=$(new_prefix english)
  t=$(now)
  report=$OUT/english-boxes.txt
  in_prefix "$p" en_US.UTF-8 'C:\martsetup-test\box_helper.exe' answer --out 'C:\martsetup-test\boxes.txt' \
    --answers 1,1 --caption "$CAPTION" --timeout 60 >/dev/null 2>&1 &
  helper=$!
  timeout 120 env WINEPREFIX="$p" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 "$WINE" 'C:\martsetup-test\MartSetup.exe' >"$OUT/english.log" 2>&1
  rc=$?
  wait "$helper"
  cp "$p/drive_c/martsetup-test/boxes.txt" "$report" 2>/dev/null
  local expected
  expected=$(printf '%s\t%s\n%s\t%s' "$CAPTION" "$INFO64" "$CAPTION" "$REFUSAL")
  if [ "$(boxes_seen "$report")" = "$expected" ]; then pass "MartSetup.exe, English prefix: 64-bit box, then the refusal"
  else fail "MartSetup.exe, English prefix: boxes were: $(boxes_seen "$report")"; fi
  if [ "$rc" = 0 ]; then pass "MartSetup.exe, English prefix: the program ended by itself"
  else fail "MartSetup.exe, English prefix: exit $rc"; fi
  log "english: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}

martsetup_korean() {
  local p t report rc helper setup
  p=$(new_prefix korean)
  t=$(now)
  report=$OUT/korean-boxes.txt
  in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' answer --out 'C:\martsetup-test\boxes.txt' \
    --answers 1 --caption "$CAPTION" --timeout 60 >/dev/null 2>&1 &
  helper=$!
  timeout 180 env WINEPREFIX="$p" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\MartSetup.exe' >"$OUT/korean.log" 2>&1 &
  setup=$!
  wait "$helper"
  cp "$p/drive_c/martsetup-test/boxes.txt" "$report" 2>/dev/null
  if [ "$(boxes_seen "$report")" = "$(printf '%s\t%s' "$CAPTION" "$INFO64")" ]; then pass "MartSetup.exe, Korean 64-bit prefix: the 64-bit information box"
  else fail "MartSetup.exe, Korean 64-bit prefix: boxes were: $(boxes_seen "$report")"; fi
  if in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' wait-window --caption "$CAPTION" --timeout 60 >/dev/null 2>&1; then
    pass "MartSetup.exe, Korean 64-bit prefix: the main window is shown"
    sleep 2  # let it paint
    import -window root "$OUT/martsetup-window.png" 2>/dev/null
    [ -s "$OUT/martsetup-window.png" ] && log "screenshot: $OUT/martsetup-window.png"
    in_prefix "$p" ko_KR.UTF-8 'C:\martsetup-test\box_helper.exe' close-window --caption "$CAPTION" >/dev/null 2>&1
  else
    fail "MartSetup.exe, Korean 64-bit prefix: no main window"
    import -window root "$OUT/martsetup-korean-failure.png" 2>/dev/null
  fi
  wait "$setup"
  rc=$?
  if [ "$rc" = 0 ]; then pass "MartSetup.exe, Korean 64-bit prefix: closing the window ends the program"
  else fail "MartSetup.exe, Korean 64-bit prefix: exit $rc"; fi
  log "korean: $(since "$t") s"
  stop_prefix "$p"
  rm -rf "$p"
}

# A whole install run, compared with its rehearsal.
# shellcheck source=../tests/wine/install_run_test.sh
source "$ROOT/tests/wine/install_run_test.sh"
# Bad input: reserved names, password switches, an empty password, a temporary folder in use.
# shellcheck source=../tests/wine/bad_input_test.sh
source "$ROOT/tests/wine/bad_input_test.sh"
# A resume record found at start.
# shellcheck source=../tests/wine/resume_test.sh
source "$ROOT/tests/wine/resume_test.sh"
# /uninstall with a file held open by another process; /uninstall of folders that are not ours.
# shellcheck source=../tests/wine/uninstall_test.sh
source "$ROOT/tests/wine/uninstall_test.sh"
# Unattended runs: /quiet from a loopback server, a refused start, a second setup (1618).
# shellcheck source=../tests/wine/unattended_test.sh
source "$ROOT/tests/wine/unattended_test.sh"
# /layout from a loopback server, and the layout folder as the update server.
# shellcheck source=../tests/wine/layout_test.sh
source "$ROOT/tests/wine/layout_test.sh"
# HTTPS: WinHTTP and MartSetup.exe before and after the test root is in the prefix's Root store.
# shellcheck source=../tests/wine/https_tests.sh
source "$ROOT/tests/wine/https_tests.sh"
# Whole installs in two worlds: the rehearsal and the real program compared, road by road.
# shellcheck source=../tests/wine/two_worlds_test.sh
source "$ROOT/tests/wine/two_worlds_test.sh"

if [ -e "$FIXTURES/MartSetup.exe" ]; then
  martsetup_english
  martsetup_korean
  martsetup_newer_version
  install_run_test
  technician_default_answer_test
  bad_input_test
  martsetup_resume
  uninstall_test
  uninstall_scope_test
  unattended_test
  layout_test
  https_test
  two_worlds_test
else
  fail "MartSetup.exe was not built"
fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ] && [ "$PASSED" -gt 0 ]
