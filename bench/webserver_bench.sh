#!/bin/bash
# The local web server, serving entries of ZIP archives through the reader's
# current archive, against nginx serving the same files unpacked (workers auto,
# sendfile), in one run. Both are measured with wrk opening a new connection for
# every request ("Connection: close"). Prints tables, then one "name value" line
# per target:
#
#   web_client_saturates_nginx   nginx's requests/s of the 10 KB entry with the most client
#                                threads / with the threads measured at (about 1.0 when the
#                                client is not what limits nginx; above 1.05 it is)
#   web_10k_vs_nginx             requests/s of a 10 KB deflated entry at that client, ours / nginx
#                                (target >= 1.0)
#   web_10k_c1_vs_nginx          the same at one connection at a time (target >= 1.0)
#   web_1m_vs_nginx              requests/s of a 1 MB entry at that client (target >= 1.0)
#   web_1m_p99_vs_nginx          its 99th percentile latency, ours / nginx (target <= 1.0)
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
# turns in each round (which of the two goes first alternates from round to round;
# at one connection each round has the two pairs A B B A) so that both see the
# same load on a shared machine. The 10 KB entry is measured at each count of
# client threads of WEB_BENCH_THREAD_STEPS (by default half, four fifths and all of
# the processors), at WEB_BENCH_CONNECTIONS connections; the targets are read at
# WEB_BENCH_THREADS (by default the middle step).
#
#   bench/webserver_bench.sh [BUILD_DIR]    (default: build-bench next to the sources)
#   WEB_BENCH_SECONDS=5 WEB_BENCH_ROUNDS=4 WEB_BENCH_THREAD_STEPS="7 12 15" WEB_BENCH_THREADS=12
#   WEB_BENCH_CONNECTIONS=256 WEB_BENCH_ENTRIES=100000 WEB_BENCH_BIG_MB=100 WEB_BENCH_SLOW=500
#   WEB_BENCH_SLOW_SECONDS=20
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
SECONDS_PER_RUN=${WEB_BENCH_SECONDS:-5}
ROUNDS=${WEB_BENCH_ROUNDS:-4}
PROCESSORS=$(nproc)
THREAD_STEPS=${WEB_BENCH_THREAD_STEPS:-"$(( (PROCESSORS + 1) / 2 )) $(( (PROCESSORS * 4 + 4) / 5 )) $PROCESSORS"}
read -r -a STEPS <<<"$THREAD_STEPS"
THREADS=${WEB_BENCH_THREADS:-${STEPS[$(( ${#STEPS[@]} / 2 ))]}}
[[ " ${STEPS[*]} " == *" $THREADS "* ]] || STEPS+=("$THREADS")
CONNECTIONS=${WEB_BENCH_CONNECTIONS:-256}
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

# "requests/s p99_ms" of one wrk run; errors are told on stderr (and counted by failures()).
measure() {
    local threads=$1 connections=$2 url=$3 out
    shift 3
    out=$(wrk -t"$threads" -c"$connections" -d"${SECONDS_PER_RUN}s" --latency -H "Connection: close" "$url" "$@")
    if grep -q -E 'Socket errors|Non-2xx' <<<"$out"; then
        echo "webserver_bench: errors from $url:" >&2
        grep -E 'Socket errors|Non-2xx' <<<"$out" >&2
    fi
    awk 'function ms(t) {
             if (t ~ /us$/) return substr(t, 1, length(t) - 2) / 1000
             if (t ~ /ms$/) return substr(t, 1, length(t) - 2) + 0
             if (t ~ /s$/) return substr(t, 1, length(t) - 1) * 1000
             return t + 0
         }
         /^Requests\/sec:/ { rps = $2 }
         $1 == "99%" { p99 = ms($2) }
         END { printf "%s %.3f\n", rps, p99 }' <<<"$out"
}

# Requests per second alone.
rate() { measure "$@" | awk '{ print $1 }'; }

# Replies missing (socket errors), failed (non-2xx) or not byte-exact in one checked run.
failures() {
    local connections=$1 url=$2 file=$3 out
    out=$(wrk -t"$((THREADS < connections ? THREADS : connections))" -c"$connections" -d"${SECONDS_PER_RUN}s" -H "Connection: close" \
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
ours_url=http://127.0.0.1:$SERVER_PORT
nginx_url=http://127.0.0.1:$NGINX_PORT
# Results by name: "ours_10k_t12", "nginx_1m"...; each a list of the rounds' values.
declare -A results
keep() { results[$1]="${results[$1]:-} $2"; }
last_two() { awk '{ print $(NF - 1) "," $NF }' <<<"${results[$1]}"; }
# Each pair of runs in a round: ours first in odd rounds, nginx first in even ones,
# so that neither always runs right after the same load. `both STEP [FLIP]`: FLIP 1
# takes the other order.
both() {
    local step=$1 flip=${2:-0}
    if [ $(((round + flip) % 2)) -eq 1 ]; then "$step" ours "$ours_url"; "$step" nginx "$nginx_url"
    else "$step" nginx "$nginx_url"; "$step" ours "$ours_url"; fi
}
# The same twice, the second pair in the other order (A B B A): a run at one
# connection right after the runs at 256 is slower whichever server it is.
both_twice() {
    both "$1"
    both "$1" 1
}
run_10k() { keep "$1_10k_t$threads" "$(rate "$threads" "$CONNECTIONS" "$2/e10k.htm")"; }
run_c1() { keep "$1_c1" "$(rate 1 1 "$2/e10k.htm")"; }
run_1m() {
    local rps p99
    read -r rps p99 < <(measure "$THREADS" "$CONNECTIONS" "$2/e1m.htm")
    keep "$1_1m" "$rps"
    keep "$1_1m_p99" "$p99"
}
for round in $(seq 1 "$ROUNDS"); do
    line="round $round:"
    for threads in "${STEPS[@]}"; do
        both run_10k
        line="$line 10 KB -t$threads ours ${results[ours_10k_t$threads]##* } nginx ${results[nginx_10k_t$threads]##* };"
    done
    both_twice run_c1
    both run_1m
    echo "$line 10 KB -c1 ours $(last_two ours_c1) nginx $(last_two nginx_c1);" \
        "1 MB ours ${results[ours_1m]##* } (p99 ${results[ours_1m_p99]##* } ms)" \
        "nginx ${results[nginx_1m]##* } (p99 ${results[nginx_1m_p99]##* } ms)"
done
kill "$NGINX_PID"
wait "$NGINX_PID" || true
NGINX_PID=
declare -A medians
for name in "${!results[@]}"; do medians[$name]=$(echo "${results[$name]}" | median); done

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
few_rps=$(rate 1 1 "http://127.0.0.1:$SERVER_PORT/" -s "$WORK/random.lua" -- 10)
stop_ours
many_entry=$(printf 'd%03d/f%05d.htm' $((ENTRIES / 2 / 1000)) $((ENTRIES / 2)))
start_ours "$WORK/many.zip" "$WORK/many" "$many_entry"
many_rps=$(rate 1 1 "http://127.0.0.1:$SERVER_PORT/" -s "$WORK/random.lua" -- "$ENTRIES")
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

usec() { awk -v r="$1" 'BEGIN { printf "%.0f", 1e6 / r }'; }
top=${STEPS[-1]}

echo
echo "wrk -c$CONNECTIONS, ${SECONDS_PER_RUN}s per run, a new connection per request; medians of $ROUNDS rounds"
printf '%-34s %12s %12s %8s\n' "requests per second" ours nginx ratio
for threads in "${STEPS[@]}"; do
    printf '%-34s %12s %12s %8s\n' "10 KB entry, wrk -t$threads" "${medians[ours_10k_t$threads]}" \
        "${medians[nginx_10k_t$threads]}" "$(ratio "${medians[ours_10k_t$threads]}" "${medians[nginx_10k_t$threads]}")"
done
printf '%-34s %12s %12s %8s\n' "10 KB entry, wrk -t1 -c1" "${medians[ours_c1]}" "${medians[nginx_c1]}" \
    "$(ratio "${medians[ours_c1]}" "${medians[nginx_c1]}")"
printf '%-34s %12s %12s %8s\n' "1 MB entry, wrk -t$THREADS" "${medians[ours_1m]}" "${medians[nginx_1m]}" \
    "$(ratio "${medians[ours_1m]}" "${medians[nginx_1m]}")"
printf '%-34s %12s %12s %8s\n' "1 MB entry, p99 latency in ms" "${medians[ours_1m_p99]}" "${medians[nginx_1m_p99]}" \
    "$(ratio "${medians[ours_1m_p99]}" "${medians[nginx_1m_p99]}")"
echo "one connection at a time, a random entry per request: $(usec "$many_rps") us ($ENTRIES entries), $(usec "$few_rps") us (10 entries)"
echo "peak resident growth serving a $big_bytes-byte entry: $(((hwm_after - rss_before) / 1024)) MiB"
echo "reader beside $SLOW slow clients: $slow_served of $slow_asked served, median $slow_median ms"
echo "one entry, fresh process: ours $ours_fresh us, unzip -p $unzip_fresh us"
echo "machine load after: $(uptime)"
echo
echo "web_client_saturates_nginx $(ratio "${medians[nginx_10k_t$top]}" "${medians[nginx_10k_t$THREADS]}") (-t$top / -t$THREADS)"
echo "web_10k_vs_nginx $(ratio "${medians[ours_10k_t$THREADS]}" "${medians[nginx_10k_t$THREADS]}")"
echo "web_10k_c1_vs_nginx $(ratio "${medians[ours_c1]}" "${medians[nginx_c1]}")"
echo "web_1m_vs_nginx $(ratio "${medians[ours_1m]}" "${medians[nginx_1m]}")"
echo "web_1m_p99_vs_nginx $(ratio "${medians[ours_1m_p99]}" "${medians[nginx_1m_p99]}")"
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
