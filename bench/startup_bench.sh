#!/bin/bash
# Start to first page, measured from outside: from just before the process starts
# until the reader records its page in its INI file (`tomelark book.zip`,
# `tomelark page.htm`, and a 100,000-entry archive against a 10-entry one), against
# a program that is nothing but an engine view until its loadFinished, which it
# records in a file of its own the same way. A watcher (startup_watch) starts each
# program, sees the file change through inotify, and ends the program with all it
# started. Every run has a fresh home (settings, data and engine cache folders);
# the programs take turns in each round; medians of STARTUP_BENCH_RUNS rounds.
# Prints a table, then:
#
#   startup_book_zip_vs_bare     tomelark book.zip / the bare view on its unpacked page (target <= 1.2)
#   startup_plain_file_vs_bare   tomelark page.htm / the bare view on it (target <= 1.2)
#   open_100k_vs_10_entries      tomelark on a 100,000-entry archive / on a 10-entry one (target <= 1.5)
#   gui_block_listing_100k_ms    the longest the reader's GUI thread goes without handling
#                                its events from File Open of the 100,000-entry archive to its
#                                page shown (target <= 50; measured inside the reader by the
#                                startup_bench harness); the listing's own time on the
#                                thread that lists is told beside it
#
#   bench/startup_bench.sh [BUILD_DIR]   (default: build-bench-gui next to the sources)
#   STARTUP_BENCH_RUNS=9 STARTUP_BENCH_ENTRIES=100000
#   STARTUP_BENCH_PLATFORM=offscreen (or xcb, with DISPLAY set)
#   STARTUP_BENCH_BEFORE=FILE: the reader program of another version, timed on the book and
#   the plain file in the same rounds, so that a before and after come from one run
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench-gui}
RUNS=${STARTUP_BENCH_RUNS:-9}
ENTRIES=${STARTUP_BENCH_ENTRIES:-100000}

source "$ROOT/scripts/setup.sh"
source "$ROOT/bench/common.sh"
install_missing_packages

bench_build "$BUILD" ON tomelark startup_watch startup_bare startup_bench webserver_bench
READER=$BUILD/tomelark
BARE=$BUILD/bench/startup_bare
WATCH=$BUILD/bench/startup_watch
HARNESS=$BUILD/bench/startup_bench
PAGES=$BUILD/bench/webserver_bench
BEFORE=${STARTUP_BENCH_BEFORE:-}

bench_workdir startup_bench
"$PAGES" make-pages "$WORK/book"
zip_folder "$WORK/book" "$WORK/book.zip" 9
make_tree_zip "$PAGES" "$WORK/few" 10 "$WORK/few.zip" 9
make_tree_zip "$PAGES" "$WORK/many" "$ENTRIES" "$WORK/many.zip" 9
PLAIN=$WORK/book/e10k.htm

bench_offscreen
export QT_QPA_PLATFORM=${STARTUP_BENCH_PLATFORM:-offscreen}
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# fresh_home DIR: points HOME and the XDG folders at new folders under DIR.
fresh_home() {
    rm -rf "$1"
    export HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_CACHE_HOME=$1/cache XDG_DATA_HOME=$1/data \
        XDG_RUNTIME_DIR=$1/run
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Milliseconds from just before the start to the page recorded; a run that records
# nothing within 60 s counts as 60 s. Each in a subshell: its home is its own.
# reader_page PREFIX ARG: the reader opening ARG, until its INI's KEY begins with PREFIX.
reader_page() (
    fresh_home "$WORK/run"
    local READER=${READER_OF_RUN:-$READER}
    local key=CurrentPath
    [ "$1" = "*/" ] && key=CurPathInZip
    local out
    out=$("$WATCH" 60000 "$XDG_CONFIG_HOME/tomelark/tomelark.ini" ParaBlock "$key" "$1" -- \
        "$READER" "$2" 2>/dev/null | awk '/^first_page_ms /{print $2}') || true
    rm -rf "$WORK/run"
    echo "${out:-60000}"
)
# bare_page FILE: the bare view loading FILE.
bare_page() (
    fresh_home "$WORK/run"
    local out
    out=$("$WATCH" 60000 "$WORK/run/bare.ini" bare loaded "file://" -- \
        "$BARE" "$1" "$WORK/run/bare.ini" 2>/dev/null | awk '/^first_page_ms /{print $2}') || true
    rm -rf "$WORK/run"
    echo "${out:-60000}"
)

echo "machine load before: $(uptime)"
# One round first, not counted: the programs' files come into the page cache.
bare_page "$WORK/book/index.htm" >/dev/null
reader_page "*/" "$WORK/book.zip" >/dev/null
bare_book=() reader_book=() bare_plain=() reader_plain=() reader_few=() reader_many=()
before_book=() before_plain=()
for _ in $(seq 1 "$RUNS"); do
    bare_book+=("$(bare_page "$WORK/book/index.htm")")
    reader_book+=("$(reader_page "*/" "$WORK/book.zip")")
    [ -z "$BEFORE" ] || before_book+=("$(READER_OF_RUN=$BEFORE reader_page "*/" "$WORK/book.zip")")
    bare_plain+=("$(bare_page "$PLAIN")")
    reader_plain+=("$(reader_page "file://$PLAIN" "$PLAIN")")
    [ -z "$BEFORE" ] || before_plain+=("$(READER_OF_RUN=$BEFORE reader_page "file://$PLAIN" "$PLAIN")")
    reader_few+=("$(reader_page "*/" "$WORK/few.zip")")
    reader_many+=("$(reader_page "*/" "$WORK/many.zip")")
done
# The GUI thread's longest gap while the reader, started on its home page (a data
# folder of its own each time, so nothing is restored), opens the large archive.
gui_block() (
    fresh_home "$WORK/run"
    local out
    out=$(timeout 60 "$HARNESS" block "$1" 2>/dev/null | awk '/^gui_block_ms /{print $2}') || true
    rm -rf "$WORK/run"
    echo "${out:-60000}"
)
block_many=() list_many=()
for _ in $(seq 1 "$RUNS"); do
    block_many+=("$(gui_block "$WORK/many.zip")")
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
echo "start to first page recorded, ms, from outside (medians of $RUNS, $QT_QPA_PLATFORM, a fresh home each run)"
printf '%-34s %10s %10s %8s\n' "" reader bare ratio
printf '%-34s %10s %10s %8s\n' "book.zip (home page index.htm)" "$m_reader_book" "$m_bare_book" "$(ratio "$m_reader_book" "$m_bare_book")"
printf '%-34s %10s %10s %8s\n' "plain file (10 KB page)" "$m_reader_plain" "$m_bare_plain" "$(ratio "$m_reader_plain" "$m_bare_plain")"
echo "  book runs:  reader ${reader_book[*]}; bare ${bare_book[*]}"
echo "  plain runs: reader ${reader_plain[*]}; bare ${bare_plain[*]}"
if [ -n "$BEFORE" ]; then
    m_before_book=$(echo "${before_book[*]}" | median)
    m_before_plain=$(echo "${before_plain[*]}" | median)
    echo "before ($BEFORE), same rounds: book $m_before_book ms ($(ratio "$m_before_book" "$m_bare_book") x bare)," \
        "plain file $m_before_plain ms ($(ratio "$m_before_plain" "$m_bare_plain") x bare)"
    echo "  before book runs:  ${before_book[*]}"
    echo "  before plain runs: ${before_plain[*]}"
fi
echo "archive of $ENTRIES entries: $m_many ms, of 10 entries: $m_few ms"
echo "opening it: the GUI thread's longest gap $m_block ms; the listing itself $m_list ms on the thread that lists"
echo "machine load after: $(uptime)"
echo
echo "startup_book_zip_vs_bare $(ratio "$m_reader_book" "$m_bare_book")"
echo "startup_plain_file_vs_bare $(ratio "$m_reader_plain" "$m_bare_plain")"
echo "open_100k_vs_10_entries $(ratio "$m_many" "$m_few")"
echo "gui_block_listing_100k_ms $m_block"
