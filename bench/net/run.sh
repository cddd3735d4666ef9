#!/usr/bin/env bash
# HttpClient streaming a 512 MB file from a loopback server to disk, against `curl -o`, in one run.
#   bench/net/run.sh [BUILD_DIR]   (default build/release; build ferry-net-bench first)
# Generates its data in a temporary folder and removes it at the end.
set -euo pipefail
BUILD=${1:-build/release}
TOOL=$(realpath "$BUILD/bench/net/ferry-net-bench")
MB=${MB:-512}
ROUNDS=${ROUNDS:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ferry-net-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
"$TOOL" gen "$WORK/big.bin" "$MB"
"$TOOL" run "$WORK/big.bin" "$WORK/out.bin" "$ROUNDS"
