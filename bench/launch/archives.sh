#!/usr/bin/env bash
# What each archive costs beyond its bytes: the same content as 34 folders of 5 MB and as 10 of
# 17 MB, downloaded by the launcher one folder after another (the default setting). The goal is a ratio of at most 1.10.
#   bench/launch/archives.sh [BUILD_DIR]   (CPUS=0-1 pins, as in run.sh)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
many=$(FOLDERS=34 FOLDER_MB=5 FILES=680 PARALLEL=1 "$HERE/run.sh" "${1:-}" | awk '/^  downloads:/ { print $2 }')
few=$(FOLDERS=10 FOLDER_MB=17 FILES=680 PARALLEL=1 "$HERE/run.sh" "${1:-}" | awk '/^  downloads:/ { print $2 }')
awk -v m="$many" -v f="$few" 'BEGIN { printf "34 x 5 MB: %.3f s   10 x 17 MB: %.3f s   ratio %.2f (goal <= 1.10)\n", m, f, m / f }'
