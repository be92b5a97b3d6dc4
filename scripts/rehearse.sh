#!/usr/bin/env bash
# The main job: a rehearsal of the typical first install (back-office, POS, VAN module, SQL Server
# 2005 Express, database) on the example Korean Windows 7 store PC against the
# example update server (build/update-server/, served over HTTP on loopback for the run). Installs
# what it needs (Debian 12, root), builds the rehearsal tool, and prints the transcript. The end
# state of the PC stays in rehearsal-out/ (and the transcript as JSON lines in
# rehearsal-out.jsonl). MACHINE, SCRIPT and UPDATE_SERVER (a folder, or the address of a real
# update server) choose other ones.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-linux-deps.sh
bash scripts/build-linux.sh build >/dev/null
machine="${MACHINE:-examples/machines/korean-win7-sp1-64bit}"
script="${SCRIPT:-examples/scripts/typical-first-install.txt}"
server="${UPDATE_SERVER:-build/update-server}"
exec build/martsetup-rehearse --machine "$machine" --script "$script" --update-server "$server" \
  --out rehearsal-out --json rehearsal-out.jsonl -- "$@"
