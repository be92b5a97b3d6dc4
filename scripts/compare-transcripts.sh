#!/usr/bin/env bash
# Rehearses every example script on every example PC and keeps the transcripts, or compares two
# such records event for event (for a change that must not change what the setup does):
#   scripts/compare-transcripts.sh record DIR [--build BUILD] [--server TREE]
#     (BUILD: build/ by default; TREE: BUILD/update-server by default. Compare records made
#     against one server tree: a rebuilt tree's archives may differ by a byte.)
#   scripts/compare-transcripts.sh compare DIR_BEFORE DIR_AFTER
# What differs from run to run whatever the code does is taken out of each event first, here and
# nowhere else: the update server's loopback port, the clock of each event ("ms": real time
# passes during transfers), the transfer events (progress sampled by time), and the last-write
# times the simulated clock gives files (an HTTP date in "time"). Everything else must be equal.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

record() {
  local out=$1 build=$2 server=$3
  mkdir -p "$out"
  local n=0
  for machine in "$top"/examples/machines/*/; do
    for script in "$top"/examples/scripts/*.txt; do
      local name work
      name="$(basename "$machine")__$(basename "$script" .txt)"
      work=$(mktemp -d)
      "$build/martsetup-rehearse" --machine "$machine" --script "$script" --update-server "$server" \
        --out "$work/pc" --json "$out/$name.jsonl" >"$out/$name.txt" 2>&1 || echo "exit $?" >>"$out/$name.txt"
      rm -rf "$work"
      n=$((n + 1))
    done
  done
  echo "recorded $n rehearsals in $out"
}

compare() {
  python3 - "$1" "$2" <<'PY'
import json, os, re, sys
before, after = sys.argv[1], sys.argv[2]
port = re.compile(r'127\.0\.0\.1:\d+')
date = re.compile(r'^[A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT$')

def events(path):
    out = []
    for line in open(path, encoding='utf-8'):
        pairs = json.loads(port.sub('127.0.0.1:PORT', line), object_pairs_hook=list)
        if dict(pairs).get('type') == 'transfer':
            continue
        kept = [(k, '(date)' if k == 'time' and date.match(str(v)) else v) for k, v in pairs if k != 'ms']
        out.append(json.dumps(kept, ensure_ascii=False))
    return out

names = sorted(f for f in os.listdir(before) if f.endswith('.jsonl'))
missing = sorted(set(names) ^ set(f for f in os.listdir(after) if f.endswith('.jsonl')))
bad = 0
for f in missing:
    print(f'only in one record: {f}'); bad += 1
for f in names:
    if f in missing: continue
    a, b = events(os.path.join(before, f)), events(os.path.join(after, f))
    if a == b: continue
    bad += 1
    i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    print(f'{f}: differs at event {i + 1} ({len(a)} events before, {len(b)} after)')
    print(f'  before: {a[i] if i < len(a) else "(none)"}')
    print(f'  after:  {b[i] if i < len(b) else "(none)"}')
print(f'{len(names) - bad} of {len(names)} transcripts the same' if names else 'no transcripts')
sys.exit(1 if bad or not names else 0)
PY
}

case "${1:-}" in
  record)
    [ $# -ge 2 ] || { echo "usage: $0 record DIR [--build BUILD] [--server TREE]" >&2; exit 2; }
    out=$(realpath -m "$2")
    shift 2
    build="$top/build" server=
    while (($#)); do
      case $1 in
        --build) build=$(realpath "$2"); shift 2 ;;
        --server) server=$(realpath "$2"); shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
      esac
    done
    record "$out" "$build" "${server:-$build/update-server}" ;;
  compare)
    [ $# -eq 3 ] || { echo "usage: $0 compare DIR_BEFORE DIR_AFTER" >&2; exit 2; }
    compare "$2" "$3" ;;
  *) echo "usage: $0 record DIR [--build BUILD] [--server TREE] | compare DIR_BEFORE DIR_AFTER" >&2; exit 2 ;;
esac
