#!/usr/bin/env bash
# Download benchmark (not a test): the setup's own download path against `curl -o`, in one run,
# from one update server on loopback (martsetup-serve), for a 1 GiB and a 64 MiB file; then a
# repeat run of files that are all current.
#
#   scripts/bench-download.sh [--runs N] [--build DIR]
#
# Each client fetches each file N times (default 3), the two taking turns; /usr/bin/time gives
# the wall time and the peak memory (maximum resident set) of every run. Printed: the median
# throughput of each client, the setup's throughput as a ratio to curl's, and the median peak
# memory of each. The files are sparse (zeros): the server reads them from the page cache, so the
# clients' receiving and writing is what is measured. Installs what it needs (Debian 12, root).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
RUNS=3
while (($#)); do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --build) BUILD=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done

missing=()
for p in curl time; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p"); done
if ((${#missing[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ! -x "$BUILD/martsetup-fetch-bench" ] || [ ! -x "$BUILD/martsetup-serve" ]; then
  bash "$ROOT/scripts/install-linux-deps.sh"
  bash "$ROOT/scripts/build-linux.sh" "$BUILD" >/dev/null
fi

WORK=$(mktemp -d /tmp/martsetup-bench.XXXXXX)
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

files=$WORK/served/FTP/Update/Common/Setup
mkdir -p "$files"
truncate -s 1G "$files/big-1g.bin"
truncate -s 64M "$files/mid-64m.bin"
for i in 1 2 3 4 5 6 7 8; do head -c $((i * 100000)) /dev/urandom >"$files/small-$i.bin"; done
"$BUILD/martsetup-serve" "$WORK/served" --port-file "$WORK/port" >/dev/null &
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
BASE="http://127.0.0.1:$(cat "$WORK/port")/FTP/Update/Common/Setup"

# Runs a command under /usr/bin/time; prints "seconds max-resident-KiB".
measure() {
  /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  cat "$WORK/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-12s %-8s %12s %12s %14s\n' file client "MB/s" "ratio" "peak MiB"
for name in mid-64m.bin big-1g.bin; do
  size=$(stat -c %s "$files/$name")
  : >"$WORK/curl.txt"
  : >"$WORK/setup.txt"
  for _ in $(seq "$RUNS"); do
    measure curl -sS -o "$WORK/curl.out" "$BASE/$name" >>"$WORK/curl.txt"
    rm -f "$WORK/curl.out"
    measure "$BUILD/martsetup-fetch-bench" --server "${BASE%/FTP/Update/Common/Setup}" --files "$name" --pc "$WORK/pc" >>"$WORK/setup.txt"
    rm -rf "$WORK/pc"
  done
  curl_s=$(awk '{ print $1 }' "$WORK/curl.txt" | median)
  setup_s=$(awk '{ print $1 }' "$WORK/setup.txt" | median)
  curl_kb=$(awk '{ print $2 }' "$WORK/curl.txt" | median)
  setup_kb=$(awk '{ print $2 }' "$WORK/setup.txt" | median)
  awk -v n="$name" -v size="$size" -v cs="$curl_s" -v ss="$setup_s" -v ck="$curl_kb" -v sk="$setup_kb" 'BEGIN {
    cm = size / 1048576 / (cs > 0 ? cs : 0.001); sm = size / 1048576 / (ss > 0 ? ss : 0.001)
    printf "%-12s %-8s %12.0f %12s %14.1f\n", n, "curl", cm, "1.00", ck / 1024
    printf "%-12s %-8s %12.0f %12.2f %14.1f\n", n, "setup", sm, sm / cm, sk / 1024 }'
done

# A repeat run of an install whose files are all current: the second call moves no body bytes.
list=mid-64m.bin
for i in 1 2 3 4 5 6 7 8; do list+=",small-$i.bin"; done
echo
echo "repeat run of $(tr ',' '\n' <<<"$list" | wc -l) files (64 MiB and eight small ones), all current the second time:"
"$BUILD/martsetup-fetch-bench" --server "${BASE%/FTP/Update/Common/Setup}" --files "$list" --pc "$WORK/pc" --twice | sed 's/^/  /'
