#!/usr/bin/env bash
# Download benchmark (not a test): the setup's own download path against curl, run after run on
# one update server on loopback (martsetup-serve), for a 64 MiB and a 1 GiB file, from a server
# folder without a checksum list and from one with a SHA256SUMS; then a repeat run of files that
# are all current. Writes the download section of docs/benchmarks.md from what it measured (the
# date, the commit, the machine's load, the figures, the goals and whether they were met).
#
#   scripts/bench-download.sh [--runs N] [--build DIR] [--no-write]
#
# Each round runs every client once, the order turned around every other round (setup first,
# then the peers; then the peers first), after one round that is not counted. The peers:
#   without a list: curl -o FILE
#   with a list:    curl -o FILE, then sha256sum FILE; and curl -o FILE, then openssl dgst -sha256 FILE
# Wall time is taken around each process, peak memory (maximum resident set) by /usr/bin/time.
# A ratio is the peer's time over the setup's, taken round by round (the setup's throughput as a
# share of the peer's); the median of the rounds is quoted. The files are sparse (zeros): the
# server reads them from the page cache, so what is measured is the clients' receiving, writing
# and hashing. Installs what it needs (Debian 12, root).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build
RUNS=7
WRITE=1
while (($#)); do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --build) BUILD=$(realpath -m "$2"); shift 2 ;;
    --no-write) WRITE=0; shift ;;
    *) echo "usage: $0 [--runs N] [--build DIR] [--no-write]" >&2; exit 2 ;;
  esac
done

missing=()
for p in curl time openssl coreutils; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p"); done
if ((${#missing[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
bash "$ROOT/scripts/install-linux-deps.sh"
bash "$ROOT/scripts/build-linux.sh" "$BUILD" martsetup-fetch-bench martsetup-serve >/dev/null

WORK=$(mktemp -d /tmp/martsetup-bench.XXXXXX)
SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
PLAIN=FTP/Update/Common/Setup  # no SHA256SUMS: nothing is checked
LISTED=FTP/Update/Mart/Setup   # a SHA256SUMS that lists both files
mkdir -p "$WORK/served/$PLAIN" "$WORK/served/$LISTED"
truncate -s 64M "$WORK/served/$PLAIN/mid-64m.bin"
truncate -s 1G "$WORK/served/$PLAIN/big-1g.bin"
for f in mid-64m.bin big-1g.bin; do ln "$WORK/served/$PLAIN/$f" "$WORK/served/$LISTED/$f"; done
(cd "$WORK/served/$LISTED" && sha256sum mid-64m.bin big-1g.bin >SHA256SUMS)
for i in 1 2 3 4 5 6 7 8; do head -c $((i * 100000)) /dev/urandom >"$WORK/served/$PLAIN/small-$i.bin"; done
"$BUILD/martsetup-serve" "$WORK/served" --port-file "$WORK/port" >/dev/null &
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
SERVER="http://127.0.0.1:$(cat "$WORK/port")"

# measure NAME CMD...: runs the command once; appends "seconds peak-KiB" to $WORK/NAME.
measure() {
  local name=$1 start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$WORK/rss" "$@" >/dev/null 2>"$WORK/err" || { echo "failed: $*" >&2; cat "$WORK/err" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') $(tail -n1 "$WORK/rss")" >>"$WORK/$name"
}
# The setup's runs share one simulated PC, made by the round that is not counted (curl makes none
# either); each run's file is deleted after it, untimed, as curl's is.
setup_run() {  # setup_run FOLDER FILE
  measure setup "$BUILD/martsetup-fetch-bench" --server "$SERVER" --folder "$1" --files "$2" --pc "$WORK/pc"
  rm -f "$WORK/pc/drive_c/Src/$2"
}
peer_run() {  # peer_run NAME FOLDER FILE [HASHER...]
  local name=$1 url="$SERVER/$2/$3"
  shift 3
  if (($#)); then
    measure "$name" sh -c 'curl -sS -o "$1" "$2" && shift 2 && "$@" "$0"' "$WORK/peer.out" "$WORK/peer.out" "$url" "$@"
  else
    measure "$name" curl -sS -o "$WORK/peer.out" "$url"
  fi
  rm -f "$WORK/peer.out"
}
# round MODE FILE: every client once, in the given order.
round() {
  local mode=$1 file=$2 order=$3
  local folder=$PLAIN
  [ "$mode" = listed ] && folder=$LISTED
  local peers=()
  if [ "$mode" = plain ]; then peers=("curl"); else peers=("sha256sum" "openssl"); fi
  run_peers() {
    for p in "${peers[@]}"; do
      case $p in
        curl) peer_run curl "$folder" "$file" ;;
        sha256sum) peer_run sha256sum "$folder" "$file" sha256sum ;;
        openssl) peer_run openssl "$folder" "$file" openssl dgst -sha256 ;;
      esac
    done
  }
  if [ "$order" = 0 ]; then setup_run "$folder" "$file"; run_peers; else run_peers; setup_run "$folder" "$file"; fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ratio PEER: the median over the rounds of the peer's time over the setup's.
ratio() { paste -d' ' "$WORK/setup" "$WORK/$1" | awk '{ print $3 / $1 }' | median; }
col() { awk -v c="$2" '{ print $c }' "$WORK/$1" | median; }

ROWS=$WORK/rows      # file mode setup_s curl_s sha_s ossl_s ratio_curl ratio_sha ratio_ossl setup_kib peer_kib
: >"$ROWS"
for file in mid-64m.bin big-1g.bin; do
  for mode in plain listed; do
    rm -f "$WORK/setup" "$WORK/curl" "$WORK/sha256sum" "$WORK/openssl"
    round "$mode" "$file" 0  # not counted
    rm -f "$WORK/setup" "$WORK/curl" "$WORK/sha256sum" "$WORK/openssl"
    for r in $(seq "$RUNS"); do round "$mode" "$file" $((r % 2)); done
    if [ "$mode" = plain ]; then
      echo "$file $mode $(col setup 1) $(col curl 1) - - $(ratio curl) - - $(col setup 2) $(col curl 2)" >>"$ROWS"
    else
      echo "$file $mode $(col setup 1) - $(col sha256sum 1) $(col openssl 1) - $(ratio sha256sum) $(ratio openssl) $(col setup 2) $(col openssl 2)" >>"$ROWS"
    fi
    echo "measured: $(tail -n1 "$ROWS")" >&2
  done
done

# A repeat run of an install whose files are all current: the second call moves no body bytes.
list=mid-64m.bin
for i in 1 2 3 4 5 6 7 8; do list+=",small-$i.bin"; done
rm -rf "$WORK/pc"
REPEAT=$("$BUILD/martsetup-fetch-bench" --server "$SERVER" --files "$list" --pc "$WORK/pc" --twice)
rm -rf "$WORK/pc"
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- the section ------------------------------------------------------------------------------
COMMIT=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$ROOT" diff --quiet HEAD -- 2>/dev/null || COMMIT="$COMMIT with uncommitted changes"
DATE=$(date -u '+%Y-%m-%d %H:%M UTC')
section=$WORK/section.md
awk -v runs="$RUNS" -v date="$DATE" -v commit="$COMMIT" -v cores="$(nproc)" -v before="$LOAD_BEFORE" -v after="$LOAD_AFTER" \
    -v repeat="$REPEAT" -v cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')" '
function mib(kib) { return sprintf("%.1f", kib / 1024) }
function bytes(f) { return f ~ /1g/ ? 1073741824 : 67108864 }
function label(f) { return f ~ /1g/ ? "1 GiB" : "64 MiB" }
function mbs(f, s) { return s > 0 ? sprintf("%.0f", bytes(f) / 1048576 / s) : "-" }
function sec(s) { return s == "-" ? "-" : sprintf("%.3f s", s) }
function verdict(ok) { return ok ? "met" : "**not met**" }
{ f[NR] = $1; m[NR] = $2; ss[NR] = $3; cs[NR] = $4; hs[NR] = $5; os[NR] = $6; rc[NR] = $7; rh[NR] = $8; ro[NR] = $9; sk[NR] = $10; pk[NR] = $11 }
END {
  print "## Downloads: the setup'"'"'s client against curl"
  print ""
  print "    bash scripts/bench-download.sh [--runs N]"
  print ""
  print "The script writes this section from what it measures (the profile section above is kept)."
  print "One update server on loopback (`martsetup-serve`) serves a 64 MiB and a 1 GiB file (sparse,"
  print "so the server reads them from the page cache and what is measured is the clients'"'"' receiving,"
  print "writing and hashing) from two folders: one without a checksum list, one with a `SHA256SUMS`"
  print "that lists both. `martsetup-fetch-bench` is the setup'"'"'s own download path in one process:"
  print "`DownloadFiles` on a simulated PC made once before the rounds (curl makes none either): the"
  print "folder'"'"'s list asked for, a HEAD, the GET streamed through libcurl into a temporary file that"
  print "then replaces the target, and with a list the bytes hashed with the platform'"'"'s SHA-256 as they"
  print "arrive and checked before the file takes its name; with its progress events and message"
  print "pumping. Its peers: `curl -o` without a list; with a list,"
  print "`curl -o` followed by `sha256sum` and `curl -o` followed by `openssl dgst -sha256` (the goal'"'"'s"
  print "peer). Every client runs once per round, " runs " rounds after one that is not counted, the"
  print "order turned around every other round; each time is a whole process'"'"'s wall time, each ratio"
  print "the peer'"'"'s time over the setup'"'"'s (the setup'"'"'s throughput as a share of the peer'"'"'s), taken"
  print "round by round, and the median of the rounds is quoted."
  print ""
  printf "Measured %s at commit %s on %d cores (%s);\n", date, commit, cores, cpu
  printf "load average %s before, %s after (the machine is shared: read the ratios, which are\n", before, after
  print "taken pair by pair, more than the seconds)."
  print ""
  print "| file | folder | setup | curl -o | curl -o + sha256sum | curl -o + openssl dgst | setup MB/s | ratio | goal |"
  print "|---|---|---:|---:|---:|---:|---:|---:|---|"
  okPlain = 1; okListed = 1
  for (i = 1; i <= NR; i++) {
    if (m[i] == "plain") {
      ok = rc[i] >= 0.95; okPlain = okPlain && ok
      printf "| %s | no list | %s | %s | - | - | %s | **%.2f** × curl -o | ≥ 0.95: %s |\n", label(f[i]), sec(ss[i]), sec(cs[i]), mbs(f[i], ss[i]), rc[i], verdict(ok)
    } else {
      ok = ro[i] >= 0.95; okListed = okListed && ok
      printf "| %s | SHA256SUMS | %s | - | %s | %s | %s | **%.2f** × curl + openssl (%.2f × curl + sha256sum) | ≥ 0.95: %s |\n", label(f[i]), sec(ss[i]), sec(hs[i]), sec(os[i]), mbs(f[i], ss[i]), ro[i], rh[i], verdict(ok)
    }
  }
  print ""
  print "Peak memory (maximum resident set, median of the rounds):"
  print ""
  print "| file | folder | setup | peer |"
  print "|---|---|---:|---:|"
  lo = 1e12; hi = 0
  for (i = 1; i <= NR; i++) {
    printf "| %s | %s | %s MiB | %s MiB (%s) |\n", label(f[i]), m[i] == "plain" ? "no list" : "SHA256SUMS", mib(sk[i]), mib(pk[i]), m[i] == "plain" ? "curl" : "openssl dgst"
    if (sk[i] < lo) lo = sk[i]; if (sk[i] > hi) hi = sk[i]
  }
  same = hi - lo <= 1024; small = hi <= 32 * 1024
  print ""
  printf "Goals: without a list, at least 0.95 × curl'"'"'s throughput: %s. With a list, at least 0.95 × `curl -o`\n", verdict(okPlain)
  printf "followed by `openssl dgst -sha256`: %s. Peak memory the same for 64 MiB and 1 GiB (%s to %s MiB,\n", verdict(okListed), mib(lo), mib(hi)
  printf "within 1 MiB: %s) and at most 32 MiB: %s.\n", verdict(same), verdict(small)
  print ""
  print "Repeat run (one 64 MiB file and eight small ones fetched, then the same call again while every"
  print "copy is current; the second call moves no body bytes):"
  print ""
  n = split(repeat, lines, "\n")
  for (k = 1; k <= n; k++) if (lines[k] != "") print "    " lines[k]
  print ""
  print "Under Wine, WinHTTP is about 70 MB/s where curl gets 1 GB/s from the same server"
  print "(WINE-NOTES.md): the Windows client'"'"'s speed is not measured there."
}' "$ROWS" >"$section"

cat "$section"
if ((WRITE)); then
  doc=$ROOT/docs/benchmarks.md
  if grep -q '^## Downloads' "$doc"; then
    awk -v sec="$section" '
      /^## Downloads/ { while ((getline l < sec) > 0) print l; skip = 1; next }
      skip && /^## / { skip = 0 }
      !skip { print }' "$doc" >"$WORK/doc.md"
  else
    { cat "$doc"; echo; cat "$section"; } >"$WORK/doc.md"
  fi
  cp "$WORK/doc.md" "$doc"
  echo "bench-download: the download section of $doc is rewritten" >&2
fi
