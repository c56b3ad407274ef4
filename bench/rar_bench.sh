#!/usr/bin/env bash
# The RAR decoders against bsdtar (libarchive) on the sample entries, in one run:
# 1. through the server, as the reader serves them: the largest entry of each sample,
#    fetched from a fresh server that has the archive open (its start not timed), the
#    body piped to cat, against `bsdtar -xOf ARCHIVE ENTRY | cat` (bsdtar writing to
#    /dev/null skips the data itself); rounds interleaved, medians; the ratio is
#    ours / bsdtar (at most 1 is as fast). Beside it the server's peak memory rise while
#    it serves the entry, from its /proc status (VmHWM reset before the request, against
#    VmRSS then), as a multiple of the entry (entries of 1 MB and more). For those, the
#    floor as well: a stand-in server (the harness's floor mode) that holds the entry's
#    bytes, and for each request only fills a fresh block of its size with them and sends
#    it; what any server that sends an entry only once it is whole pays at the least.
#    The client splices the body into the pipe (it adds no copy of its own), so that
#    `fetch | cat` copies the bytes as often as `bsdtar | cat` does.
# 2. decoding speed in one process (MB/s, at least a second each), and one entry decoded
#    per fresh process, ours and `bsdtar -xOf` on the same entry, each piped to cat, with
#    ratios.
# The best-compression sample is PPMd-coded; the 241 MB one switches between PPMd and LZ.
#
#   bench/rar_bench.sh [BUILD_DIR]    (default: build-bench next to the sources)
#   RAR_BENCH_ROUNDS (default 5) rounds through the server; RAR_BENCH_RUNS (5) best-of runs
#   RAR_BENCH_BEFORE=DIR: a bench build of another version (its bench/rar_bench serves);
#   each round also times its server on the same entries, for a before/after in one run
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
RUNS=${RAR_BENCH_RUNS:-5}
SECONDS_EACH=${RAR_BENCH_SECONDS:-1}
ROUNDS=${RAR_BENCH_ROUNDS:-5}
SAMPLES=$ROOT/tests/fixtures/rar
LARGE_SAMPLES=$ROOT/bench/samples

source "$ROOT/scripts/setup.sh"
source "$ROOT/bench/common.sh"
install_missing_packages libarchive-tools
bench_require rar_bench bsdtar cmake
bench_build "$BUILD" OFF rar_bench rar_fetch
HARNESS=$BUILD/bench/rar_bench
FETCH=$BUILD/bench/rar_fetch

bench_workdir rar_bench

tolerant() { "$@" 2>/dev/null || true; }
# COMMAND's output through cat: written to /dev/null, bsdtar would skip writing the data.
through_cat() { "$@" | cat; }

now_ns() { date +%s%N; }

# The entry through a fresh server, byte for byte as decoded on its own; a failed or wrong
# reply stops the bench.
served_right() {
    local archive=$1 address=$2 expected=$3
    bench_serve "$HARNESS" serve "$archive"
    if [ "$("$FETCH" "$PORT" "$address" | md5sum)" != "$expected" ]; then
        echo "rar_bench: $address came back wrong through the server" >&2
        exit 1
    fi
    bench_stop_server
}

# One fetch through a fresh server: sets US (wall time of fetch | cat) and RISE_KB (the
# server's peak resident memory above what it held before the request). A failed reply
# stops the bench.
served_once() {
    local archive=$1 address=$2 harness=${3:-$HARNESS} start end rss0 hwm
    bench_serve "$harness" serve "$archive"
    sleep 0.2
    rss0=$(bench_status_kb "$SERVER" VmRSS)
    echo 5 >"/proc/$SERVER/clear_refs"
    start=$(now_ns)
    "$FETCH" "$PORT" "$address" | cat >/dev/null
    end=$(now_ns)
    hwm=$(bench_status_kb "$SERVER" VmHWM)
    bench_stop_server
    US=$(( (end - start) / 1000 ))
    RISE_KB=$(( hwm - rss0 ))
}

# One fetch from a fresh floor server (see above): sets US.
floor_once() {
    local archive=$1 name=$2 address=$3 start end
    bench_serve "$HARNESS" floor "$archive" "$name"
    sleep 0.2
    start=$(now_ns)
    "$FETCH" "$PORT" "$address" | cat >/dev/null
    end=$(now_ns)
    bench_stop_server
    US=$(( (end - start) / 1000 ))
}

bsdtar_once() {
    local start end
    start=$(now_ns)
    { bsdtar -xOf "$1" "$2" 2>/dev/null || true; } | cat >/dev/null
    end=$(now_ns)
    US=$(( (end - start) / 1000 ))
}

# The first volume of each sample set, and the large samples.
SERVED=()
for path in "$SAMPLES"/*.rar "$LARGE_SAMPLES"/*.rar; do
    case $path in *.part[2-9].rar | *.part[1-9][0-9].rar) continue ;; esac
    SERVED+=("$path")
done

echo "through the server: the largest entry of each sample, fetch | cat against bsdtar -xOf | cat"
echo "(medians of $ROUNDS interleaved rounds, a fresh server each; load: $(cut -d' ' -f1-3 /proc/loadavg))"
BEFORE=${RAR_BENCH_BEFORE:+$RAR_BENCH_BEFORE/bench/rar_bench}
[ -z "$BEFORE" ] || echo "before: $BEFORE, timed in the same rounds"
printf '%-64s %10s %10s %10s %8s %10s %8s %12s' "sample (largest entry)" "bytes" "ours us" "bsdtar us" "ratio" \
    "floor us" "floor" "memory rise"
[ -z "$BEFORE" ] && echo || printf ' %10s %8s\n' "before us" "before"
declare -A OURS THEIRS FLOOR EARLIER RISE SIZE ADDRESS NAME MARKED
CASES_SERVED=()
for path in "${SERVED[@]}"; do
    read -r size address name < <("$HARNESS" largest "$path" 2>/dev/null) || continue
    # Only entries ours decodes to their CRC and bsdtar reads at all; one that bsdtar
    # gets wrong is still timed, and marked.
    "$HARNESS" extract "$path" "$name" >"$WORK/ours" 2>/dev/null || continue
    bsdtar -xOf "$path" "$name" >"$WORK/theirs" 2>/dev/null || true
    [ -s "$WORK/theirs" ] || continue
    key=$(basename "$path")
    cmp -s "$WORK/ours" "$WORK/theirs" || MARKED[$key]=1
    SIZE[$key]=$size ADDRESS[$key]=$address NAME[$key]=$name
    served_right "$path" "$address" "$(md5sum <"$WORK/ours")"
    OURS[$key]= THEIRS[$key]= FLOOR[$key]= EARLIER[$key]= RISE[$key]=
    CASES_SERVED+=("$path")
done
rm -f "$WORK/ours" "$WORK/theirs"
for ((round = 0; round < ROUNDS; round++)); do
    for path in "${CASES_SERVED[@]}"; do
        key=$(basename "$path")
        served_once "$path" "${ADDRESS[$key]}"
        OURS[$key]+=" $US" RISE[$key]+=" $RISE_KB"
        if [ -n "$BEFORE" ]; then
            served_once "$path" "${ADDRESS[$key]}" "$BEFORE"
            EARLIER[$key]+=" $US"
        fi
        bsdtar_once "$path" "${NAME[$key]}"
        THEIRS[$key]+=" $US"
        if [ "${SIZE[$key]}" -ge 1000000 ]; then
            floor_once "$path" "${NAME[$key]}" "${ADDRESS[$key]}"
            FLOOR[$key]+=" $US"
        fi
    done
done
for path in "${CASES_SERVED[@]}"; do
    key=$(basename "$path")
    ours=$(echo "${OURS[$key]}" | median)
    theirs=$(echo "${THEIRS[$key]}" | median)
    rise=- floor=- floor_ratio=-
    if [ "${SIZE[$key]}" -ge 1000000 ]; then
        rise=$(awk -v kb="$(echo "${RISE[$key]}" | median)" -v b="${SIZE[$key]}" 'BEGIN { printf "%.2fx", kb * 1024 / b }')
        floor=$(echo "${FLOOR[$key]}" | median)
        floor_ratio=$(ratio "$floor" "$theirs")
    fi
    label="${key%.rar} (${NAME[$key]##*\\})${MARKED[$key]:+ (*)}"
    printf '%-64s %10s %10s %10s %8s %10s %8s %12s' "$label" "${SIZE[$key]}" "$ours" "$theirs" \
        "$(ratio "$ours" "$theirs")" "$floor" "$floor_ratio" "$rise"
    if [ -n "$BEFORE" ]; then
        earlier=$(echo "${EARLIER[$key]}" | median)
        printf ' %10s %8s\n' "$earlier" "$(ratio "$earlier" "$theirs")"
    else
        echo
    fi
done
[ ${#MARKED[@]} -eq 0 ] || echo "(*) bsdtar's output differs from the entry's CRC-checked bytes (it reports a CRC error)"
echo "floor: a stand-in that only fills a fresh block of the entry's size and sends it; the"
echo "second ratio is floor / bsdtar"
echo

# label, archive, entry
CASES=(
    "20 MB, many LZ blocks|test_read_format_rar_multi_lzss_blocks.rar|multi_lzss_blocks_test.txt"
    "x86 filter (E8)|test_read_format_rar_filter.rar|bsdcat.exe"
    "PPMd (best compression)|test_read_format_rar_compress_best.rar|LibarchiveAddingTest.html"
    "stored|test_read_format_rar.rar|test.txt"
)

echo "the decoders alone"
footnote=
printf '%-27s %10s %8s   %-34s %10s %10s %8s\n' "entry" "MB/s" "runs" \
    "one read per process (best of $RUNS, us)" "ours" "bsdtar" "ratio"
for c in "${CASES[@]}"; do
    IFS='|' read -r label archive entry <<<"$c"
    path=$SAMPLES/$archive
    # Ours must give the entry's bytes (the harness checks its CRC); bsdtar's output is
    # compared, and an entry bsdtar gets wrong is still timed but marked.
    "$HARNESS" extract "$path" "$entry" >"$WORK/ours"
    bsdtar -xOf "$path" "$entry" >"$WORK/theirs" 2>/dev/null || true
    if ! cmp -s "$WORK/ours" "$WORK/theirs"; then
        label="$label (*)"
        footnote="(*) bsdtar's output differs from the entry's CRC-checked bytes (it reports a CRC error)"
    fi
    read -r mbps runs < <("$HARNESS" speed "$path" "$entry" "$SECONDS_EACH")
    ours=$(best_of "$RUNS" through_cat "$HARNESS" extract "$path" "$entry")
    theirs=$(best_of "$RUNS" through_cat tolerant bsdtar -xOf "$path" "$entry")
    printf '%-27s %10s %8s   %-34s %10s %10s %8s\n' "$label" "$mbps" "$runs" "" "$ours" "$theirs" \
        "$(ratio "$ours" "$theirs")"
done
[ -z "$footnote" ] || echo "$footnote"

# A solid archive through the RAR manager (no bsdtar: it reads no encrypted RAR).
SOLID=test_read_format_rar4_solid_encrypted.rar
echo
echo "solid $SOLID through the manager (password given):"
printf '%-20s %-8s %10s %10s %10s\n' "read" "entry" "us" "entries" "bytes"
"$HARNESS" solid "$SAMPLES/$SOLID" password | while IFS='|' read -r label entry us entries bytes; do
    printf '%-20s %-8s %10s %10s %10s\n' "$label" "$entry" "$us" "$entries" "$bytes"
done
