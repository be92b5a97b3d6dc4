# Shared pieces of the Wine test run: packages, locales, one Xvfb, prefixes.
# Sourced by scripts/test-wine.sh. Every wine command of a run uses the same DISPLAY, a
# scratch HOME and no menu builder, so nothing reaches the host's desktop or home.

WINE_PACKAGES=(wine64 fonts-wine xvfb x11-utils imagemagick locales fonts-nanum osslsigncode openssl jq
  unixodbc tdsodbc g++)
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
