#!/bin/bash
# A 30 MB plain-text file in GB18030 (no byte-order mark) shown by the reader with
# the text-hook library's filter and without it, in one run, taking turns. Each
# time runs from asking for the file to its laid-out height. Prints each round,
# then:
#
#   text_filter_on_vs_off   median time with the filter / without it (target <= 1.2)
#
#   bench/textfilter_bench.sh [BUILD_DIR]   (default: build-bench-gui next to the sources)
#   TEXTFILTER_BENCH_MB=30 TEXTFILTER_BENCH_ROUNDS=3
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench-gui}
MEGABYTES=${TEXTFILTER_BENCH_MB:-30}
ROUNDS=${TEXTFILTER_BENCH_ROUNDS:-3}

source "$ROOT/scripts/setup.sh"
source "$ROOT/bench/common.sh"
install_missing_packages

bench_build "$BUILD" ON textfilter_bench tomelark_txt
HARNESS=$BUILD/bench/textfilter_bench

bench_workdir textfilter_bench
"$HARNESS" make-text "$WORK/book.txt" "$MEGABYTES"

bench_offscreen

echo "== a ${MEGABYTES} MB GB18030 text, filter off and on, ${ROUNDS} rounds"
"$HARNESS" run "$BUILD/libtomelark_txt.so" "$WORK/book.txt" "$ROUNDS" 2>/dev/null
