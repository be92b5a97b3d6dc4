#!/usr/bin/env bash
# Makes the served tree of an example update server from its source tree:
#   scripts/make-update-server.sh [--wine STANDIN CONTROL CERT KEY] SOURCE OUT
# Files are copied with their times (the server's Last-Modified); a folder whose name ends in
# ".7z" becomes a 7-Zip archive of that name, made by the host's 7-Zip from the folder's
# content, stamped with the time of the newest file in it. OUT is made anew.
#
# --wine: a tree for the real MartSetup.exe under Wine. Every vendor program of the tree (a
# simulated program's text, also inside the archive folders) becomes the vendor stand-in
# STANDIN (vendor_standin.exe) made from its text under Wine ($WINE, default the 64-bit loader,
# in a scratch prefix), and every control (.ocx, .dll) the control stand-in CONTROL
# (vendor_control.dll), keeping the text's time, and, when the text says signed=yes, signed
# with the test certificate CERT and its key KEY (PEM files). A text the stand-ins cannot
# perform on real Windows (a tool, an end request it ignores) stays a text, and is named on
# standard error; but with $SEVENZIP_EXE set (a real Windows 7za.exe), a text whose tool= is 7za
# becomes that program with the text attached (as a stand-in carries it), signed like the others.
set -euo pipefail
standin=
if [ "${1:-}" = --wine ]; then
  [ $# -eq 7 ] || { echo "usage: make-update-server.sh [--wine STANDIN CONTROL CERT KEY] SOURCE OUT" >&2; exit 2; }
  standin=$(realpath "$2") control=$(realpath "$3") cert=$(realpath "$4") key=$(realpath "$5")
  shift 5
  command -v osslsigncode >/dev/null || { echo "make-update-server: osslsigncode is missing" >&2; exit 1; }
  [ -z "${SEVENZIP_EXE:-}" ] || [ -f "$SEVENZIP_EXE" ] || { echo "make-update-server: SEVENZIP_EXE $SEVENZIP_EXE is no file" >&2; exit 1; }
fi
src=$(cd "$1" && pwd)
out=$2
command -v 7z >/dev/null || { echo "make-update-server: 7z is missing (install p7zip-full)" >&2; exit 1; }
if [ -n "$standin" ]; then
  stage=$(mktemp -d)
  prefix=$(mktemp -d)
  made_in=$(mktemp -d)
  trap 'WINEPREFIX=$prefix "${WINESERVER:-/usr/lib/wine/wineserver}" -k >/dev/null 2>&1 || true; rm -rf "$stage" "$prefix" "$made_in"' EXIT
  cp -a "$src/." "$stage/"
  wine=${WINE:-/usr/lib/wine/wine64}
  while IFS= read -r -d '' f; do
    [ "$(head -c 12 "$f")" = '#sim-program' ] || continue
    # The extractor is the real one when there is one.
    # It carries its text attached after its sections, as a stand-in does, so that the simulated
    # PC runs the same file by its text (platform/sim/sim_program_text.h).
    if [ -n "${SEVENZIP_EXE:-}" ] && grep -q '^tool=7za' "$f"; then
      n=$(stat -c %s "$f")
      { cat "$SEVENZIP_EXE" "$f"
        for i in 0 1 2 3 4 5 6 7; do printf "\\$(printf '%03o' $(((n >> (8 * i)) & 255)))"; done
        printf 'VSTAND1!'; } >"$made_in/7za.unsigned"
      osslsigncode sign -certs "$cert" -key "$key" -n "7-Zip (test signature)" -in "$made_in/7za.unsigned" -out "$made_in/7za.exe" >/dev/null
      touch -r "$f" "$made_in/7za.exe"
      mv "$made_in/7za.exe" "$f"
      continue
    fi
    # A control (.ocx, .dll) is loaded, not started: its stand-in is the control stand-in.
    image=()
    [[ ${f,,} == *.ocx || ${f,,} == *.dll ]] && image=(--image "Z:${control//\//\\}")
    if grep -Eq '^(tool|endrequest)=' "$f" ||
      { [ ${#image[@]} = 0 ] && grep -Eq '^(exports|register-result|unregister-result)=|^unreg:' "$f"; }; then
      echo "make-update-server: left as a text (not done on real Windows yet): ${f#"$stage"/}" >&2
      continue
    fi
    made=$made_in/standin.exe
    WINEPREFIX=$prefix WINEDEBUG=-all "$wine" "$standin" --make "Z:${f//\//\\}" "Z:${made//\//\\}" "${image[@]}" >/dev/null 2>&1 ||
      { echo "make-update-server: the stand-in of ${f#"$stage"/} could not be made" >&2; exit 1; }
    if grep -Eq '^signed=(yes|true|1)' "$f"; then
      osslsigncode sign -certs "$cert" -key "$key" -n "MartSetup stand-in (test signature)" -in "$made" -out "$made.signed" >/dev/null
      mv "$made.signed" "$made"
    fi
    touch -r "$f" "$made"
    mv "$made" "$f"
  done < <(find "$stage" -type f -print0)
  src=$stage
fi
rm -rf "$out.new"
mkdir -p "$out.new"
cd "$src"
# Folders that become archives, outermost first; nothing below one of them is copied as it is.
mapfile -t archives < <(find . -type d -name '*.7z' | sort)
inside_archive() {
  local p=$1 a
  for a in "${archives[@]}"; do [[ $p == "$a"/* ]] && return 0; done
  return 1
}
while IFS= read -r -d '' f; do
  inside_archive "$f" && continue
  mkdir -p "$out.new/$(dirname "$f")"
  cp -p "$f" "$out.new/$f"
done < <(find . -type f -print0)
for a in "${archives[@]}"; do
  inside_archive "$a" && continue
  mkdir -p "$out.new/$(dirname "$a")"
  (cd "$a" && 7z a -bd -y -r "$out.new/$a" . >/dev/null)
  newest=$(find "$a" -type f -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
  [ -n "$newest" ] && touch -r "$newest" "$out.new/$a"
done
rm -rf "$out"
mv "$out.new" "$out"
