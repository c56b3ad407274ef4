#!/bin/bash
# A 30 MB plain-text file in GB18030 (no byte-order mark) shown by the reader with
# the text-hook library's filter and without it, in one run, taking turns. Each
# time runs from asking for the file to its laid-out height. Prints each round,
# then:
#
#   text_filter_on_vs_off   median time with the filter / without it (target <= 1.2)
#
# Then an HTML page of 30 frames, shown with a 7 MB picture chosen as the text
# pages' background and without one, in turns (the picture is for text pages only):
#
#   frames_with_text_picture_vs_without   median with / median without (target <= 1.1)
#
#   bench/textfilter_bench.sh [BUILD_DIR]   (default: build-bench-gui next to the sources)
#   TEXTFILTER_BENCH_MB=30 TEXTFILTER_BENCH_ROUNDS=3 TEXTFILTER_BENCH_FRAME_ROUNDS=9
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench-gui}
MEGABYTES=${TEXTFILTER_BENCH_MB:-30}
ROUNDS=${TEXTFILTER_BENCH_ROUNDS:-3}
FRAME_ROUNDS=${TEXTFILTER_BENCH_FRAME_ROUNDS:-9}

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

mkdir -p "$WORK/frames"
"$HARNESS" make-frames "$WORK/frames" 30
"$HARNESS" make-picture "$WORK/picture.png"
echo "== a page of 30 frames, without and with a $(( $(stat -c %s "$WORK/picture.png") / 1000000 )) MB text background picture, ${FRAME_ROUNDS} rounds"
"$HARNESS" run-frames "$BUILD/libtomelark_txt.so" "$WORK/frames/frames.htm" "$WORK/picture.png" "$FRAME_ROUNDS" 2>/dev/null
