#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64:
#   scripts/build-windows.sh [--out DIR] [i686] [x86_64]
# into DIR/build-win-i686/ and DIR/build-win-x86_64/ (DIR: the checkout). Without an
# architecture both are built. Installs the toolchains when they are missing.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT
ARCHS=()
while (($#)); do
  case $1 in
    --out) OUT=$(realpath -m "$2"); shift 2 ;;
    i686|x86_64) ARCHS+=("$1"); shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
((${#ARCHS[@]})) || ARCHS=(i686 x86_64)

PACKAGES=(cmake ninja-build g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

JOBS=$(nproc)
# ccache, when the machine has it, shares compiled objects between checkouts.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
status=0
for arch in "${ARCHS[@]}"; do
  dir=$OUT/build-win-$arch
  start=$(date +%s)
  cmake -S "$ROOT" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel "${launcher[@]}" >/dev/null
  # Keep going past a failed target, so that everything else is built; fail at the end.
  if cmake --build "$dir" -j "$JOBS" -- -k 0; then
    echo "built $arch in $(($(date +%s) - start)) s: $dir" >&2
  else
    echo "BUILD FAILED for $arch after $(($(date +%s) - start)) s: $dir" >&2
    status=1
  fi
done
exit $status
