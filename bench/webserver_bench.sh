#!/bin/bash
# The local web server, serving entries of ZIP archives through the reader's
# current archive, against nginx serving the same files unpacked, in one run.
# Both are measured with wrk opening a new connection for every request
# ("Connection: close"). Prints a table, then one "name value" line per target:
#
#   web_10k_vs_nginx             requests/s of a 10 KB deflated entry, ours / nginx (target >= 1.0)
#   web_1m_vs_nginx              the same for a 1 MB entry (target >= 0.5)
#   web_failures_c32             replies missing, failed or not byte-exact in 5 runs at 32
#   web_failures_c256            ... and at 256 concurrent connections (target 0 each)
#   web_random_100k_vs_10        time of a random entry per request, 100,000-entry archive /
#                                10-entry one (target <= 1.1)
#   web_peak_rss_vs_entry        peak resident growth while serving one 100 MB entry / its size (<= 1.2)
#   web_reader_beside_500_slow   share of the reader's requests served while 500 slow clients
#                                are connected (target 1), and their median in ms (< 10)
#   zip_one_entry_vs_unzip       one entry of the 100,000-entry archive in a fresh process,
#                                ours / unzip -p (target <= 1.0)
#
# Throughput figures are medians of WEB_BENCH_ROUNDS rounds, ours and nginx taking
# turns in each round so that both see the same load on a shared machine.
#
#   bench/webserver_bench.sh [BUILD_DIR]    (default: build-bench next to the sources)
#   WEB_BENCH_SECONDS=10 WEB_BENCH_ROUNDS=4 WEB_BENCH_THREADS=4 WEB_BENCH_CONNECTIONS=32
#   WEB_BENCH_ENTRIES=100000 WEB_BENCH_BIG_MB=100 WEB_BENCH_SLOW=500 WEB_BENCH_SLOW_SECONDS=20
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
SECONDS_PER_RUN=${WEB_BENCH_SECONDS:-10}
ROUNDS=${WEB_BENCH_ROUNDS:-4}
THREADS=${WEB_BENCH_THREADS:-4}
CONNECTIONS=${WEB_BENCH_CONNECTIONS:-32}
ENTRIES=${WEB_BENCH_ENTRIES:-100000}
BIG_MB=${WEB_BENCH_BIG_MB:-100}
SLOW=${WEB_BENCH_SLOW:-500}
SLOW_SECONDS=${WEB_BENCH_SLOW_SECONDS:-20}
NGINX=/usr/sbin/nginx

# The bench's own tools, installed as the project's scripts install packages.
source "$ROOT/scripts/setup.sh"
source "$ROOT/bench/common.sh"
install_missing_packages nginx-light wrk

bench_build "$BUILD" OFF webserver_bench zip_bench
HARNESS=$BUILD/bench/webserver_bench
ZIP_HARNESS=$BUILD/bench/zip_bench

bench_workdir webserver_bench
# nginx's workers may run as another user: they must reach the files.
chmod 755 "$WORK"
SERVER_PID=
NGINX_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

echo "machine load before: $(uptime)"
echo "making the archives in $WORK ..."
"$HARNESS" make-pages "$WORK/www"
zip_folder "$WORK/www" "$WORK/sizes.zip" 9
make_tree_zip "$HARNESS" "$WORK/few" 10 "$WORK/few.zip" 9
make_tree_zip "$HARNESS" "$WORK/many" "$ENTRIES" "$WORK/many.zip" 9
mkdir -p "$WORK/big"
"$HARNESS" make-big "$WORK/big/big.htm" "$BIG_MB"
(cd "$WORK/big" && zip -q -9 "$WORK/big.zip" big.htm)
chmod -R a+rX "$WORK/www"

# Starts our server on an archive; sets SERVER_PORT. The harness checks the entries first.
start_ours() {
    local archive=$1 root=$2
    shift 2
    "$HARNESS" serve "$archive" "$root" "$@" > "$WORK/serve.out" &
    SERVER_PID=$!
    SERVER_PORT=
    for _ in $(seq 1 600); do
        SERVER_PORT=$(awk '/^port /{print $2}' "$WORK/serve.out")
        [ -n "$SERVER_PORT" ] && return 0
        kill -0 "$SERVER_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "webserver_bench: our server did not come up on $archive" >&2
    exit 1
}

stop_ours() {
    kill "$SERVER_PID"
    wait "$SERVER_PID" || true
    SERVER_PID=
}

# Checks every reply against the file and counts the ones that differ.
cat > "$WORK/check.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args)
    local file = io.open(args[1], "rb")
    expected = file:read("*a")
    file:close()
    wrong = 0
end
function response(status, headers, body)
    if status ~= 200 or body ~= expected then wrong = wrong + 1 end
end
function done(summary, latency, requests)
    local total = 0
    for _, thread in ipairs(threads) do total = total + thread:get("wrong") end
    io.write(string.format("wrong replies: %d\n", total))
end
LUA

# A random page of a make-tree archive for every request.
cat > "$WORK/random.lua" <<'LUA'
function init(args)
    count = tonumber(args[1])
    math.randomseed(os.time() + math.floor(os.clock() * 1000000))
end
function request()
    local i = math.random(0, count - 1)
    return wrk.format("GET", string.format("/d%03d/f%05d.htm", math.floor(i / 1000), i))
end
LUA

# Requests per second of one wrk run; errors are told on stderr (and counted by failures()).
measure() {
    local threads=$1 connections=$2 url=$3 out
    shift 3
    out=$(wrk -t"$threads" -c"$connections" -d"${SECONDS_PER_RUN}s" -H "Connection: close" "$url" "$@")
    if grep -q -E 'Socket errors|Non-2xx' <<<"$out"; then
        echo "webserver_bench: errors from $url:" >&2
        grep -E 'Socket errors|Non-2xx' <<<"$out" >&2
    fi
    awk '/^Requests\/sec:/{print $2}' <<<"$out"
}

# Replies missing (socket errors), failed (non-2xx) or not byte-exact in one checked run.
failures() {
    local connections=$1 url=$2 file=$3 out
    out=$(wrk -t"$THREADS" -c"$connections" -d"${SECONDS_PER_RUN}s" -H "Connection: close" \
        -s "$WORK/check.lua" "$url" -- "$file")
    awk '/Socket errors:/ { gsub(",", ""); n += $4 + $6 + $8 + $10 }
         /Non-2xx or 3xx responses:/ { n += $5 }
         /^wrong replies:/ { n += $3 }
         END { print n + 0 }' <<<"$out"
}


NGINX_PORT=$("$HARNESS" choose-port)
mkdir -p "$WORK/nginx/logs"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $WORK/nginx/body;
    proxy_temp_path $WORK/nginx/proxy;
    fastcgi_temp_path $WORK/nginx/fastcgi;
    uwsgi_temp_path $WORK/nginx/uwsgi;
    scgi_temp_path $WORK/nginx/scgi;
    server {
        listen 127.0.0.1:$NGINX_PORT backlog=4096;
        root $WORK/www;
    }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2>>"$WORK/nginx/error.log" &
NGINX_PID=$!
for _ in $(seq 1 100); do
    "$HARNESS" fetch "$NGINX_PORT" e10k.htm > "$WORK/nginx.e10k" 2>/dev/null && [ -s "$WORK/nginx.e10k" ] && break
    sleep 0.1
done
for entry in e10k.htm e1m.htm; do
    "$HARNESS" fetch "$NGINX_PORT" "$entry" | cmp -s - "$WORK/www/$entry" ||
        { echo "webserver_bench: nginx does not serve $entry as stored" >&2; cat "$WORK/nginx/error.log" >&2; exit 1; }
done

start_ours "$WORK/sizes.zip" "$WORK/www" index.htm e10k.htm e1m.htm
ours_10k=() nginx_10k=() ours_1m=() nginx_1m=()
for round in $(seq 1 "$ROUNDS"); do
    ours_10k+=("$(measure "$THREADS" "$CONNECTIONS" "http://127.0.0.1:$SERVER_PORT/e10k.htm")")
    nginx_10k+=("$(measure "$THREADS" "$CONNECTIONS" "http://127.0.0.1:$NGINX_PORT/e10k.htm")")
    ours_1m+=("$(measure "$THREADS" "$CONNECTIONS" "http://127.0.0.1:$SERVER_PORT/e1m.htm")")
    nginx_1m+=("$(measure "$THREADS" "$CONNECTIONS" "http://127.0.0.1:$NGINX_PORT/e1m.htm")")
    echo "round $round: 10 KB ours ${ours_10k[-1]} nginx ${nginx_10k[-1]}; 1 MB ours ${ours_1m[-1]} nginx ${nginx_1m[-1]}"
done
kill "$NGINX_PID"
wait "$NGINX_PID" || true
NGINX_PID=

# Robustness: 5 checked runs at 32 and at 256 connections, half on each entry size.
fail_32=0 fail_256=0
for run in 1 2 3 4 5; do
    entry=$([ $((run % 2)) -eq 1 ] && echo e10k.htm || echo e1m.htm)
    fail_32=$((fail_32 + $(failures 32 "http://127.0.0.1:$SERVER_PORT/$entry" "$WORK/www/$entry")))
    fail_256=$((fail_256 + $(failures 256 "http://127.0.0.1:$SERVER_PORT/$entry" "$WORK/www/$entry")))
done

# The reader's own requests while slow clients of the same user hold connections.
read -r _ slow_asked _ slow_served _ slow_median < <("$HARNESS" slow "$SERVER_PORT" "$SLOW" "$SLOW_SECONDS" index.htm)
stop_ours

# One connection at a time: a random entry per request, archive size against archive size.
start_ours "$WORK/few.zip" "$WORK/few" d000/f00005.htm
few_rps=$(measure 1 1 "http://127.0.0.1:$SERVER_PORT/" -s "$WORK/random.lua" -- 10)
stop_ours
many_entry=$(printf 'd%03d/f%05d.htm' $((ENTRIES / 2 / 1000)) $((ENTRIES / 2)))
start_ours "$WORK/many.zip" "$WORK/many" "$many_entry"
many_rps=$(measure 1 1 "http://127.0.0.1:$SERVER_PORT/" -s "$WORK/random.lua" -- "$ENTRIES")
stop_ours

# Peak memory while one 100 MB entry is served.
start_ours "$WORK/big.zip" "$WORK/big"
rss_before=$(awk '/^VmRSS:/ { print $2 }' "/proc/$SERVER_PID/status")
"$HARNESS" fetch "$SERVER_PORT" big.htm > "$WORK/big.out"
hwm_after=$(awk '/^VmHWM:/ { print $2 }' "/proc/$SERVER_PID/status")
cmp -s "$WORK/big.out" "$WORK/big/big.htm" || { echo "webserver_bench: the big entry came back wrong" >&2; exit 1; }
rm -f "$WORK/big.out"
stop_ours
big_bytes=$(stat -c %s "$WORK/big/big.htm")
peak_ratio=$(awk -v h="$hwm_after" -v r="$rss_before" -v b="$big_bytes" 'BEGIN { printf "%.3g", (h - r) * 1024 / b }')

# One entry of the large archive in a fresh process, ours against unzip -p (best of 5).
ours_fresh=$(best_of 5 "$ZIP_HARNESS" extract "$WORK/many.zip" "$many_entry")
unzip_fresh=$(best_of 5 unzip -p "$WORK/many.zip" "$many_entry")

m_ours_10k=$(echo "${ours_10k[*]}" | median)
m_nginx_10k=$(echo "${nginx_10k[*]}" | median)
m_ours_1m=$(echo "${ours_1m[*]}" | median)
m_nginx_1m=$(echo "${nginx_1m[*]}" | median)
usec() { awk -v r="$1" 'BEGIN { printf "%.0f", 1e6 / r }'; }

echo
echo "wrk -t$THREADS -c$CONNECTIONS, ${SECONDS_PER_RUN}s per run, a new connection per request; medians of $ROUNDS rounds"
printf '%-34s %12s %12s %8s\n' "requests per second" ours nginx ratio
printf '%-34s %12s %12s %8s\n' "10 KB entry" "$m_ours_10k" "$m_nginx_10k" "$(ratio "$m_ours_10k" "$m_nginx_10k")"
printf '%-34s %12s %12s %8s\n' "1 MB entry" "$m_ours_1m" "$m_nginx_1m" "$(ratio "$m_ours_1m" "$m_nginx_1m")"
echo "one connection at a time, a random entry per request: $(usec "$many_rps") us ($ENTRIES entries), $(usec "$few_rps") us (10 entries)"
echo "peak resident growth serving a $big_bytes-byte entry: $(((hwm_after - rss_before) / 1024)) MiB"
echo "reader beside $SLOW slow clients: $slow_served of $slow_asked served, median $slow_median ms"
echo "one entry, fresh process: ours $ours_fresh us, unzip -p $unzip_fresh us"
echo "machine load after: $(uptime)"
echo
echo "web_10k_vs_nginx $(ratio "$m_ours_10k" "$m_nginx_10k")"
echo "web_1m_vs_nginx $(ratio "$m_ours_1m" "$m_nginx_1m")"
echo "web_failures_c32 $fail_32"
echo "web_failures_c256 $fail_256"
echo "web_random_100k_vs_10 $(ratio "$few_rps" "$many_rps")"
echo "web_peak_rss_vs_entry $peak_ratio"
echo "web_reader_beside_${SLOW}_slow $(ratio "$slow_served" "$slow_asked") median_ms $slow_median"
echo "zip_one_entry_vs_unzip $(ratio "$ours_fresh" "$unzip_fresh")"

# The start-up targets: the reader's first page against a bare engine view.
if [ -z "${WEB_BENCH_NO_STARTUP:-}" ]; then
    echo
    "$ROOT/bench/startup_bench.sh"
fi
