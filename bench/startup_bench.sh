#!/bin/bash
# Start to first page shown: the reader (`tomelark book.zip`, `tomelark page.htm`,
# and a 100,000-entry archive against a 10-entry one) against a program that is
# nothing but an engine view loading the same page, in the same environment
# (offscreen, a fresh data folder kept across the runs). Medians of
# STARTUP_BENCH_RUNS runs, taken in turns. Prints a table, then:
#
#   startup_book_zip_vs_bare     tomelark book.zip / the bare view on its unpacked page (target <= 1.3)
#   startup_plain_file_vs_bare   tomelark page.htm / the bare view on it (target <= 1.3)
#   open_100k_vs_10_entries      tomelark on a 100,000-entry archive / on a 10-entry one (target <= 1.5)
#   gui_block_listing_100k_ms    the longest the reader's GUI thread goes without handling
#                                its events from File Open of the 100,000-entry archive to its
#                                page shown (target <= 50); the listing's own time on the
#                                thread that lists is told beside it
#
#   bench/startup_bench.sh [BUILD_DIR]   (default: build-bench-gui next to the sources)
#   STARTUP_BENCH_RUNS=5 STARTUP_BENCH_ENTRIES=100000
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench-gui}
RUNS=${STARTUP_BENCH_RUNS:-5}
ENTRIES=${STARTUP_BENCH_ENTRIES:-100000}

source "$ROOT/scripts/setup.sh"
source "$ROOT/bench/common.sh"
install_missing_packages

bench_build "$BUILD" ON startup_bench webserver_bench
HARNESS=$BUILD/bench/startup_bench
PAGES=$BUILD/bench/webserver_bench

bench_workdir startup_bench
"$PAGES" make-pages "$WORK/book"
zip_folder "$WORK/book" "$WORK/book.zip" 9
make_tree_zip "$PAGES" "$WORK/few" 10 "$WORK/few.zip" 9
make_tree_zip "$PAGES" "$WORK/many" "$ENTRIES" "$WORK/many.zip" 9
PLAIN=$WORK/book/e10k.htm

bench_offscreen
# A settings folder of its own too, kept across the runs.
export XDG_CONFIG_HOME=$WORK/config
mkdir -p "$XDG_CONFIG_HOME"

# Milliseconds from just before the start to the first page; a run that shows
# nothing within 60 s counts as 60 s.
first_page() {
    local out
    out=$(timeout 60 "$HARNESS" "$1" "$(date +%s%N)" "${@:2}" 2>/dev/null | awk '/^first_page_ms /{print $2}') || true
    echo "${out:-60000}"
}

echo "machine load before: $(uptime)"
# One run of each first, not counted: the data folder and the engine's caches are made.
first_page reader "$WORK/book.zip" >/dev/null
first_page bare "$WORK/book/index.htm" >/dev/null
bare_book=() reader_book=() bare_plain=() reader_plain=() reader_few=() reader_many=()
for _ in $(seq 1 "$RUNS"); do
    bare_book+=("$(first_page bare "$WORK/book/index.htm")")
    reader_book+=("$(first_page reader "$WORK/book.zip")")
    bare_plain+=("$(first_page bare "$PLAIN")")
    reader_plain+=("$(first_page reader "$PLAIN")")
    reader_few+=("$(first_page reader "$WORK/few.zip")")
    reader_many+=("$(first_page reader "$WORK/many.zip")")
done
# The GUI thread's longest gap while the reader, started on its home page (a data
# folder of its own each time, so nothing is restored), opens the large archive.
gui_block() {
    local out config=$WORK/block-config-$1
    mkdir -p "$config"
    out=$(XDG_CONFIG_HOME=$config timeout 60 "$HARNESS" block "$(date +%s%N)" "$2" 2>/dev/null |
        awk '/^gui_block_ms /{print $2}') || true
    rm -rf "$config"
    echo "${out:-60000}"
}
block_many=() list_many=()
for run in $(seq 1 "$RUNS"); do
    block_many+=("$(gui_block "$run" "$WORK/many.zip")")
    list_many+=("$(("$("$PAGES" open "$WORK/many.zip")" / 1000))")
done

m_bare_book=$(echo "${bare_book[*]}" | median)
m_reader_book=$(echo "${reader_book[*]}" | median)
m_bare_plain=$(echo "${bare_plain[*]}" | median)
m_reader_plain=$(echo "${reader_plain[*]}" | median)
m_few=$(echo "${reader_few[*]}" | median)
m_many=$(echo "${reader_many[*]}" | median)
m_block=$(echo "${block_many[*]}" | median)
m_list=$(echo "${list_many[*]}" | median)

echo
echo "start to first page shown, ms (medians of $RUNS, offscreen)"
printf '%-34s %10s %10s %8s\n' "" reader bare ratio
printf '%-34s %10s %10s %8s\n' "book.zip (home page index.htm)" "$m_reader_book" "$m_bare_book" "$(ratio "$m_reader_book" "$m_bare_book")"
printf '%-34s %10s %10s %8s\n' "plain file (10 KB page)" "$m_reader_plain" "$m_bare_plain" "$(ratio "$m_reader_plain" "$m_bare_plain")"
echo "archive of $ENTRIES entries: $m_many ms, of 10 entries: $m_few ms"
echo "opening it: the GUI thread's longest gap $m_block ms; the listing itself $m_list ms on the thread that lists"
echo "machine load after: $(uptime)"
echo
echo "startup_book_zip_vs_bare $(ratio "$m_reader_book" "$m_bare_book")"
echo "startup_plain_file_vs_bare $(ratio "$m_reader_plain" "$m_bare_plain")"
echo "open_100k_vs_10_entries $(ratio "$m_many" "$m_few")"
echo "gui_block_listing_100k_ms $m_block"
