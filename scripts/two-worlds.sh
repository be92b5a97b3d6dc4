#!/usr/bin/env bash
# One script, two worlds: the rehearsal of a technician's script on an example PC, and the real
# MartSetup.exe (the x86_64 build) played by the same script under Wine in a prefix set up like
# that PC, both against the same update server tree; then the comparison, event for event.
#
#   scripts/two-worlds.sh <script> <example PC> [--args TEXT] [--keep DIR] [--from DIR]
#
# --args     the setup's own arguments in both worlds (/quiet, /uninstall ...)
# --keep     keeps the run in DIR: the rehearsal's end state (DIR/rehearsal), the Wine prefix
#            (DIR/prefix with the D: drive DIR/drive_d), both journals and the comparison
# --from     starts both worlds from a kept run's end state instead of the example PC (a second
#            run on the PC the first one left); the example PC still names its facts
#
# Prints the comparison (martsetup-two-worlds) and ends with its exit code: 0 "two worlds: no
# difference", 1 the differences, 2 a run that could not be made. Installs and builds what is
# missing: the Linux tools, the x86_64 Windows build, the test certificates, a real 7za.exe
# (the npm package 7zip-bin, as the Wine suite gets it) and the --wine tree of the example
# server (build/update-server-wine, made again only when its inputs change).
#
# The database engine runs under Wine as its stand-in installer leaves it, answered for from the
# host by build/sql-front while its service runs (docs/update-server.md).
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: two-worlds.sh <script> <example PC> [--args TEXT] [--keep DIR] [--from DIR]" >&2; exit 2; }
[ $# -ge 2 ] || usage
SCRIPT=$(realpath "$1") PC=$(realpath "$2")
shift 2
ARGS= KEEP= FROM=
while (($#)); do
  case $1 in
    --args) ARGS=$2; shift 2 ;;
    --keep) KEEP=$(realpath -m "$2"); shift 2 ;;
    --from) FROM=$(realpath "$2"); shift 2 ;;
    *) usage ;;
  esac
done
[ -f "$SCRIPT" ] && [ -f "$PC/machine.ini" ] || usage
[ -z "$FROM" ] || { [ -d "$FROM/rehearsal" ] && [ -d "$FROM/prefix" ]; } || { echo "two-worlds: --from $FROM is no kept run" >&2; exit 2; }

# A value of the PC's machine.ini: ini_value SECTION KEY DEFAULT
ini_value() {
  awk -v s="[$1]" -v k="$2" -v d="$3" '
    { sub(/\r$/, ""); sub(/[ \t]+;.*$/, "") }
    /^\[/ { in_s = ($0 == s); next }
    in_s && index($0, k "=") == 1 { v = substr($0, length(k) + 2); found = 1 }
    END { print found ? v : d }' "$PC/machine.ini"
}
PC_USER=$(ini_value Windows UserName Administrator)
# Wine takes the logged-on user from the host's USER: the prefix is made, and the setup runs,
# as the PC's user (the engine's installers want "Administrator" on Vista and later).
export USER=$PC_USER LOGNAME=$PC_USER
# Wine here runs 64-bit prefixes only: a 32-bit PC's registry and its missing 64-bit box cannot be
# set up, so its roads are rehearsal-only.
if [ "$(ini_value Windows Architecture x86)" != amd64 ]; then
  echo "two-worlds: $PC is a 32-bit PC; the Wine prefix is 64-bit: its roads are rehearsal-only" >&2
  exit 2
fi
SETUP_PATH=$(ini_value Setup Path '')

# shellcheck source=../tests/wine/lib.sh
source "$ROOT/tests/wine/lib.sh"
B64=$ROOT/build-win-x86_64
BUILD=$ROOT/build
t0=$(now)

# ---- what is missing ------------------------------------------------------------------------
mkdir -p "$BUILD"
{
  bash "$ROOT/scripts/install-linux-deps.sh"
  wine_install_packages
  wine_locales
} >&2 || { echo "two-worlds: packages could not be installed" >&2; exit 2; }
bash "$ROOT/scripts/build-linux.sh" "$BUILD" martsetup-rehearse martsetup-serve martsetup-two-worlds sql-front update-server >"$BUILD/two-worlds-build.log" 2>&1 ||
  { echo "two-worlds: the Linux build failed (see build/two-worlds-build.log)" >&2; exit 2; }
for f in MartSetup.exe technician.exe vendor_standin.exe vendor_control.dll; do
  if [ ! -e "$B64/$f" ]; then
    bash "$ROOT/scripts/build-windows.sh" x86_64 >"$BUILD/two-worlds-build-win.log" 2>&1 ||
      { echo "two-worlds: the x86_64 build failed (see build/two-worlds-build-win.log)" >&2; exit 2; }
    break
  fi
done
[ -e "$BUILD/test-certs/ca.pem" ] || bash "$ROOT/scripts/make-test-certs.sh" "$BUILD/test-certs" >/dev/null
log "tools ready: $(since "$t0") s"

# A real Windows 7za.exe, as the Wine suite has it (tests/wine/fetch_tests.sh).
SEVENZIP_NPM=$ROOT/build-wine-npm
sevenzip=$SEVENZIP_NPM/node_modules/7zip-bin/win/x64/7za.exe
if [ ! -f "$sevenzip" ]; then
  command -v npm >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq npm >/dev/null; }
  mkdir -p "$SEVENZIP_NPM"
  npm install --prefix "$SEVENZIP_NPM" --no-audit --no-fund --silent 7zip-bin@5 >"$BUILD/two-worlds-npm.log" 2>&1
fi
[ -f "$sevenzip" ] || { log "no real 7za.exe (see build/two-worlds-npm.log): the extractor stays a text under Wine"; sevenzip=; }

# The program under test is the x86_64 build, in both worlds: the tree announces its version
# (SetupVersion.ini), and the rehearsal's PC has it as its [Setup] FileVersion, so that neither
# world meets the newer-setup box that the example PC's own version would not.
BUILD_VERSION=$(sed -n 's/^MARTSETUP_VERSION:STRING=//p' "$B64/CMakeCache.txt")
IFS=. read -r v1 v2 v3 v4 <<<"$BUILD_VERSION"
# The --wine tree, made again when the example server, the stand-ins, the extractor, the build's
# version or the tree maker changed.
TREE=$BUILD/update-server-wine
inputs=$( {
  echo "$BUILD_VERSION"
  (cd "$ROOT/examples/update-server" && find . -type f -printf '%p %s %T@\n' | LC_ALL=C sort)
  sha256sum "$B64/vendor_standin.exe" "$B64/vendor_control.dll" "$ROOT/scripts/make-update-server.sh" ${sevenzip:+"$sevenzip"} | cut -d' ' -f1
} | sha256sum | cut -d' ' -f1)
if [ ! -d "$TREE" ] || [ "$(cat "$TREE.inputs" 2>/dev/null)" != "$inputs" ]; then
  t=$(now)
  rm -f "$TREE.inputs"
  HOME=$BUILD/two-worlds-home WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d" SEVENZIP_EXE=$sevenzip \
    bash "$ROOT/scripts/make-update-server.sh" --wine "$B64/vendor_standin.exe" "$B64/vendor_control.dll" \
    "$BUILD/test-certs/ca.pem" "$BUILD/test-certs/ca.key" "$ROOT/examples/update-server" "$TREE" 2>"$BUILD/two-worlds-tree.log" ||
    { echo "two-worlds: the --wine tree could not be made (see build/two-worlds-tree.log)" >&2; exit 2; }
  printf '%04d.%02d.%02d.%d\r\n' "$v1" "$v2" "$v3" "$v4" >"$TREE/FTP/Update/Common/Setup/SetupVersion.ini"
  touch -r "$ROOT/examples/update-server/FTP/Update/Common/Setup/SetupVersion.ini" "$TREE/FTP/Update/Common/Setup/SetupVersion.ini"
  echo "$inputs" >"$TREE.inputs"
  log "--wine tree made in $(since "$t") s"
fi

# ---- the run's folder -----------------------------------------------------------------------
if [ -n "$KEEP" ]; then
  WORK=$KEEP
  rm -rf "$WORK"
  mkdir -p "$WORK"
else
  WORK=$(mktemp -d /tmp/two-worlds.XXXXXX)
fi
PREFIX=$WORK/prefix
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null
  sql_front_stop
  stop_prefix "$PREFIX"
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "$KEEP" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# The database engine under Wine: an engine's stand-in installer leaves its state in the prefix,
# and while its service runs, build/sql-front answers for it (start_sql_front of
# tests/wine/lib.sh) on the port the service read: the setup's SQLPort, 4171 unless
# SQL_FRONT_PORTS names others. Windows logins go through a realm of the prefix's account,
# the SQL client through the driver "SQL Server" (FreeTDS, TDS 7.4).
sql_front_start() {
  register_sql_server_driver "$WORK/odbc" || { echo "two-worlds: the driver \"SQL Server\" could not be registered" >&2; exit 2; }
  export ODBCSYSINI=$WORK/odbc TDSVER=7.4
  # shellcheck disable=SC2086 # the ports, one word each
  start_sql_front "$PREFIX" "$WORK/sql" "$BUILD/sql-front" ${SQL_FRONT_PORTS:-4171} ||
    { echo "two-worlds: the engine's front could not be started (see $WORK/sql)" >&2; exit 2; }
}
sql_front_stop() {
  [ -n "${SQL_FRONT_PID:-}" ] || return 0
  stop_sql_front
}

# ---- the rehearsal --------------------------------------------------------------------------
t=$(now)
args=()
[ -n "$ARGS" ] && read -r -a args <<<"$ARGS"
machine=$FROM/rehearsal
if [ -z "$FROM" ]; then  # the example PC with the build as its setup program, and the host's clock
  machine=$WORK/pc
  rm -rf "$machine" && cp -a "$PC" "$machine"
  # The PC's clock and time zone are the host's, as the prefix's are: the setup compares a
  # downloaded file's time with the server's (the tree's times are its checkout's, after the
  # example PC's date).
  awk -v v="$BUILD_VERSION" -v now="$(date '+%Y-%m-%d %H:%M:%S')" -v zone="$(date '+%:z')" '
    { line = $0; sub(/\r$/, "", line) }
    /^\[/ { in_w = (line == "[Windows]") }
    in_w && line ~ /^TimeZone=/ { next }
    in_w && line ~ /^Date=/ { print "Date=" now; print "TimeZone=" zone; next }
    /^\[/ { if (in_s && !done) { print "FileVersion=" v; done = 1 } in_s = (line == "[Setup]") }
    in_s && line ~ /^FileVersion=/ { if (!done) print "FileVersion=" v; done = 1; next }
    { print }
    END { if (!done) { if (!in_s) print "[Setup]"; print "FileVersion=" v } }' "$PC/machine.ini" >"$machine/machine.ini"
fi
"$BUILD/martsetup-rehearse" --machine "$machine" --script "$SCRIPT" --update-server "$TREE" \
  --out "$WORK/rehearsal.new" --json "$WORK/rehearsal.jsonl" ${args[@]+-- "${args[@]}"} >"$WORK/rehearsal.txt" 2>&1
REHEARSAL_EXIT=$?
rm -rf "$WORK/rehearsal" && mv "$WORK/rehearsal.new" "$WORK/rehearsal"
log "rehearsal: exit $REHEARSAL_EXIT, $(since "$t") s"

# ---- the prefix, set up like the PC ---------------------------------------------------------
t=$(now)
wine_env "$WORK/home"
start_xvfb || exit 2
DRIVE_D=$WORK/drive_d
if [ -n "$FROM" ]; then
  cp -a "$FROM/prefix" "$PREFIX"
  for link in "$PREFIX"/dosdevices/?:; do  # the kept run's drives, as folders of this run
    letter=$(basename "$link" :)
    [ "$letter" = c ] || [ "$letter" = z ] && continue
    rm -rf "$WORK/drive_$letter"
    [ -d "$FROM/drive_$letter" ] && cp -a "$FROM/drive_$letter" "$WORK/drive_$letter"
    ln -sfn "$WORK/drive_$letter" "$link"
  done
else
  make_base_prefix "$PREFIX"
  # The PC's registry, as its registry.reg holds it (the setup reads its facts, the earlier
  # installation's keys in the 32-bit view, the runtime components' keys).
  if [ -f "$PC/registry.reg" ]; then
    sed 's/\r$//' "$PC/registry.reg" | { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } >"$PREFIX/drive_c/pc-registry.reg"
    in_prefix "$PREFIX" ko_KR.UTF-8 regedit /s 'C:\pc-registry.reg' >/dev/null 2>&1
    rm -f "$PREFIX/drive_c/pc-registry.reg"
  fi
  # The PC's files that Wine does not have (its markers, its users' folders); Wine's own system
  # files stay. Windows' folder is C:\windows in a prefix.
  if [ -d "$PC/drive_c" ]; then
    (cd "$PC/drive_c" && find . -type f -print0) | while IFS= read -r -d '' f; do
      rel=${f#./}
      case ${rel,,} in windows/system32/*|windows/syswow64/*) continue ;; esac
      [[ ${rel,,} == windows/* ]] && rel=windows/${rel#*/}
      [[ ${rel,,} == users/* ]] && rel=users/${rel#*/}
      [ -e "$PREFIX/drive_c/$rel" ] && continue
      mkdir -p "$(dirname "$PREFIX/drive_c/$rel")"
      cp -p "$PC/drive_c/$f" "$PREFIX/drive_c/$rel"
    done
  fi
  # The PC's other drives ([Drives]): a fixed one is a folder mapped to its letter, with the
  # PC's drive_<letter>; a CD-ROM or removable drive is one too when the PC has that folder (the
  # disc or stick is in), else a drive of that type with nothing in it (not ready).
  awk '{ sub(/\r$/, ""); sub(/[ \t]+;.*$/, "") } /^\[/ { in_s = ($0 == "[Drives]"); next }
       in_s && /^[A-Za-z]=/ { print tolower(substr($0, 1, 1)), substr($0, 3) }' "$PC/machine.ini" |
    while read -r letter type; do
      [ "$letter" = c ] && continue
      folder=$WORK/drive_$letter
      if [ "$type" = fixed ] || [ -d "$PC/drive_$letter" ]; then
        mkdir -p "$folder"
        [ -d "$PC/drive_$letter" ] && cp -a "$PC/drive_$letter/." "$folder/"
      fi
      ln -sfn "$folder" "$PREFIX/dosdevices/$letter:"  # a missing folder: no disc
      case $type in
        cdrom) wine_type=cdrom ;;
        removable) wine_type=floppy ;;
        *) wine_type=hd ;;
      esac
      in_prefix "$PREFIX" ko_KR.UTF-8 reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "$wine_type" /f >/dev/null 2>&1
    done
fi
# The setup program where the PC has it ([Setup] Path), else in C:\martsetup-test.
setup_win=${SETUP_PATH:-'C:\martsetup-test\MartSetup.exe'}
setup_rel=$(sed 's/^[Cc]:\\//; s/\\/\//g' <<<"$setup_win")
[[ ${setup_rel,,} == users/* ]] && setup_rel=users/${setup_rel#*/}
mkdir -p "$(dirname "$PREFIX/drive_c/$setup_rel")" "$PREFIX/drive_c/martsetup-test"
cp "$B64/MartSetup.exe" "$PREFIX/drive_c/$setup_rel"
cp "$B64/technician.exe" "$PREFIX/drive_c/martsetup-test/"
cp "$SCRIPT" "$PREFIX/drive_c/martsetup-test/script.txt"
# Logs of earlier runs (a kept prefix) are not this run's.
find "$PREFIX/drive_c/users" -path '*/Temp/MartSetup_*.log' -delete 2>/dev/null
log "prefix ready: $(since "$t") s"

# ---- the real program under Wine ------------------------------------------------------------
t=$(now)
rm -f "$WORK/port"
"$BUILD/martsetup-serve" "$TREE" --port-file "$WORK/port" --log "$WORK/serve.log" >/dev/null 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
[ -s "$WORK/port" ] || { echo "two-worlds: the update server did not start" >&2; exit 2; }
PORT=$(cat "$WORK/port")
sql_front_start
wine_args="/UpdateServerAddress=http://127.0.0.1:$PORT${ARGS:+ $ARGS}"
timeout 300 env WINEPREFIX="$PREFIX" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 "$WINE" 'C:\martsetup-test\technician.exe' \
  --program "$setup_win" --script 'C:\martsetup-test\script.txt' --out 'C:\martsetup-test\report.txt' \
  --timeout 240 --args "$wine_args" >"$WORK/wine.txt" 2>&1
TECHNICIAN_EXIT=$?
sql_front_stop
kill "$SERVER_PID" 2>/dev/null
wait "$SERVER_PID" 2>/dev/null
SERVER_PID=
cp "$PREFIX/drive_c/martsetup-test/report.txt" "$WORK/report.txt" 2>/dev/null || : >"$WORK/report.txt"
WINE_EXIT=$(awk -F'\t' '$1 == "exit" { print $2 }' "$WORK/report.txt")
mapfile -t logs < <(find "$PREFIX/drive_c/users" -path '*/Temp/MartSetup_*.log' 2>/dev/null)
if [ "${#logs[@]}" != 1 ]; then
  echo "two-worlds: expected one MartSetup log in the prefix's %TEMP%, found ${#logs[@]} (technician: exit $TECHNICIAN_EXIT)" >&2
  sed 's/^/    /' "$WORK/report.txt" >&2
  exit 2
fi
cp "${logs[0]}" "$WORK/wine.log"
log "Wine run: technician exit $TECHNICIAN_EXIT, MartSetup.exe exit ${WINE_EXIT:-none}, $(since "$t") s"

# ---- the end states -------------------------------------------------------------------------
# The keys the setup owns, as the setup names them; it keeps them in the 32-bit view, which the
# 64-bit prefix has under Wow6432Node. Exported from the prefix (UTF-16LE regedit files, joined
# as UTF-8).
OWNED_KEYS=('HKEY_LOCAL_MACHINE\SOFTWARE\CorvelPOS' 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\CorvelMart')
{
  printf 'Windows Registry Editor Version 5.00\n\n'
  for k in "${OWNED_KEYS[@]}"; do
    k=${k/\\SOFTWARE\\/\\SOFTWARE\\Wow6432Node\\}
    rm -f "$PREFIX/drive_c/owned.reg"
    (cd /tmp && in_prefix "$PREFIX" ko_KR.UTF-8 reg export "$k" 'C:\owned.reg' /y >/dev/null 2>&1)
    [ -f "$PREFIX/drive_c/owned.reg" ] && iconv -f UTF-16LE -t UTF-8 "$PREFIX/drive_c/owned.reg" | sed '1d; s/\r$//'
  done
} >"$WORK/wine-owned.reg"
rm -f "$PREFIX/drive_c/owned.reg"
wait_prefix "$PREFIX"

# The installation folder: where the rehearsal's setup recorded it (the last "path" it set
# under its key), as a folder of each world.
install_win=$(jq -r 'select(.type == "registry" and .op == "set" and .name == "path" and (.key | test("CorvelPOS"; "i"))) | .value' \
  "$WORK/rehearsal.jsonl" | tail -1)
[ -n "$install_win" ] || install_win=$(jq -r 'select(.type == "fact" and .name == "installation-folder") | .value' "$WORK/rehearsal.jsonl" | tail -1)
# A run that installs nothing (/uninstall) looks at the folder of the run it started from.
[ -n "$install_win" ] || [ -z "$FROM" ] || install_win=$(cat "$FROM/install-folder.txt" 2>/dev/null)
printf '%s\n' "$install_win" >"$WORK/install-folder.txt"
host_folder() {  # host_folder DRIVE_ROOT_OF_C DRIVE_ROOT_OF_D WINDOWS_PATH
  local letter=${3:0:1} rest
  rest=$(sed 's/^[A-Za-z]:\\//; s/\\$//; s/\\/\//g' <<<"$3")
  case ${letter^^} in
    C) echo "$1/$rest" ;;
    D) echo "$2/$rest" ;;
  esac
}
files=()
if [ -n "$install_win" ]; then
  files=(--rehearsal-files "$(host_folder "$WORK/rehearsal/drive_c" "$WORK/rehearsal/drive_d" "$install_win")"
    --wine-files "$(host_folder "$PREFIX/drive_c" "$DRIVE_D" "$install_win")")
fi

# ---- the comparison -------------------------------------------------------------------------
# Each world's folders that the mapping table names (the journal names the others).
# The temporary folder: where each world's source folder (7ZipSfx.nnn) was made.
temp_of() { "$BUILD/martsetup-two-worlds" --print-fact source-folder "$@" 2>/dev/null | sed 's/\\7ZipSfx\.[0-9]*\\$//'; }
r_temp=$(temp_of --rehearsal "$WORK/rehearsal.jsonl")
w_temp=$(temp_of --wine "$WORK/wine.log")
r_windows=$(ini_value Folders Windows 'C:\Windows')
keys=()
for k in "${OWNED_KEYS[@]}"; do keys+=(--reg-key "$k"); done
"$BUILD/martsetup-two-worlds" --rehearsal "$WORK/rehearsal.jsonl" --wine "$WORK/wine.log" \
  --rehearsal-fact "temp=$r_temp" --wine-fact "temp=$w_temp" \
  --rehearsal-fact "profile=C:\\Users\\$PC_USER" --wine-fact "profile=C:\\users\\$PC_USER" \
  --rehearsal-fact 'public=C:\Users\Public' --wine-fact 'public=C:\users\Public' \
  --rehearsal-fact "windows=$r_windows" --wine-fact 'windows=C:\windows' \
  --rehearsal-exit "$REHEARSAL_EXIT" --wine-exit "${WINE_EXIT:-none}" --wine-screen "$WORK/report.txt" \
  "${files[@]}" \
  --rehearsal-reg "$WORK/rehearsal/registry.reg" --wine-reg "$WORK/wine-owned.reg" "${keys[@]}" \
  | tee "$WORK/comparison.txt"
status=${PIPESTATUS[0]}
log "two worlds: $(since "$t0") s in all${KEEP:+; kept in $KEEP}"
exit "$status"
