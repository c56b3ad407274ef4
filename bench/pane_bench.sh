#!/bin/sh
# The archive-contents pane listing a 100,000-entry archive, against
# CArchiveSession::ListEntries alone on the same archive, in one run: the pane's
# total time (reload until every line is in the list) and the longest stall of
# the GUI thread meanwhile. Prints times and ratios against ListEntries.
#
#   bench/pane_bench.sh [BUILD_DIR]    (default: build-bench next to the sources;
#                                       the windowed harness builds into BUILD_DIR-gui)
#   PANE_BENCH_ENTRIES=100000 PANE_BENCH_ROUNDS=5
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}-gui
ENTRIES=${PANE_BENCH_ENTRIES:-100000}
ROUNDS=${PANE_BENCH_ROUNDS:-5}
. "$ROOT/bench/common.sh"

bench_require pane_bench zip cmake
bench_build "$BUILD" ON pane_bench zip_bench

bench_workdir pane_bench
echo "building a $ENTRIES-entry archive in $WORK ..."
make_tree_zip "$BUILD/bench/zip_bench" "$WORK/tree" "$ENTRIES" "$WORK/big.zip" 0
rm -rf "$WORK/tree"

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
QT_QPA_PLATFORM=offscreen "$BUILD/bench/pane_bench" "$WORK/big.zip" "$ROUNDS" > "$WORK/result"
value() { awk -v key="$1" '$1 == key { print $2 }' "$WORK/result"; }
entries=$(value entries)
list=$(value list_entries)
total=$(value pane_total)
stall=$(value pane_stall)

echo "archive: $entries entries listed"
printf '%-52s %12s %8s\n' "measure (microseconds)" time "ratio"
printf '%-52s %12s %8s\n' "ListEntries alone (best of $ROUNDS)" "$list" 1
printf '%-52s %12s %8s\n' "pane: reload until listed (best of $ROUNDS)" "$total" "$(ratio "$total" "$list")"
printf '%-52s %12s %8s\n' "pane: longest GUI-thread stall (worst of $ROUNDS)" "$stall" "$(ratio "$stall" "$list")"
