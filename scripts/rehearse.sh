#!/usr/bin/env bash
# The main job: a rehearsal of an install on the example Korean Windows 7 store PC. Installs what
# it needs (Debian 12, root), builds the rehearsal tool, and prints the transcript. The end state
# of the PC stays in rehearsal-out/ (and the transcript as JSON lines in rehearsal-out.jsonl).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-linux-deps.sh
bash scripts/build-linux.sh build >/dev/null
machine="${MACHINE:-examples/machines/korean-win7-sp1-64bit}"
script="${SCRIPT:-examples/scripts/install-programs.txt}"
exec build/martsetup-rehearse --machine "$machine" --script "$script" --out rehearsal-out --json rehearsal-out.jsonl -- "$@"
