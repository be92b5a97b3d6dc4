#!/usr/bin/env bash
# Regenerates docs/release-check-example/: the release check of the example update server
# (build/update-server/, served on loopback) with every example machine profile rehearsed with
# every example script, as a release engineer runs it before a release, each pair held to what it
# is meant to do (docs/release-check-example/expected.txt). The check's exit code is 1 when a
# check fails or a run does not do what it is meant to; the example keeps that report as it is.
#
#   scripts/release-report.sh [--out FOLDER]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$top/docs/release-check-example"
while (($#)); do
  case $1 in
    --out) out=$2; shift 2 ;;
    *) echo "usage: scripts/release-report.sh [--out FOLDER]" >&2; exit 2 ;;
  esac
done
cd "$top"
bash scripts/install-linux-deps.sh
bash scripts/build-linux.sh build >/dev/null
code=0
build/martsetup-rehearse --check-release build/update-server --profiles examples/machines --scripts examples/scripts \
  --expect docs/release-check-example/expected.txt --report "$out" >/dev/null || code=$?
if [ "$code" -ge 2 ]; then
  echo "release-report: the check could not run (exit code $code)" >&2
  exit "$code"
fi
echo "release-report: $out/release-check.md (check exit code $code)"
