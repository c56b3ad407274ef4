#!/bin/bash
# The local web server, serving entries of ZIP archives through the reader's
# current archive, against nginx serving the same files unpacked, in one run.
# Both are measured with wrk opening a new connection for every request
# ("Connection: close"), for a 10 KB and a 1 MB entry; then the time of one
# request to an archive of 100,000 entries against one of 10 entries.
# Prints requests per second and ratios (ours / nginx: above 1 is faster).
#
#   bench/webserver_bench.sh [BUILD_DIR]    (default: build-bench next to the sources)
#   WEB_BENCH_SECONDS=5 WEB_BENCH_THREADS=4 WEB_BENCH_CONNECTIONS=32 WEB_BENCH_ENTRIES=100000
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
SECONDS_PER_RUN=${WEB_BENCH_SECONDS:-5}
THREADS=${WEB_BENCH_THREADS:-4}
CONNECTIONS=${WEB_BENCH_CONNECTIONS:-32}
ENTRIES=${WEB_BENCH_ENTRIES:-100000}
NGINX=${NGINX:-/usr/sbin/nginx}

missing=()
[ -x "$NGINX" ] || missing+=(nginx-light)
command -v wrk >/dev/null || missing+=(wrk)
command -v zip >/dev/null || missing+=(zip)
command -v cmake >/dev/null || missing+=(cmake)
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "webserver_bench: please install ${missing[*]} (for example: sudo apt-get install ${missing[*]})" >&2
        exit 1
    fi
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOMELARK_BENCH=ON \
    -DTOMELARK_BUILD_GUI=OFF -DTOMELARK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j8 --target webserver_bench >/dev/null
HARNESS=$BUILD/bench/webserver_bench

WORK=$(mktemp -d "${TMPDIR:-/tmp}/webserver_bench.XXXXXX")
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

echo "making the archives in $WORK ..."
"$HARNESS" make-pages "$WORK/www"
(cd "$WORK/www" && zip -q -r -9 "$WORK/sizes.zip" .)
"$HARNESS" make-tree "$WORK/few" 10
(cd "$WORK/few" && zip -q -r -9 "$WORK/few.zip" .)
"$HARNESS" make-tree "$WORK/many" "$ENTRIES"
(cd "$WORK/many" && zip -q -r -9 "$WORK/many.zip" .)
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

# Requests per second of one wrk run; fails on any error or non-2xx reply.
measure() {
    local threads=$1 connections=$2 url=$3 out
    out=$(wrk -t"$threads" -c"$connections" -d"${SECONDS_PER_RUN}s" -H "Connection: close" "$url")
    if grep -q -E 'Socket errors|Non-2xx' <<<"$out"; then
        echo "webserver_bench: errors from $url:" >&2
        echo "$out" >&2
    fi
    awk '/^Requests\/sec:/{print $2}' <<<"$out"
}

start_ours "$WORK/sizes.zip" "$WORK/www" index.htm e10k.htm e1m.htm
ours_10k=$(measure "$THREADS" "$CONNECTIONS" "http://127.0.0.1:$SERVER_PORT/e10k.htm")
ours_1m=$(measure "$THREADS" "$CONNECTIONS" "http://127.0.0.1:$SERVER_PORT/e1m.htm")
stop_ours

NGINX_PORT=$("$HARNESS" choose-port)
mkdir -p "$WORK/nginx/logs"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes 4;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $WORK/nginx/body;
    proxy_temp_path $WORK/nginx/proxy;
    fastcgi_temp_path $WORK/nginx/fastcgi;
    uwsgi_temp_path $WORK/nginx/uwsgi;
    scgi_temp_path $WORK/nginx/scgi;
    server {
        listen 127.0.0.1:$NGINX_PORT;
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
nginx_10k=$(measure "$THREADS" "$CONNECTIONS" "http://127.0.0.1:$NGINX_PORT/e10k.htm")
nginx_1m=$(measure "$THREADS" "$CONNECTIONS" "http://127.0.0.1:$NGINX_PORT/e1m.htm")
kill "$NGINX_PID"
wait "$NGINX_PID" || true
NGINX_PID=

# One connection at a time: the time of one request, archive size against archive size.
few_entry=d000/f00005.htm
many_entry=$(printf 'd%03d/f%05d.htm' $((ENTRIES / 2 / 1000)) $((ENTRIES / 2)))
start_ours "$WORK/few.zip" "$WORK/few" "$few_entry"
few_rps=$(measure 1 1 "http://127.0.0.1:$SERVER_PORT/$few_entry")
stop_ours
start_ours "$WORK/many.zip" "$WORK/many" "$many_entry"
many_rps=$(measure 1 1 "http://127.0.0.1:$SERVER_PORT/$many_entry")
stop_ours

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3g", a / b }'; }
usec() { awk -v r="$1" 'BEGIN { printf "%.0f", 1e6 / r }'; }
echo
echo "wrk -t$THREADS -c$CONNECTIONS, ${SECONDS_PER_RUN}s per run, a new connection per request"
printf '%-34s %12s %12s %8s\n' "requests per second" ours nginx ratio
printf '%-34s %12s %12s %8s\n' "10 KB entry" "$ours_10k" "$nginx_10k" "$(ratio "$ours_10k" "$nginx_10k")"
printf '%-34s %12s %12s %8s\n' "1 MB entry" "$ours_1m" "$nginx_1m" "$(ratio "$ours_1m" "$nginx_1m")"
echo
echo "one connection at a time (wrk -t1 -c1)"
printf '%-34s %12s %12s %8s\n' "microseconds per request" "$ENTRIES entries" "10 entries" ratio
printf '%-34s %12s %12s %8s\n' "small page, archive size" "$(usec "$many_rps")" "$(usec "$few_rps")" \
    "$(ratio "$few_rps" "$many_rps")"
