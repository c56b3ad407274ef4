# Shared by the bench/*.sh scripts (sourced, not run; plain sh, so that the sh and the
# bash scripts can both take it): the release build of the harnesses, a scratch folder
# removed at exit, the archives the harnesses make, and the arithmetic of the tables.
# The script sets ROOT (the sources) before sourcing it.

# bench_require NAME TOOL...: stops with NAME's message when a TOOL is not installed.
bench_require() {
    local name=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is missing" >&2; exit 1; }
    done
}

# bench_build BUILD_DIR GUI TARGET...: a release build of the TARGETs into BUILD_DIR, with
# the windowed code when GUI is ON (OFF: the core alone); no tests.
bench_build() {
    local build=$1 gui=$2
    shift 2
    cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOMELARK_BENCH=ON \
        -DTOMELARK_BUILD_GUI="$gui" -DTOMELARK_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j4 --target "$@" >/dev/null
}

# bench_workdir NAME: sets WORK to a fresh folder under TMPDIR, removed when the script ends
# (a server of bench_serve still running is ended first).
bench_workdir() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    SERVER=
    trap '[ -n "${SERVER:-}" ] && kill "$SERVER" 2>/dev/null; rm -rf "$WORK"' EXIT INT TERM
}

# bench_serve COMMAND...: runs COMMAND (a harness that prints "port N" once it serves) in the
# background; sets SERVER (its pid) and PORT. Stops the bench when it ends or prints no port
# within 30 s.
bench_serve() {
    rm -f "$WORK/serve.port"
    "$@" >"$WORK/serve.port" 2>/dev/null &
    SERVER=$!
    local i=0
    until grep -q '^port ' "$WORK/serve.port" 2>/dev/null; do
        i=$((i + 1))
        if [ "$i" -gt 3000 ] || ! kill -0 "$SERVER" 2>/dev/null; then
            echo "bench: $1 did not start serving" >&2
            exit 1
        fi
        sleep 0.01
    done
    PORT=$(awk '/^port / { print $2 }' "$WORK/serve.port")
}

# bench_stop_server: ends SERVER and waits for it.
bench_stop_server() {
    kill "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
    SERVER=
}

# bench_status_kb PID FIELD: a kB figure of the process's /proc status (VmRSS, VmHWM...).
bench_status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

# bench_offscreen: the windowed harnesses draw offscreen, with caches, data and runtime
# folders of their own under WORK, so that no run sees the user's or an earlier run's.
bench_offscreen() {
    export QT_QPA_PLATFORM=offscreen
    export XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# zip_folder FOLDER ARCHIVE LEVEL: ARCHIVE holds what FOLDER holds, at zip's LEVEL (0-9).
zip_folder() {
    (cd "$1" && zip -q -r "-$3" "$2" .)
}

# make_tree_zip HARNESS FOLDER COUNT ARCHIVE LEVEL: COUNT small pages made by HARNESS's
# make-tree into FOLDER, zipped into ARCHIVE; FOLDER is left for the caller.
make_tree_zip() {
    "$1" make-tree "$2" "$3"
    zip_folder "$2" "$4" "$5"
}

# best_of RUNS COMMAND...: the best wall time of RUNS runs of COMMAND in microseconds
# (its output discarded).
best_of() {
    local runs=$1 best= i=0 start end t
    shift
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        t=$(( (end - start) / 1000 ))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
        i=$((i + 1))
    done
    echo "$best"
}

# The median of the numbers on stdin (separated by spaces or lines).
median() {
    tr ' ' '\n' | sed '/^$/d' | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ratio A B: A / B to three significant digits.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3g", a / b }'; }
