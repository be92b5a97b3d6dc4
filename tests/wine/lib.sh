# Shared pieces of the Wine test run: packages, locales, one Xvfb, prefixes.
# Sourced by scripts/test-wine.sh. Every wine command of a run uses the same DISPLAY, a
# scratch HOME and no menu builder, so nothing reaches the host's desktop or home.

WINE_PACKAGES=(wine64 fonts-wine xvfb x11-utils imagemagick locales fonts-nanum osslsigncode openssl jq
  unixodbc tdsodbc g++ krb5-kdc krb5-admin-server krb5-user libkrb5-dev)
WINE=/usr/lib/wine/wine64        # the 64-bit loader: this kernel runs no 32-bit programs
WINESERVER=/usr/lib/wine/wineserver

log() { printf '%s\n' "$*" >&2; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# Installs what is missing (quick when everything is there).
wine_install_packages() {
  local missing=()
  for p in "${WINE_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    log "installing: ${missing[*]}"
    # With their recommended packages: Wine's own fonts, GnuTLS and the X extensions it draws with.
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# Korean and English UTF-8 locales: Wine takes the system language and ANSI code page from them.
wine_locales() {
  local want=() have
  have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z')
  grep -qx 'ko_kr.utf8' <<<"$have" || want+=(ko_KR.UTF-8)
  grep -qx 'en_us.utf8' <<<"$have" || want+=(en_US.UTF-8)
  ((${#want[@]})) || return 0
  for l in "${want[@]}"; do
    sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" >>/etc/locale.gen
  done
  locale-gen >/dev/null
}

# One Xvfb for the whole run. Sets DISPLAY and XVFB_PID.
start_xvfb() {
  local n=90
  while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
  Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=:$n
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  log "Xvfb did not start"
  return 1
}

# Environment of every wine command: scratch home, no menu entries, no Mono/Gecko prompts.
wine_env() {
  export HOME="$1"
  mkdir -p "$HOME"
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  export WINEDEBUG=-all
  export WINEARCH=win64
}

# Runs a wine command in a prefix with a locale: in_prefix PREFIX LOCALE PROGRAM ARGS...
in_prefix() {
  local prefix=$1 loc=$2
  shift 2
  WINEPREFIX="$prefix" LANG="$loc" LC_ALL="$loc" "$WINE" "$@"
}

stop_prefix() { WINEPREFIX="$1" "$WINESERVER" -k >/dev/null 2>&1 || true; }
wait_prefix() { WINEPREFIX="$1" "$WINESERVER" -w >/dev/null 2>&1 || true; }

# Windows 7 SP1 workstation, Korean fonts mapped, real per-user folders instead of links into
# $HOME. The version is chosen by the NT version values, not by HKCU\Software\Wine "Version":
# Wine 8.0 reports "win7" as a server (product type 3) and "win2008r2" as a workstation.
make_base_prefix() {
  local prefix=$1 reg
  rm -rf "$prefix"
  in_prefix "$prefix" ko_KR.UTF-8 wineboot -i >/dev/null 2>&1
  wait_prefix "$prefix"
  reg=$(mktemp --suffix=.reg)
  {
    printf '\xff\xfe'
    iconv -f UTF-8 -t UTF-16LE <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion]
"CurrentVersion"="6.1"
"CurrentBuildNumber"="7601"
"CSDVersion"="Service Pack 1"

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\ProductOptions]
"ProductType"="WinNT"

; Windows 7 has .NET Framework 3.5 and PowerShell, and its RunOnce keys, in both registry views.
[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\NET Framework Setup\NDP\v2.0.50727]
"Install"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\NET Framework Setup\NDP\v3.5]
"Install"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\PowerShell\1]
"Install"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\RunOnce]

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\RunOnce]

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"돋움"="NanumGothic"
"Dotum"="NanumGothic"
"굴림"="NanumGothic"
"Gulim"="NanumGothic"
"돋움체"="NanumGothicCoding"
"굴림체"="NanumGothicCoding"
"맑은 고딕"="NanumGothic"
"Malgun Gothic"="NanumGothic"
REG
  } >"$reg"
  cp "$reg" "$prefix/drive_c/prefix-settings.reg"
  in_prefix "$prefix" ko_KR.UTF-8 regedit /s 'C:\prefix-settings.reg' >/dev/null 2>&1
  rm -f "$reg" "$prefix/drive_c/prefix-settings.reg"
  local dotnet=$prefix/drive_c/windows/Microsoft.NET/Framework
  mkdir -p "$dotnet/v3.5" "$dotnet/v2.0.50727"
  [ -e "$dotnet/v3.5/Microsoft.Build.Tasks.v3.5.dll" ] || : >"$dotnet/v3.5/Microsoft.Build.Tasks.v3.5.dll"
  [ -e "$dotnet/v2.0.50727/mscorlib.dll" ] || : >"$dotnet/v2.0.50727/mscorlib.dll"
  local user_dir
  for user_dir in "$prefix"/drive_c/users/*/; do
    for link in "$user_dir"*; do
      if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
    done
  done
  wait_prefix "$prefix"
}

# The driver "SQL Server" for Wine's odbc32, which hands ODBC calls to the host's unixODBC:
# FreeTDS registered under that name in DIR/odbcinst.ini. Wine commands find it through
# ODBCSYSINI=DIR; TDSVER=7.4 keeps FreeTDS on SQL Server's protocol (without it, a server that
# does not answer makes FreeTDS retry with Sybase's 5.0, whose clean-up never ends).
register_sql_server_driver() {
  local dir=$1 driver
  driver=$(dpkg -L tdsodbc 2>/dev/null | grep '/libtdsodbc\.so$' | head -1)
  [ -n "$driver" ] || { log "FreeTDS's libtdsodbc.so is not installed"; return 1; }
  mkdir -p "$dir"
  printf '[SQL Server]\nDescription=FreeTDS\nDriver=%s\n' "$driver" >"$dir/odbcinst.ini"
  : >"$dir/odbc.ini"
}

# A throwaway Kerberos realm for Windows logins. FreeTDS, which Wine's odbc32 reaches through
# unixODBC, asks GSSAPI for a ticket to MSSQLSvc/HOST:PORT: HOST as the connection string gives
# it (a name with a dot in it is not resolved), PORT the one it connects to.
#   start_kerberos DIR HOST PORT [PORT...]
# Makes the realm MART.TEST in DIR with its own krb5.conf and kdc.conf (nothing in /etc is read
# or changed), starts its KDC on a free loopback port, adds the client principal clerk with a
# keytab (DIR/client.keytab) and a ticket cache obtained from it, and a service principal
# MSSQLSvc/HOST:PORT for each port, their keys in DIR/service.keytab. Exports KRB5_CONFIG and
# KRB5CCNAME (for the client: Wine passes the environment on to FreeTDS in the Wine process),
# KRB5_KDC_PROFILE, and KRB_REALM, KRB_CLIENT, KRB_SERVICE (the first), KRB_SERVICE_KEYTAB (for
# the TDS test server's --keytab) and KDC_PID. Host names are taken as written: no DNS
# canonicalisation, no reverse lookup. stop_kerberos ends the KDC and unsets the client's
# variables.
KRB_REALM=MART.TEST
start_kerberos() {
  local dir=$1 host=$2 kdc_port try port _
  local ports=("${@:3}")
  mkdir -p "$dir" && dir=$(cd "$dir" && pwd) || return 1
  export KRB5_CONFIG=$dir/krb5.conf KRB5_KDC_PROFILE=$dir/kdc.conf KRB5CCNAME=FILE:$dir/ccache
  KRB_CLIENT=clerk@$KRB_REALM
  KRB_SERVICE=MSSQLSvc/$host:${ports[0]}@$KRB_REALM
  KRB_SERVICE_KEYTAB=$dir/service.keytab
  for try in 1 2 3 4 5; do
    kdc_port=$(kerberos_free_port) || return 1
    printf '%s\n' "[libdefaults]" "  default_realm = $KRB_REALM" "  dns_canonicalize_hostname = false" "  rdns = false" \
      "  dns_lookup_kdc = false" "  dns_lookup_realm = false" "  udp_preference_limit = 1" \
      "[realms]" "  $KRB_REALM = {" "    kdc = 127.0.0.1:$kdc_port" "  }" >"$KRB5_CONFIG"
    printf '%s\n' "[kdcdefaults]" "  kdc_listen = 127.0.0.1:$kdc_port" "  kdc_tcp_listen = 127.0.0.1:$kdc_port" \
      "[realms]" "  $KRB_REALM = {" "    database_name = $dir/principal" "    key_stash_file = $dir/stash" \
      "    acl_file = $dir/kadm5.acl" "  }" "[logging]" "  kdc = FILE:$dir/kdc.log" >"$KRB5_KDC_PROFILE"
    : >"$dir/kadm5.acl"
    if [ ! -e "$dir/principal" ]; then
      ( set -e
        kdb5_util create -s -r "$KRB_REALM" -P "mart-test-$RANDOM$RANDOM"
        kadmin.local -r "$KRB_REALM" -q "addprinc -randkey $KRB_CLIENT"
        kadmin.local -r "$KRB_REALM" -q "ktadd -k $dir/client.keytab $KRB_CLIENT"
        for port in "${ports[@]}"; do
          kadmin.local -r "$KRB_REALM" -q "addprinc -randkey MSSQLSvc/$host:$port@$KRB_REALM"
          kadmin.local -r "$KRB_REALM" -q "ktadd -k $KRB_SERVICE_KEYTAB MSSQLSvc/$host:$port@$KRB_REALM"
        done ) >"$dir/setup.log" 2>&1 || { log "the realm could not be made (see $dir/setup.log)"; return 1; }
    fi
    krb5kdc -n -r "$KRB_REALM" >>"$dir/kdc.log" 2>&1 &
    KDC_PID=$!
    for _ in $(seq 50); do
      kill -0 "$KDC_PID" 2>/dev/null || break
      if kinit -k -t "$dir/client.keytab" "$KRB_CLIENT" >>"$dir/setup.log" 2>&1; then
        export KRB_REALM KRB_CLIENT KRB_SERVICE KRB_SERVICE_KEYTAB KDC_PID
        return 0
      fi
      sleep 0.1
    done
    kill "$KDC_PID" 2>/dev/null
    wait "$KDC_PID" 2>/dev/null
    KDC_PID=
    log "the KDC did not answer on port $kdc_port (try $try; see $dir/kdc.log)"
  done
  return 1
}

stop_kerberos() {
  if [ -n "${KDC_PID:-}" ]; then
    kill "$KDC_PID" 2>/dev/null
    wait "$KDC_PID" 2>/dev/null
  fi
  KDC_PID=
  unset KRB5_CONFIG KRB5CCNAME KRB5_KDC_PROFILE
}

# The SQL Server engine that a stand-in installs in PREFIX, answered for from the host by
# FRONT (build/sql-front) while the engine's service runs: a realm for the Windows logins of the
# account the setup runs under in the prefix (COMPUTER\user as Wine gives them), with service
# keys for the engine's ports (FreeTDS asks for MSSQLSvc/COMPUTER:PORT), and the front, its log
# in DIR/sql-front.log. The computer's name must be found by the host (its hosts file). Exports SQL_FRONT_PID; the realm's variables reach the Wine processes
# started afterwards.
#   start_sql_front PREFIX DIR FRONT PORT...
start_sql_front() {
  local prefix=$1 dir=$2 front=$3 account computer address listen=() _
  shift 3
  # A copied prefix's first program may find Wine still bringing the prefix up: asked again.
  for _ in 1 2 3 4 5; do
    account=$(cd /tmp && WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE" cmd /c 'echo %COMPUTERNAME%\%USERNAME%' 2>/dev/null | tr -d '\r')
    [[ $account == ?*\\?* ]] && break
    wait_prefix "$prefix"
    sleep 1
  done
  [[ $account == ?*\\?* ]] || { log "the prefix's account could not be read ('$account')"; return 1; }
  computer=${account%%\\*}
  # A Windows login connects to the computer by its name: the front listens where the host finds
  # that name too (a container's own address, when its name is not a loopback one).
  address=$(getent ahostsv4 "$computer" | awk 'NR == 1 { print $1 }')
  [ -n "$address" ] || { log "the host does not find the prefix's computer name $computer: a Windows login cannot reach the engine"; return 1; }
  [[ $address == 127.* ]] || listen=(--listen "$address")
  start_kerberos "$dir/realm" "$computer" "$@" || return 1
  "$front" --prefix "$prefix" --account "$account" --keytab "$KRB_SERVICE_KEYTAB" "${listen[@]}" --log "$dir/sql-front.log" 2>/dev/null &
  SQL_FRONT_PID=$!
  export SQL_FRONT_PID
}

stop_sql_front() {
  if [ -n "${SQL_FRONT_PID:-}" ]; then
    kill "$SQL_FRONT_PID" 2>/dev/null
    wait "$SQL_FRONT_PID" 2>/dev/null
  fi
  SQL_FRONT_PID=
  stop_kerberos
}

# A loopback port with nothing on it, TCP or UDP (a taken one only costs start_kerberos a try).
kerberos_free_port() {
  local p used _
  used=$(ss -Htuan 2>/dev/null | awk '{ n = split($5, a, ":"); print a[n] }')
  for _ in $(seq 100); do
    p=$((20000 + RANDOM % 30000))
    grep -qx "$p" <<<"$used" || { echo "$p"; return 0; }
  done
  return 1
}
