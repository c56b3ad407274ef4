#!/bin/sh
# The ZIP reader against Info-ZIP's unzip on one 100,000-entry archive, in one run:
# listing (cold process), reading one entry (cold process), and reading entries again in
# a process that already holds the archive's index (warm). Prints times and ratios
# (ours / unzip: below 1 is faster).
#
#   bench/zip_bench.sh [BUILD_DIR]    (default: build-bench next to the sources)
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
ENTRIES=${ZIP_BENCH_ENTRIES:-100000}
RUNS=${ZIP_BENCH_RUNS:-5}
WARM_ROUNDS=${ZIP_BENCH_WARM_ROUNDS:-2000}
. "$ROOT/bench/common.sh"

bench_require zip_bench zip unzip cmake
bench_build "$BUILD" OFF zip_bench
HARNESS=$BUILD/bench/zip_bench

bench_workdir zip_bench
echo "building a $ENTRIES-entry archive in $WORK ..."
make_tree_zip "$HARNESS" "$WORK/tree" "$ENTRIES" "$WORK/big.zip" 9
rm -rf "$WORK/tree"
ARCHIVE=$WORK/big.zip
LAST=$((ENTRIES - 1))
MIDDLE=$((ENTRIES / 2))
ENTRY=$(printf 'd%03d/f%05d.htm' $((MIDDLE / 1000)) "$MIDDLE")
ENTRY_LAST=$(printf 'd%03d/f%05d.htm' $((LAST / 1000)) "$LAST")
echo "archive: $(stat -c %s "$ARCHIVE") bytes, $("$HARNESS" list "$ARCHIVE") entries"

# Both readers must give the same bytes before their times mean anything.
"$HARNESS" extract "$ARCHIVE" "$ENTRY" > "$WORK/ours"
unzip -p "$ARCHIVE" "$ENTRY" > "$WORK/theirs"
cmp -s "$WORK/ours" "$WORK/theirs" || { echo "zip_bench: the readers disagree on $ENTRY" >&2; exit 1; }

ours_list=$(best_of "$RUNS" "$HARNESS" list "$ARCHIVE")
unzip_list=$(best_of "$RUNS" unzip -l "$ARCHIVE")
ours_read=$(best_of "$RUNS" "$HARNESS" extract "$ARCHIVE" "$ENTRY_LAST")
unzip_read=$(best_of "$RUNS" unzip -p "$ARCHIVE" "$ENTRY_LAST")
set -- $("$HARNESS" warm "$ARCHIVE" "$WARM_ROUNDS" "$ENTRY" "$ENTRY_LAST" d000/f00000.htm)
warm_first_list=$1 warm_repeat_list=$2 warm_read=$3

printf '%-42s %12s %12s %8s\n' "measure (best of $RUNS, microseconds)" ours unzip ratio
printf '%-42s %12s %12s %8s\n' "list, cold process" "$ours_list" "$unzip_list" "$(ratio "$ours_list" "$unzip_list")"
printf '%-42s %12s %12s %8s\n' "read one entry, cold process" "$ours_read" "$unzip_read" "$(ratio "$ours_read" "$unzip_read")"
printf '%-42s %12s %12s %8s\n' "read one entry, warm (index kept)" "$warm_read" "$unzip_read" "$(ratio "$warm_read" "$unzip_read")"
printf '%-42s %12s\n' "in process: first listing (builds index)" "$warm_first_list"
printf '%-42s %12s\n' "in process: listing again (index kept)" "$warm_repeat_list"
