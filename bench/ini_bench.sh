#!/bin/sh
# The INI reads of start-up (option block, recent lists, bar state, window placement) on
# one large INI file, against a plain read of the same file, in one run. Prints times and
# the ratio (start-up reads / plain read).
#
#   bench/ini_bench.sh [BUILD_DIR]    (default: build-bench next to the sources)
#   INI_BENCH_MEGABYTES=10 INI_BENCH_ROUNDS=5
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
MEGABYTES=${INI_BENCH_MEGABYTES:-10}
ROUNDS=${INI_BENCH_ROUNDS:-5}
. "$ROOT/bench/common.sh"

bench_require ini_bench cmake
bench_build "$BUILD" OFF ini_bench
HARNESS=$BUILD/bench/ini_bench

bench_workdir ini_bench
INI=$WORK/tomelark.ini
"$HARNESS" make "$INI" "$MEGABYTES"
# As at a real start, the file was last written a while ago (at the last exit): a file
# changed within the last seconds is parsed anew at every read.
sleep 4
keys=$(grep -c '=' "$INI")
echo "INI file: $(stat -c %s "$INI") bytes, $keys keys"

# Each start is a fresh process, as the reader's own is; best of $ROUNDS for each measure.
plain= startup=
i=0
while [ "$i" -lt "$ROUNDS" ]; do
    set -- $("$HARNESS" start "$INI")
    if [ -z "$plain" ] || [ "$1" -lt "$plain" ]; then plain=$1; fi
    if [ -z "$startup" ] || [ "$2" -lt "$startup" ]; then startup=$2; fi
    i=$((i + 1))
done
printf '%-44s %12s %8s\n' "measure (best of $ROUNDS, microseconds)" time ratio
printf '%-44s %12s %8s\n' "plain read of the file" "$plain" 1
printf '%-44s %12s %8s\n' "start-up INI reads (target: well under 1 s)" "$startup" "$(ratio "$startup" "$plain")"
