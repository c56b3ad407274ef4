#!/bin/sh
# Runs every benchmark of this folder in turn; each builds what it needs into
# BUILD_DIR (default: build-bench next to the sources) and prints its ratios.
#
#   bench/run.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/zip_bench.sh" "$@"
"$here/webserver_bench.sh" "$@"
"$here/ini_bench.sh" "$@"
"$here/rar_bench.sh" "$@"
"$here/entrycache_bench.sh" "$@"
"$here/pane_bench.sh" "$@"
"$here/textfilter_bench.sh" "$@"
