#!/usr/bin/env bash
# Regenerates docs/main-window.png: runs the x86_64 MartSetup.exe in a fresh Korean 64-bit Wine
# prefix under Xvfb, answers the 64-bit information box, waits until the window is shown with its
# captions and lists filled, grabs it with ImageMagick and crops it to the window.
#
#   scripts/screenshot.sh [--exe PATH] [--out PNG]
#
# Without --exe it uses build-win-x86_64/MartSetup.exe, building it when it is missing.
# Installs what it needs (Debian 12, as root) when it is missing.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
EXE=$ROOT/build-win-x86_64/MartSetup.exe
OUT=$ROOT/docs/main-window.png
while (($#)); do
  case $1 in
    --exe) EXE=$(realpath "$2"); shift 2 ;;
    --out) OUT=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: $0 [--exe PATH] [--out PNG]" >&2; exit 2 ;;
  esac
done

WINE=/usr/lib/wine/wine64  # the 64-bit loader: this kernel runs no 32-bit programs
WINESERVER=/usr/lib/wine/wineserver
CAPTION="TOVI Tavelo Mart Setup"
log() { printf 'screenshot: %s\n' "$*" >&2; }

install_packages() {
  local want=(wine64 xvfb x11-utils imagemagick locales fonts-nanum fonts-liberation g++-mingw-w64-x86-64-win32) missing=()
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  log "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

korean_locale() {
  locale -a 2>/dev/null | grep -qix 'ko_kr.utf8' && return 0
  sed -i 's/^# *\(ko_KR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ko_KR.UTF-8 UTF-8' /etc/locale.gen || echo 'ko_KR.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
}

start_xvfb() {
  local n=80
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

# A 64-bit prefix of Windows 7 with Korean fonts mapped, no links into the host's home, and Wine
# drawing and placing windows itself (there is no window manager to do it).
make_prefix() {
  "$WINE" wineboot -i >/dev/null 2>&1
  "$WINESERVER" -w
  local reg=$WINEPREFIX/drive_c/screenshot.reg
  {
    printf '\xff\xfe'
    iconv -f UTF-8 -t UTF-16LE <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine]
"Version"="win7"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"돋움"="NanumGothic"
"Dotum"="NanumGothic"
"굴림"="NanumGothic"
"Gulim"="NanumGothic"
"Arial"="Liberation Sans"
REG
  } >"$reg"
  "$WINE" regedit /s 'C:\screenshot.reg' >/dev/null 2>&1
  rm -f "$reg"
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
  # The glyphs of the caption buttons.
  [ -f /usr/share/wine/fonts/marlett.ttf ] && cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  "$WINESERVER" -w
}

cleanup() {
  [ -n "${WINEPREFIX:-}" ] && "$WINESERVER" -k >/dev/null 2>&1 || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${WORK:-}" ] && rm -rf "$WORK"
}

install_packages
korean_locale
if [ ! -f "$EXE" ]; then
  log "building MartSetup.exe"
  "$ROOT/scripts/build-windows.sh" x86_64 >&2
fi
[ -f "$EXE" ] || { log "no MartSetup.exe at $EXE"; exit 1; }

WORK=$(mktemp -d /tmp/martsetup-shot.XXXXXX)
trap cleanup EXIT
export HOME=$WORK/home WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
mkdir -p "$HOME"
start_xvfb
log "making the prefix"
make_prefix

x86_64-w64-mingw32-g++-win32 -std=c++20 -O2 -municode -static -o "$WORK/window_probe.exe" "$ROOT/ui/win32/tools/window_probe.cpp"
cp "$EXE" "$WORK/MartSetup.exe"

log "starting MartSetup.exe"
(cd "$WORK" && "$WINE" MartSetup.exe >"$WORK/setup.out" 2>&1) &
SETUP_PID=$!
if ! report=$("$WINE" "$WORK/window_probe.exe" wait --timeout 90 | tr -d '\r'); then
  log "the window did not appear"
  exit 1
fi
printf '%s\n' "$report" | grep '^box' | sed 's/^/screenshot: answered /' >&2 || true
read -r x y w h < <(printf '%s\n' "$report" | awk -F'\t' '$1 == "window" { print $2 }')
log "window at $x,$y, ${w}x$h"
mkdir -p "$(dirname "$OUT")"
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$OUT"

"$WINE" "$WORK/window_probe.exe" close || true
wait "$SETUP_PID" || true
"$WINESERVER" -w
log "saved $OUT ($(identify -format '%wx%h' "$OUT"))"
