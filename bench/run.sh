#!/usr/bin/env bash
# Builds the benchmarks with the Linux build and runs them:
#   bench/run.sh [BUILD DIR]   (default: build/ in the checkout)
# Figures go to standard output; docs/benchmarks.md keeps the ones quoted.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/build}"
bash "$top/scripts/build-linux.sh" "$out" >/dev/null
echo "== machine profile: one registry key with many values (read, write two values, save) =="
"$out/martsetup-profile-bench" registry 5000 20000 40000
echo "== DN_FileInfo.ini with many keys, half of them .sql keys (the database step clears them) =="
"$out/martsetup-profile-bench" script-record 5000 20000 40000
echo "== Config.ini with many keys (the registration step writes it) =="
"$out/martsetup-profile-bench" config-ini 50000 200000 400000
