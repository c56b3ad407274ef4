#!/usr/bin/env bash
# The RAR decoders against bsdtar (libarchive) on the sample entries, in one run:
# decoding speed in one process (MB/s, at least a second each), and one entry decoded per
# fresh process, ours and `bsdtar -xOf` on the same entry, with ratios (ours / bsdtar:
# below 1 is faster). The best-compression sample is PPMd-coded.
#
#   bench/rar_bench.sh [BUILD_DIR]    (default: build-bench next to the sources)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
RUNS=${RAR_BENCH_RUNS:-5}
SECONDS_EACH=${RAR_BENCH_SECONDS:-1}
SAMPLES=$ROOT/tests/fixtures/rar

source "$ROOT/scripts/setup.sh"
source "$ROOT/bench/common.sh"
install_missing_packages libarchive-tools
bench_require rar_bench bsdtar cmake
bench_build "$BUILD" OFF rar_bench
HARNESS=$BUILD/bench/rar_bench

bench_workdir rar_bench

tolerant() { "$@" 2>/dev/null || true; }

# label, archive, entry
CASES=(
    "20 MB, many LZ blocks|test_read_format_rar_multi_lzss_blocks.rar|multi_lzss_blocks_test.txt"
    "x86 filter (E8)|test_read_format_rar_filter.rar|bsdcat.exe"
    "PPMd (best compression)|test_read_format_rar_compress_best.rar|LibarchiveAddingTest.html"
    "stored|test_read_format_rar.rar|test.txt"
)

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
    ours=$(best_of "$RUNS" "$HARNESS" extract "$path" "$entry")
    theirs=$(best_of "$RUNS" tolerant bsdtar -xOf "$path" "$entry")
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
