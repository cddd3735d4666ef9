#!/usr/bin/env bash
# What each archive costs beyond its bytes: the same content as 34 folders of 5 MB and as 10 of
# 17 MB, downloaded one folder after another (the default setting). The goal is a ratio of at most
# 1.10. A shorthand for the two rows of run.sh.
#   bench/launch/archives.sh [BUILD_DIR]   (CPUS=0-1 pins, as in run.sh)
set -euo pipefail
ROWS="many34 few10" exec "$(dirname "$0")/run.sh" "$@"
