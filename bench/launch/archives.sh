#!/usr/bin/env bash
# What each archive costs beyond its bytes: the same content as 34 folders of 5 MB and as 10 of
# 17 MB, downloaded one folder after another (the default setting). The goal is a ratio of at most
# 1.10. A shorthand for the two rows of run.sh.
#   bench/launch/archives.sh [BUILD_DIR]   7 alternating pairs of updates: prints each pair's ratio
#                                          and their median (CPUS, SCALE, SERVER, KEEP, ACCESS_LOG
#                                          as in run.sh)
#   PAIRS=5 bench/launch/archives.sh       5 pairs
#   PAIRS=1 bench/launch/archives.sh       one update a row, with run.sh's whole table
# On a shared machine one row's time swings by a third between runs: other processes on the pinned
# processors and a server waiting for a processor stall single transfers for milliseconds, and a
# stall in one row is not matched in the other. So the two rows are packed and served once and
# their updates alternate, many34, few10, many34, ...: the two runs of a pair see the same state of
# the machine, and a slow spell lasting longer than a pair slows both. The median of the pairs'
# ratios is the figure to quote.
set -euo pipefail
export ROWS="many34 few10" PAIRS=${PAIRS:-7}
if [ "$PAIRS" = 1 ]; then exec "$(dirname "$0")/run.sh" "$@"; fi
"$(dirname "$0")/run.sh" "$@" | grep -E '^(pair [0-9]+: |34 archives against 10, |work folder kept: )'
