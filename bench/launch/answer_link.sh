#!/usr/bin/env bash
# The hot-patch answer at every launch: a launch with nothing to download at 200,000 files, on
# loopback and over a 40 Mbit/s, 60 ms link (bench/common/slow_link.sh), against three servers:
#   plain      nginx without compression or validator: the answer as every launch got it before
#   gzip       nginx with "gzip on; gzip_types application/json;": the answer compressed
#   unchanged  gzip, and an ETag with 304 to If-None-Match: the launch after one that recorded it
# and the answer's bytes on the wire per launch (nginx's $bytes_sent for the query).
#   bench/launch/answer_link.sh [BUILD_DIR]   (default build/release; root for the link)
# Build first: ferry-launch-bench ferry-pack ferry_demo_code and the jars.
#
# Knobs:
#   FILES=200000   files of the release (16 folders of about 100-byte files)
#   SCALE=small    an eighth of the files, for a quick try
#   LINK=0         loopback only (also without root, vde-switch or vde-wirefilter)
#   KEEP=1         keeps the work folder
# Goals: the link's launch at most 1.2 x loopback's; the gzip answer at most 30 % of plain's
# bytes; the unchanged answer under 1 KB.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/release}" && pwd)
BENCH="$BUILD/bench/launch/ferry-launch-bench"
PACK="$BUILD/tools/pack/ferry-pack"
CODE="$BUILD/examples/demo/HotUpdateDlls"
JARS="$BUILD/java/ferry-engine.jar:$BUILD/java/ferry-sdk-demo.jar"
LINK_SH="$ROOT/bench/common/slow_link.sh"
FILES=${FILES:-200000} SCALE=${SCALE:-full} LINK=${LINK:-1}
[ "$SCALE" = small ] && FILES=$((FILES / 8))
for exe in "$BENCH" "$PACK"; do [ -x "$exe" ] || { echo "answer_link.sh: $exe is missing; build it first" >&2; exit 1; }; done
[ -f "$CODE/HotUpdate.dll" ] || { echo "answer_link.sh: build ferry_demo_code first" >&2; exit 1; }
for tool in jq md5sum awk; do command -v "$tool" >/dev/null || { echo "answer_link.sh: $tool is needed" >&2; exit 1; }; done
NGINX=$(command -v nginx || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true)
[ -n "$NGINX" ] || { echo "answer_link.sh: nginx is needed (apt-get install nginx-light)" >&2; exit 1; }
if [ "$LINK" != 0 ]; then
  if [ "$(id -u)" != 0 ] || ! command -v vde_switch >/dev/null || ! command -v wirefilter >/dev/null; then
    echo "answer_link.sh: the link needs root, vde-switch and vde-wirefilter; loopback only" >&2
    LINK=0
  fi
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ferry-answer-bench-XXXXXX")
chmod 755 "$WORK"
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  [ "$LINK" != 0 ] && "$LINK_SH" down 2>/dev/null || true
  if [ -z "${KEEP:-}" ]; then rm -rf "$WORK"; else echo "work folder kept: $WORK"; fi
}
trap cleanup EXIT

free_port() {
  local p
  for p in $(shuf -i 20000-29999 -n 200); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  echo "answer_link.sh: no free loopback port" >&2; exit 1
}
PORT_PLAIN=$(free_port) PORT_GZIP=$(free_port) PORT_UNCHANGED=$(free_port)
port_of() { case $1 in plain) echo "$PORT_PLAIN" ;; gzip) echo "$PORT_GZIP" ;; unchanged) echo "$PORT_UNCHANGED" ;; esac; }

echo "== $FILES files in 16 folders"
mb=$(awk -v f="$FILES" 'BEGIN { printf "%.4f", f * 107 / 16 / 1048576 }')
"$BENCH" gen --out "$WORK/content" --folders 16 --mb "$mb" --files "$FILES" > /dev/null
mkdir -p "$WORK/content/HotUpdateDlls" "$WORK/content/NormalAsset"
cp "$CODE/"*.dll "$WORK/content/HotUpdateDlls/"
cp -r "$ROOT/examples/demo/content/v1/NormalAsset/." "$WORK/content/NormalAsset/"

settings() {  # ADDR PORT FILE
  cat > "$3" <<EOF
{
  "envInfos": [{"cgi": "demo-cgi", "host": "http://$1:$2", "secret": ""}],
  "envInfosBeifen": [{"cgi": "demo-cgi", "host": "http://$1:$2", "secret": ""}],
  "testHost": "http://$1:$2",
  "dnsQuerySchem": "http://$1:$2/resolve?name=",
  "zipPassword": "Bench#answer",
  "javaClassPath": "$JARS",
  "maxParallelDownloads": 4
}
EOF
}
settings 127.0.0.1 "$PORT_PLAIN" "$WORK/settings.json"
cat > "$WORK/HttpDNSConfig.json" <<EOF
{"httpDNSEnable": false, "httpDNSType_FileDownload": 0, "httpDNSType_GetBundle": 0,
 "httpDNSType_GetToken": 0, "httpDNSType_ClientSocket": 0, "QuerySchem": "http://127.0.0.1/resolve?name="}
EOF
mkdir -p "$WORK/release"
"$PACK" --content "$WORK/content" --out "$WORK/release" --settings "$WORK/settings.json" \
  --download-url "http://127.0.0.1:$PORT_PLAIN/{0}" --download-url-backup "http://127.0.0.1:$PORT_PLAIN/{0}" \
  --game-ver 1.0.0 --game-ver-code 100 --shop-ver 1 --package "$WORK/app.zip" --httpdns "$WORK/HttpDNSConfig.json" \
  --localization "$ROOT/examples/demo/localization" --quiet
rm -rf "$WORK/content"
cfg="$WORK/release/HotUpdateConfig.json"
jq -c -n --rawfile content "$cfg" --arg ver "$(jq -r '.GameVer // ""' "$cfg")" \
  '{state: {code: 0, msg: "success"}, data: {content: $content, gameVersion: $ver}}' > "$WORK/getBunble.json"
chmod 644 "$WORK/getBunble.json"
ETAG=$(md5sum "$WORK/getBunble.json" | cut -c1-32)
echo "   answer $(stat -c %s "$WORK/getBunble.json") bytes, ETag \"$ETAG\""

# One nginx with the three servers on ADDR; its access log gives each query's bytes on the wire.
start_nginx() {  # NAME ADDR [netns]
  local d="$WORK/nginx-$1" addr=$2 v server=""
  mkdir -p "$d"
  for v in plain gzip unchanged; do
    local gzip="" validate="" tag=""
    [ $v = plain ] || gzip="gzip on; gzip_types application/json;"
    if [ $v = unchanged ]; then
      tag="add_header ETag '\"$ETAG\"' always;"
      validate="$tag if (\$http_if_none_match ~ '\"$ETAG\"') { return 304; }"
    fi
    server+="
  server {
    listen $addr:$(port_of $v);
    root $WORK/release;
    etag off;
    $gzip
    location = /getBunble {
      $validate
      default_type application/json;
      client_max_body_size 16m;
      alias $WORK/getBunble.json;
      error_page 405 =200 /getBunble.json;
    }
    location = /getBunble.json {
      internal; root $WORK; default_type application/json;
      $tag
    }
  }"
  done
  cat > "$d/nginx.conf" <<EOF
daemon off;
$([ "$(id -u)" = 0 ] && echo "user nobody nogroup;")
worker_processes 2;
pid $d/nginx.pid;
error_log $d/error.log warn;
events { worker_connections 1024; }
http {
  log_format wire '\$server_port \$request_method \$uri \$status \$bytes_sent';
  access_log $d/access.log wire;
  client_body_temp_path $d/body;
  proxy_temp_path $d/proxy;
  fastcgi_temp_path $d/fastcgi;
  uwsgi_temp_path $d/uwsgi;
  scgi_temp_path $d/scgi;
  sendfile on;
  default_type application/octet-stream;
$server
}
EOF
  ${3:+ip netns exec "$3"} "$NGINX" -c "$d/nginx.conf" -p "$d" > "$d/stdout.log" 2>&1 &
  PIDS+=($!)
  local _
  for _ in $(seq 100); do
    if ${3:+ip netns exec "$3"} curl -s -f -o /dev/null -X POST -d '{}' "http://$addr:$PORT_PLAIN/getBunble"; then return; fi
    sleep 0.1
  done
  echo "answer_link.sh: nginx did not start" >&2; cat "$d/error.log" >&2; exit 1
}

# The bytes nginx sent for the last query on a port.
wire_bytes() {  # NAME PORT
  awk -v p="$2" '$1 == p && ($3 == "/getBunble" || $3 == "/getBunble.json") { b = $5 } END { print b }' "$WORK/nginx-$1/access.log"
}

launch() {  # RUN [netns]: the launcher on the data folder, its output in RUN.out
  if ! ${2:+ip netns exec "$2"} "$BENCH" --package "$WORK/app.zip" --data "$WORK/data" \
      --settings "$WORK/settings-$1.json" --timeout "${TIMEOUT:-900}" > "$WORK/$1.out" 2> "$WORK/$1.err"; then
    echo "answer_link.sh: the launcher failed ($1)" >&2; tail -20 "$WORK/$1.err" "$WORK/$1.out" >&2; exit 1
  fi
}
value() { awk -v k="$2" '$1 == k { print $2 }' "$WORK/$1.out"; }

start_nginx loopback 127.0.0.1
echo "== the update (loopback)"
cp "$WORK/settings.json" "$WORK/settings-update.json"
launch update
if grep -q '^archive_downloaded_first_s' "$WORK/update.out"; then :; else echo "answer_link.sh: the update downloaded nothing" >&2; exit 1; fi

NETS="loopback"
if [ "$LINK" != 0 ]; then
  "$LINK_SH" up 60 40
  start_nginx link 10.77.0.1 ferry-srv
  NETS="loopback link"
fi

RESULTS="$WORK/results"
: > "$RESULTS"
for net in $NETS; do
  addr=127.0.0.1 ns=""
  [ "$net" = link ] && addr=10.77.0.1 ns=ferry-cli
  for v in plain gzip unchanged; do
    run="$net-$v"
    settings "$addr" "$(port_of $v)" "$WORK/settings-$run.json"
    if [ $v = unchanged ]; then
      # The launch before records the ETag beside the local copy; this one sends it.
      cp "$WORK/settings-$run.json" "$WORK/settings-$run-prime.json"
      launch "$run-prime" $ns
    fi
    launch "$run" $ns
    grep -q '^archive_downloaded_first_s' "$WORK/$run.out" && { echo "answer_link.sh: $run downloaded" >&2; exit 1; }
    printf '%s\t%s\t%s\t%s\t%s\n' "$net" "$v" "$(value "$run" server_check_to_game_s)" \
      "$(value "$run" space_checked_first_s)" "$(wire_bytes "$net" "$(port_of $v)")" >> "$RESULTS"
    echo "   $run: $(value "$run" server_check_to_game_s) s, answer in by $(value "$run" space_checked_first_s) s"
  done
done

echo
echo "== summary: $FILES files, $(nproc) CPUs; launch = server check to GameStart (it includes the fixed 0.5 s pause and the hashing of every file)"
awk -F'\t' '
{ key = $1 "-" $2; t[key] = $3; a[key] = $4; b[key] = $5; if (!($1 in seen)) { seen[$1] = 1; nets[++n] = $1 } }
END {
  printf "%-9s %-10s %9s %9s %12s %9s %9s\n", "network", "answer", "launch_s", "answer_s", "wire_bytes", "/plain", "/loopback"
  split("plain gzip unchanged", vs, " ")
  for (i = 1; i <= n; ++i) for (j = 1; j <= 3; ++j) {
    k = nets[i] "-" vs[j]; if (!(k in t)) continue
    rb = (b[nets[i] "-plain"] > 0) ? sprintf("%.3f", b[k] / b[nets[i] "-plain"]) : "-"
    rl = (("loopback-" vs[j]) in t && t["loopback-" vs[j]] > 0) ? sprintf("%.2f", t[k] / t["loopback-" vs[j]]) : "-"
    printf "%-9s %-10s %9s %9s %12s %9s %9s\n", nets[i], vs[j], t[k], a[k], b[k], rb, rl
  }
}' "$RESULTS"
