#!/bin/bash
# What the entry cache really holds: the reader's server process serving random entries of a
# 100,000-entry ZIP archive (small pages, so that the records around each entry count) and of
# a 10-entry one, measured from outside: its resident memory after the archive was opened and
# after ENTRY_BENCH_SECONDS of random reads by wrk, against the cache's budget. Prints a table,
# then "entry_cache_growth_vs_budget RATIO" (what the 100,000-entry archive's reads added,
# less what the 10-entry one's added, over the budget; at most 1 when the budget counts what
# the entries hold).
#
#   bench/entrycache_bench.sh [BUILD_DIR]    (default: build-bench next to the sources)
#   ENTRY_BENCH_SECONDS=10 ENTRY_BENCH_ENTRIES=100000
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
SECONDS_PER_RUN=${ENTRY_BENCH_SECONDS:-10}
ENTRIES=${ENTRY_BENCH_ENTRIES:-100000}
BUDGET_KB=32768  # CArchiveSession::kEntryCacheBudgetBytes

source "$ROOT/scripts/setup.sh"
source "$ROOT/bench/common.sh"
install_missing_packages wrk zip
bench_require entrycache_bench wrk zip
bench_build "$BUILD" OFF webserver_bench
HARNESS=$BUILD/bench/webserver_bench

bench_workdir entrycache_bench

make_tree_zip "$HARNESS" "$WORK/large" "$ENTRIES" "$WORK/large.zip" 6
make_tree_zip "$HARNESS" "$WORK/small" 10 "$WORK/small.zip" 6
cat >"$WORK/random.lua" <<'LUA'
local n = tonumber(os.getenv("ENTRIES"))
request = function()
  local i = math.random(0, n - 1)
  return wrk.format("GET", string.format("/d%03d/f%05d.htm", math.floor(i / 1000), i), {["Connection"] = "close"})
end
LUA

# measure ARCHIVE COUNT: sets OPENED and READ (kB resident after the open and after the reads)
# and RATE (requests/s).
measure() {
    bench_serve "$HARNESS" serve "$1" "$WORK"
    OPENED=$(bench_status_kb "$SERVER" VmRSS)
    RATE=$(cd "$WORK" && ENTRIES=$2 wrk -t2 -c8 -d"${SECONDS_PER_RUN}s" -s random.lua "http://127.0.0.1:$PORT/" |
        awk '/Requests\/sec/ { print $2 }')
    READ=$(bench_status_kb "$SERVER" VmRSS)
    bench_stop_server
}

echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %12s %14s %14s %12s\n' "archive" "requests/s" "opened kB" "after reads kB" "growth kB"
measure "$WORK/small.zip" 10
small_growth=$((READ - OPENED))
printf '%-22s %12s %14s %14s %12s\n' "10 entries" "$RATE" "$OPENED" "$READ" "$small_growth"
measure "$WORK/large.zip" "$ENTRIES"
large_growth=$((READ - OPENED))
printf '%-22s %12s %14s %14s %12s\n' "$ENTRIES entries" "$RATE" "$OPENED" "$READ" "$large_growth"
echo "entry_cache_growth_vs_budget $(ratio $((large_growth - small_growth)) "$BUDGET_KB")"
