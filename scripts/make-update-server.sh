#!/usr/bin/env bash
# Makes the served tree of an example update server from its source tree:
#   scripts/make-update-server.sh SOURCE OUT
# Files are copied with their times (the server's Last-Modified); a folder whose name ends in
# ".7z" becomes a 7-Zip archive of that name, made by the host's 7-Zip from the folder's
# content, stamped with the time of the newest file in it. OUT is made anew.
set -euo pipefail
src=$(cd "$1" && pwd)
out=$2
command -v 7z >/dev/null || { echo "make-update-server: 7z is missing (install p7zip-full)" >&2; exit 1; }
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
