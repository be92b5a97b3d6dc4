#!/usr/bin/env bash
# Builds into build/ (or the folder given): everything (the rehearsal tool, the example update
# server, the tests and the benchmarks), or only the targets named after the folder.
#   scripts/build-linux.sh [DIR [TARGET...]]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/build}"
shift $(($# > 0 ? 1 : 0))
targets=()
for t in "$@"; do targets+=(--target "$t"); done
# ccache, when the machine has it, shares compiled objects between checkouts.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$out" -j "$(nproc)" "${targets[@]}"
