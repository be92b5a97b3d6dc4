#!/usr/bin/env bash
# The main job: a rehearsal of the typical first install (back-office, POS, VAN module, SQL Server
# 2005 Express, database) on the example Korean Windows 7 store PC against the
# example update server (build/update-server/, served over HTTP on loopback for the run). Installs
# what it needs (Debian 12, root), builds the rehearsal tool and the example update server (not
# the tests), and prints the transcript. Each stage before it is one line on standard error,
# with its seconds. The end state of the PC stays in rehearsal-out/ (and the transcript as JSON
# lines in rehearsal-out.jsonl). MACHINE, SCRIPT and UPDATE_SERVER (a folder, or the address of
# a real update server) choose other ones.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

# stage TEXT COMMAND...: "rehearse.sh: TEXT ... N s" on one line; the command's output goes to
# build/rehearse-stage.log, shown when it fails.
stage() {
  local text=$1 start=$SECONDS
  shift
  printf 'rehearse.sh: %s ... ' "$text" >&2
  mkdir -p build
  if "$@" >build/rehearse-stage.log 2>&1; then
    printf '%d s\n' $((SECONDS - start)) >&2
  else
    printf 'failed after %d s:\n' $((SECONDS - start)) >&2
    tail -n 40 build/rehearse-stage.log >&2
    exit 1
  fi
}

bash scripts/install-linux-deps.sh
stage "building the rehearsal tool and the example update server (martsetup-rehearse, update-server)" \
  bash scripts/build-linux.sh build martsetup-rehearse update-server
machine="${MACHINE:-examples/machines/korean-win7-sp1-64bit}"
script="${SCRIPT:-examples/scripts/typical-first-install.txt}"
server="${UPDATE_SERVER:-build/update-server}"
printf 'rehearse.sh: rehearsing %s with %s against %s\n' "$machine" "$script" "$server" >&2
exec build/martsetup-rehearse --machine "$machine" --script "$script" --update-server "$server" \
  --out rehearsal-out --json rehearsal-out.jsonl -- "$@"
