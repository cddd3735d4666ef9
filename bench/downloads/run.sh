#!/usr/bin/env bash
# The zip and HTTPS download jobs against `curl -o` on one loopback server, in one run, for a
# small and a large file (the peak heap must not follow the file size).
#   bench/downloads/run.sh [BUILD_DIR]   (default build/release; build ferry-downloads-bench first)
# Generates its data in a temporary folder and removes it at the end.
set -euo pipefail
BUILD=${1:-build/release}
TOOL=$(realpath "$BUILD/bench/downloads/ferry-downloads-bench")
SMALL_MB=${SMALL_MB:-64}
MB=${MB:-512}
ROUNDS=${ROUNDS:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ferry-downloads-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
for size in "$SMALL_MB" "$MB"; do
  "$TOOL" gen "$WORK/big.bin" "$size"
  "$TOOL" run "$WORK/big.bin" "$WORK" "$ROUNDS"
  rm -f "$WORK"/*.temp "$WORK/curl.out"
done
