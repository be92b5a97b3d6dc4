#!/usr/bin/env bash
# Regenerates docs/main-window.png: runs the x86_64 MartSetup.exe in a fresh Korean 64-bit Wine
# prefix under Xvfb, answers the 64-bit information box, waits until the window is shown with its
# captions and lists filled, grabs it with ImageMagick and crops it to the window.
#
#   scripts/screenshot.sh [--exe PATH] [--out PNG]
#   scripts/screenshot.sh --dialog [--exe PATH] [--out PNG]
#
# Without --exe it uses build-win-x86_64/MartSetup.exe, building it when it is missing.
# --dialog regenerates docs/db-config-dialog.png instead: the database server dialog over the main
# window, shown by build-win-x86_64/db_dialog_test.exe ("show" mode), which names the rectangle.
# Installs what it needs (Debian 12, as root) when it is missing.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
EXE=$ROOT/build-win-x86_64/MartSetup.exe
OUT=$ROOT/docs/main-window.png
DIALOG=0
while (($#)); do
  case $1 in
    --dialog)
      DIALOG=1
      [ "$EXE" = "$ROOT/build-win-x86_64/MartSetup.exe" ] && EXE=$ROOT/build-win-x86_64/db_dialog_test.exe
      [ "$OUT" = "$ROOT/docs/main-window.png" ] && OUT=$ROOT/docs/db-config-dialog.png
      shift ;;
    --exe) EXE=$(realpath "$2"); shift 2 ;;
    --out) OUT=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: $0 [--dialog] [--exe PATH] [--out PNG]" >&2; exit 2 ;;
  esac
done

# shellcheck source=../tests/wine/lib.sh
source "$ROOT/tests/wine/lib.sh"
WINE_PACKAGES+=(fonts-liberation g++-mingw-w64-x86-64-win32)
log() { printf 'screenshot: %s\n' "$*" >&2; }

# The test prefix, plus what a screenshot needs without a window manager: Wine draws the frame
# and places the window itself, Arial has a face, and the caption buttons have their glyphs.
make_prefix() {
  make_base_prefix "$WINEPREFIX"
  local reg=$WINEPREFIX/drive_c/screenshot.reg
  {
    printf '\xff\xfe'
    iconv -f UTF-8 -t UTF-16LE <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
REG
  } >"$reg"
  "$WINE" regedit /s 'C:\screenshot.reg' >/dev/null 2>&1
  rm -f "$reg"
  [ -f /usr/share/wine/fonts/marlett.ttf ] && cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  "$WINESERVER" -w
}

cleanup() {
  [ -n "${WINEPREFIX:-}" ] && "$WINESERVER" -k >/dev/null 2>&1 || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${WORK:-}" ] && rm -rf "$WORK"
}

wine_install_packages
wine_locales
if [ ! -f "$EXE" ]; then
  log "building MartSetup.exe"
  "$ROOT/scripts/build-windows.sh" x86_64 >&2
fi
[ -f "$EXE" ] || { log "no MartSetup.exe at $EXE"; exit 1; }

WORK=$(mktemp -d /tmp/martsetup-shot.XXXXXX)
trap cleanup EXIT
wine_env "$WORK/home"
export WINEPREFIX=$WORK/prefix LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
start_xvfb
log "making the prefix"
make_prefix

if ((DIALOG)); then
  rect=$WORK/dialog-rect.txt
  cp "$EXE" "$WORK/db_dialog_test.exe"
  log "starting db_dialog_test.exe show"
  (cd "$WORK" && "$WINE" db_dialog_test.exe show "Z:${rect//\//\\}" 20 >"$WORK/dialog.out" 2>&1) &
  SHOW_PID=$!
  for _ in $(seq 300); do [ -s "$rect" ] && break; sleep 0.1; done
  read -r x y w h <"$rect" 2>/dev/null || { log "the dialog did not appear"; exit 1; }
  sleep 1
  mkdir -p "$(dirname "$OUT")"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$OUT"
  wait "$SHOW_PID" || true
  "$WINESERVER" -w
  log "saved $OUT ($(identify -format '%wx%h' "$OUT"))"
  exit 0
fi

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
