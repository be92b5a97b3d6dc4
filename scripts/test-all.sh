#!/usr/bin/env bash
# Every test: the Linux build with its unit, behaviour and rehearsal tests, then both Windows
# builds and the tests of the x86_64 build under Wine. Installs what it needs (Debian 12, root).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-linux-deps.sh
bash scripts/build-linux.sh build
(cd build && ctest --output-on-failure -j 2)
bash scripts/build-windows.sh
bash scripts/test-wine.sh
