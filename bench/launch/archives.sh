#!/usr/bin/env bash
# What each archive costs beyond its bytes: the same content as 34 folders of 5 MB and as 10 of
# 17 MB, downloaded one folder after another (the default setting). The goal is a ratio of at most
# 1.10. A shorthand for the two rows of run.sh.
#   bench/launch/archives.sh [BUILD_DIR]   (CPUS=0-1 pins, as in run.sh)
#   REPEAT=5 bench/launch/archives.sh      runs both rows five times and prints each run's ratio
#                                          and their median
# On a shared machine one run's ratio swings by a third either way: other processes on the pinned
# processors and a server waiting for a processor stall single transfers for milliseconds, and a
# stall in one row is not matched in the other. The median of several runs is the figure to quote.
set -euo pipefail
REPEAT=${REPEAT:-1}
if [ "$REPEAT" -le 1 ]; then
  ROWS="many34 few10" exec "$(dirname "$0")/run.sh" "$@"
fi
ratios=()
for i in $(seq "$REPEAT"); do
  line=$(ROWS="many34 few10" "$(dirname "$0")/run.sh" "$@" | grep '^downloads, first to last archive in')
  echo "run $i: ${line#downloads, first to last archive in, same bytes, default maxParallelDownloads: }"
  ratios+=("${line##* }")
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
  m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
  printf "34 archives against 10, %d runs: median ratio %.2f (least %.2f, most %.2f)\n", NR, m, r[1], r[NR] }'
