#!/usr/bin/env bash
# A slow link between two network namespaces, for benchmarks that need a round trip and a rate
# that loopback does not have. This kernel has no netem, so the link is user space: a vde_switch
# on a tap device in each namespace, joined by one wirefilter that delays and rate-limits both
# directions. Traffic stays inside the two namespaces.
#
#   bench/common/slow_link.sh up [RTT_MS] [MBIT]   (default 60 ms, 40 Mbit/s)
#   bench/common/slow_link.sh check                connect time and a 20 MB transfer over the link
#   bench/common/slow_link.sh down
#
# After `up`: run the server with `ip netns exec ferry-srv ...` listening on 10.77.0.1 and the
# client with `ip netns exec ferry-cli ...` talking to 10.77.0.1. Needs root, vde-switch and
# vde-wirefilter (apt-get install vde-switch vde-wirefilter).
set -euo pipefail
SRV=ferry-srv CLI=ferry-cli
SRV_ADDR=10.77.0.1 CLI_ADDR=10.77.0.2
RUN=${SLOW_LINK_DIR:-/run/ferry-slow-link}

need() { command -v "$1" >/dev/null || { echo "slow_link.sh: $1 is missing (apt-get install $2)" >&2; exit 1; }; }

up() {
  local rtt=${1:-60} mbit=${2:-40}
  need vde_switch vde-switch
  need wirefilter vde-wirefilter
  [ "$(id -u)" -eq 0 ] || { echo "slow_link.sh: needs root (network namespaces, tap devices)" >&2; exit 1; }
  down 2>/dev/null || true
  mkdir -p "$RUN"
  local ns addr
  for ns in $SRV $CLI; do
    ip netns add $ns
    ip -n $ns link set lo up
    ip netns exec $ns ip tuntap add dev tap0 mode tap
    [ $ns = $SRV ] && addr=$SRV_ADDR || addr=$CLI_ADDR
    ip -n $ns addr add $addr/24 dev tap0
    ip -n $ns link set tap0 up
    ip netns exec $ns vde_switch --daemon --sock "$RUN/$ns.sw" --tap tap0 \
      --pidfile "$RUN/$ns.sw.pid" --mgmt "$RUN/$ns.mgmt"
  done
  for ns in $SRV $CLI; do
    for _ in $(seq 50); do [ -S "$RUN/$ns.sw/ctl" ] && break; sleep 0.1; done
  done
  # wirefilter's delay and bandwidth act per direction: half the round trip each way.
  wirefilter --daemon --pidfile "$RUN/wirefilter.pid" \
    -v "$RUN/$SRV.sw:$RUN/$CLI.sw" -d $((rtt / 2)) -b $((mbit * 1000000 / 8)) -N
  echo "slow link up: $CLI ($CLI_ADDR) -> $SRV ($SRV_ADDR), ${rtt} ms round trip, ${mbit} Mbit/s"
}

check() {
  local dir
  dir=$(mktemp -d)
  head -c 20000000 /dev/urandom >"$dir/blob"
  (cd "$dir" && ip netns exec $SRV python3 -m http.server 8777 --bind $SRV_ADDR >/dev/null 2>&1) &
  local server=$!
  for _ in $(seq 100); do
    ip netns exec $CLI curl -s -o /dev/null --max-time 2 http://$SRV_ADDR:8777/ && break
    sleep 0.1
  done
  ip netns exec $CLI curl -s -o /dev/null -w 'connect (one round trip): %{time_connect} s\n' http://$SRV_ADDR:8777/
  ip netns exec $CLI curl -s -o /dev/null -w 'GET 20 MB: %{time_total} s, %{speed_download} B/s\n' \
    http://$SRV_ADDR:8777/blob
  kill $server
  wait $server 2>/dev/null || true
  rm -rf "$dir"
}

down() {
  local f
  for f in "$RUN"/*.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
  ip netns del $SRV 2>/dev/null || true
  ip netns del $CLI 2>/dev/null || true
  rm -rf "$RUN"
}

case "${1:-}" in
  up) shift; up "$@" ;;
  check) check ;;
  down) down ;;
  *) sed -n '2,14p' "$0" >&2; exit 2 ;;
esac
