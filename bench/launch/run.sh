#!/usr/bin/env bash
# Whole updates on loopback, each against what a user can do by hand with the shell tools on the
# same archives from the same server.
#   bench/launch/run.sh [BUILD_DIR]   (default build/release)
# Build first: ferry-launch-bench ferry-pack ferry-devserver ferry_demo_code and the jars.
#
# Each row packs FOLDERS asset folders of MB MB each, FILES files in all (half text-like, half
# random), plus the demo's code folder and entry bundle. The app package lists no folder, so the
# launcher downloads every archive of the release. The launcher runs in-process with the demo SDK
# on a Java VM (the VM is counted in peak RSS), twice: an update, then a launch with nothing to
# download. The shells:
#   sequential  curl each archive, unzip -P each, md5sum -c every file
#   parallel    xargs -P (one per CPU) curl + unzip -P per archive, then md5sum -c split across CPUs
#   sliced      (one-archive row) one unzip -P per CPU, each taking a slice of the entries
#
# Knobs:
#   ROWS=base      8 x 32 MB, 4,000 files (default)
#   ROWS=all       base plus the scaling rows: 40,000 files of 4 KB; one 1 GB archive;
#                  32 x 32 MB; 34 x 5 MB against 10 x 17 MB (the last two with the default
#                  maxParallelDownloads of 1, the rest with PARALLEL)
#   ROWS="base files40k"  any of: base files40k onegb folders32 many34 few10 files300k files200k
#                  (files300k and files200k, not in all: 300,000 or 200,000 small files in 16
#                  folders, a ~30 or ~20 MB answer)
#   SCALE=small    every row an eighth of its bytes and files, for a quick try
#   PARALLEL=4     maxParallelDownloads of the rows that do not test the default
#   CPUS=0-1       pins the launcher and the shells to those processors (taskset), as on a phone
#   SERVER=nginx|devserver   nginx on loopback (default, installed with apt-get when missing and
#                  root), else the project's ferry-devserver
#   KEEP=1         keeps the work folder
#   ACCESS_LOG=1   nginx logs every request (end time, method, path, status, connection and its
#                  request count, seconds, bytes) to ROW/access.log in the work folder (with KEEP=1):
#                  whether requests share a connection, and the gaps between them
#   PAIRS=7        with many34 and few10 both in ROWS: packs and serves the two rows once, then runs
#                  the update 7 times a row, alternating many34, few10, many34, few10, ..., each
#                  into an emptied data folder; the table shows each row's median update (by download
#                  span), and at the end one line a pair and the median of the pairs' ratios. The two
#                  updates of a pair run back to back, so they see the same state of the machine,
#                  where rows of separate runs of this script do not. Other rows run once, as without it
# Numbers on a shared machine are rough: compare the ratios of one run, not runs with each other.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/release}" && pwd)
BENCH="$BUILD/bench/launch/ferry-launch-bench"
PACK="$BUILD/tools/pack/ferry-pack"
DEVSERVER="$BUILD/tools/devserver/ferry-devserver"
CODE="$BUILD/examples/demo/HotUpdateDlls"
JARS="$BUILD/java/ferry-engine.jar:$BUILD/java/ferry-sdk-demo.jar"
ROWS=${ROWS:-base} SCALE=${SCALE:-full} PARALLEL=${PARALLEL:-4} SERVER=${SERVER:-nginx} PAIRS=${PAIRS:-1}
# The fixed pause in the measured span: 0.5 s after the last folder is unpacked (or, with nothing
# to download, after the answer), before the files are verified.
FIXED_PAUSE_S=0.5
for exe in "$BENCH" "$PACK" "$DEVSERVER"; do
  [ -x "$exe" ] || { echo "run.sh: $exe is missing; build it first" >&2; exit 1; }
done
[ -f "$CODE/HotUpdate.dll" ] || { echo "run.sh: $CODE/HotUpdate.dll is missing; build ferry_demo_code" >&2; exit 1; }
for jar in ${JARS//:/ }; do [ -f "$jar" ] || { echo "run.sh: $jar is missing; build the jars" >&2; exit 1; }; done
[ "$ROWS" = all ] && ROWS="base files40k onegb folders32 many34 few10"
[[ $PAIRS =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: PAIRS=$PAIRS is not a count of at least 1" >&2; exit 2; }
PAIRED=""
if [ "$PAIRS" -gt 1 ]; then
  if [[ " $ROWS " = *" many34 "* && " $ROWS " = *" few10 "* ]]; then PAIRED=1
  else echo "run.sh: PAIRS alternates many34 and few10, and ROWS lacks one of them; each row runs once" >&2; fi
fi
PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi
for tool in curl unzip md5sum jq split xargs ${CPUS:+taskset}; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
NCPU=$("${PIN[@]}" nproc)

NGINX=""
if [ "$SERVER" = nginx ]; then
  NGINX=$(command -v nginx || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true)
  if [ -z "$NGINX" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "== installing nginx: apt-get install -y --no-install-recommends nginx-light"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nginx-light >/dev/null 2>&1 ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nginx >/dev/null 2>&1 || true
    NGINX=$(command -v nginx || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true)
  fi
  if [ -z "$NGINX" ]; then
    echo "run.sh: nginx is missing (install it: sudo apt-get install nginx-light); serving with ferry-devserver" >&2
    SERVER=devserver
  fi
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ferry-launch-bench-XXXXXX")
# nginx's workers drop to an unprivileged user when started as root; they read the release.
chmod 755 "$WORK"
# Each row has its own server; with PAIRS two of them are up at once.
declare -A SERVER_PIDS=()
stop_server() {  # ROW
  local pid=${SERVER_PIDS[$1]:-}
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  unset "SERVER_PIDS[$1]"
}
cleanup() {
  local row
  for row in "${!SERVER_PIDS[@]}"; do stop_server "$row"; done
  if [ -z "${KEEP:-}" ]; then rm -rf "$WORK"; else echo "work folder kept: $WORK"; fi
}
trap cleanup EXIT
now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

free_port() {
  local p
  for p in $(shuf -i 20000-29999 -n 200); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  echo "run.sh: no free loopback port" >&2; exit 1
}

# nginx serves the release folder; the hot-patch query gets the answer ferry-devserver would give,
# written once from the release's configuration (it does not depend on the query's body).
start_nginx() {  # ROW PORT
  local c=$WORK/$1 port=$2 cfg=$WORK/$1/release/HotUpdateConfig.json
  jq -c -n --rawfile content "$cfg" --arg ver "$(jq -r '.GameVer // ""' "$cfg")" \
    '{state: {code: 0, msg: "success"}, data: {content: $content, gameVersion: $ver}}' > "$c/getBunble.json"
  mkdir -p "$c/nginx"
  cat > "$c/nginx/nginx.conf" <<EOF
daemon off;
$([ "$(id -u)" = 0 ] && echo "user nobody nogroup;")
worker_processes $NCPU;
pid $c/nginx/nginx.pid;
error_log $c/nginx/error.log warn;
events { worker_connections 1024; }
http {
  $(if [ -n "${ACCESS_LOG:-}" ]; then
      echo "log_format timed '\$msec \$request_method \$uri \$status \$connection \$connection_requests \$request_time \$body_bytes_sent';"
      echo "access_log $c/access.log timed;"
    else echo "access_log off;"; fi)
  client_body_temp_path $c/nginx/body;
  proxy_temp_path $c/nginx/proxy;
  fastcgi_temp_path $c/nginx/fastcgi;
  uwsgi_temp_path $c/nginx/uwsgi;
  scgi_temp_path $c/nginx/scgi;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $c/release;
    location = /getBunble {
      default_type application/json;
      client_max_body_size 16m;
      alias $c/getBunble.json;
      error_page 405 =200 /getBunble.json;
    }
    location = /getBunble.json { internal; root $c; default_type application/json; }
  }
}
EOF
  chmod 644 "$c/getBunble.json"
  "$NGINX" -c "$c/nginx/nginx.conf" -p "$c/nginx" > "$c/nginx/stdout.log" 2>&1 &
  SERVER_PIDS[$1]=$!
}

start_devserver() {  # ROW PORT
  local c=$WORK/$1
  "$DEVSERVER" --release "$c/release" --port "$2" --port-file "$c/port" --quiet > "$c/devserver.log" 2>&1 &
  SERVER_PIDS[$1]=$!
}

wait_server() {  # BASE CASE
  for _ in $(seq 100); do
    if curl -s -f -o /dev/null -X POST -d '{}' "$1/getBunble"; then return; fi
    sleep 0.1
  done
  echo "run.sh: the server did not start" >&2; cat "$2"/nginx/error.log "$2"/devserver.log 2>/dev/null >&2; exit 1
}

RESULTS="$WORK/results"
: > "$RESULTS"
# row measure ferry shell_seq shell_par unit note (one line a measure, for the table)
result() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> "$RESULTS"; }

# md5sum -c over LIST in DIR, split across the CPUs.
md5_parallel() {  # DIR LIST
  local parts="$1.md5parts"
  rm -rf "$parts"; mkdir -p "$parts"
  split -n "r/$NCPU" -d "$2" "$parts/part."
  (cd "$1" && printf '%s\n' "$parts"/part.* | "${PIN[@]}" xargs -P "$NCPU" -n 1 md5sum -c --quiet)
}

# What a row's later steps need from its set-up.
declare -A ROW_MB=() ROW_BASE=() ROW_PASSWORD=() ROW_BYTES=() ROW_ANSWER=()

setup_case() {  # NAME FOLDERS MB FILES MAX_PARALLEL_DOWNLOADS
  local name=$1 folders=$2 mb=$3 files=$4 par=$5
  if [ "$SCALE" = small ]; then
    mb=$(awk -v m="$mb" 'BEGIN { printf "%.3f", m / 8 }')
    files=$(( files / 8 > folders ? files / 8 : folders ))
  fi
  local c="$WORK/$name"
  mkdir -p "$c"
  echo
  echo "== $name: $folders folders x $mb MB, $files files, maxParallelDownloads $par, $SERVER${CPUS:+, CPUs $CPUS}"
  "$BENCH" gen --out "$c/content" --folders "$folders" --mb "$mb" --files "$files" > /dev/null
  mkdir -p "$c/content/HotUpdateDlls" "$c/content/NormalAsset"
  cp "$CODE/"*.dll "$c/content/HotUpdateDlls/"
  cp -r "$ROOT/examples/demo/content/v1/NormalAsset/." "$c/content/NormalAsset/"

  local port base password
  port=$(free_port)
  base="http://127.0.0.1:$port"
  password="Bench#${RANDOM}"
  cat > "$c/settings.json" <<EOF
{
  "envInfos": [{"cgi": "demo-cgi", "host": "$base", "secret": ""}],
  "envInfosBeifen": [{"cgi": "demo-cgi", "host": "$base", "secret": ""}],
  "testHost": "$base",
  "dnsQuerySchem": "$base/resolve?name=",
  "zipPassword": "$password",
  "javaClassPath": "$JARS",
  "maxParallelDownloads": $par
}
EOF
  cat > "$c/HttpDNSConfig.json" <<EOF
{"httpDNSEnable": false, "httpDNSType_FileDownload": 0, "httpDNSType_GetBundle": 0,
 "httpDNSType_GetToken": 0, "httpDNSType_ClientSocket": 0, "QuerySchem": "$base/resolve?name="}
EOF
  mkdir -p "$c/release"
  "$PACK" --content "$c/content" --out "$c/release" --settings "$c/settings.json" \
    --download-url "$base/{0}" --download-url-backup "$base/{0}" --game-ver 1.0.0 --game-ver-code 100 \
    --shop-ver 1 --package "$c/app.zip" --httpdns "$c/HttpDNSConfig.json" \
    --localization "$ROOT/examples/demo/localization" --quiet
  # Only the release is served; with PAIRS two rows are set up at once.
  rm -rf "$c/content"
  local config="$c/release/HotUpdateConfig.json"
  local -a archives
  mapfile -t archives < <(jq -r '.AllNormalAssets[] | "\(.FolderName) \(.AssetName)"' "$config")
  local archive_bytes=0 a
  for a in "${archives[@]}"; do archive_bytes=$((archive_bytes + $(stat -c %s "$c/release/${a%% *}"))); done
  local listed
  listed=$(jq '[.AllNormalAssets[].MD5Codes | length] | add' "$config")
  jq -r '.AllNormalAssets[] | .AssetName as $a | .MD5Codes[] | "\(.md5Code)  \($a)/\(.fileName)"' "$config" > "$c/md5.list"
  echo "   ${#archives[@]} archives, $((archive_bytes / 1048576)) MB, $listed files; serving on $base"
  ROW_MB[$name]=$mb ROW_BASE[$name]=$base ROW_PASSWORD[$name]=$password ROW_BYTES[$name]=$archive_bytes

  if [ "$SERVER" = nginx ]; then start_nginx "$name" "$port"; else start_devserver "$name" "$port"; fi
  wait_server "$base" "$c"
  ROW_ANSWER[$name]=$(curl -s -f -X POST -d '{}' "$base/getBunble" | wc -c)
}

launch() {  # NAME RUN: the launcher, its output in ferry-RUN.out
  local c="$WORK/$1"
  if ! FERRY_BENCH_SCREENS="$c/screens-$2.log" FERRY_BENCH_TIMELINE="$c/timeline-$2.log" "${PIN[@]}" "$BENCH" --package "$c/app.zip" --data "$c/data" \
      --settings "$c/settings.json" --timeout "${TIMEOUT:-900}" > "$c/ferry-$2.out"; then
    echo "run.sh: the launcher failed ($2)" >&2; cat "$c/ferry-$2.out" >&2; exit 1
  fi
}

update() {  # NAME RUN
  launch "$1" "$2"
  (cd "$WORK/$1/data" && md5sum -c --quiet "$WORK/$1/md5.list") || { echo "run.sh: installed files differ" >&2; exit 1; }
}

download_span() {  # NAME RUN: first space check to last archive in, in seconds
  awk '$1 == "space_checked_first_s" { a = $2 } $1 == "archive_downloaded_last_s" { b = $2 }
    END { printf "%.3f\n", b - a }' "$WORK/$1/ferry-$2.out"
}

# The launch with nothing to download, the shells and the row's measures, from ferry-update.out.
finish_case() {  # NAME
  local name=$1 c="$WORK/$1" mb=${ROW_MB[$1]} base=${ROW_BASE[$1]} password=${ROW_PASSWORD[$1]}
  local archive_bytes=${ROW_BYTES[$1]}
  local -a archives
  mapfile -t archives < <(jq -r '.AllNormalAssets[] | "\(.FolderName) \(.AssetName)"' "$c/release/HotUpdateConfig.json")
  local a
  launch "$name" again
  grep -q '^archive_downloaded_first_s' "$c/ferry-again.out" && { echo "run.sh: the second launch downloaded" >&2; exit 1; }
  value() { awk -v k="$2" '$1 == k { print $2 }' "$c/ferry-$1.out"; }
  # Right after the second launch, with the same files in the page cache.
  local t0 t1 t2 t3
  t0=$(now); md5_parallel "$c/data" "$c/md5.list"; t1=$(now)
  local md5_par_installed; md5_par_installed=$(secs "$t0" "$t1")

  # Sequential shell.
  mkdir -p "$c/seq/dl" "$c/seq/out"
  t0=$(now)
  for a in "${archives[@]}"; do "${PIN[@]}" curl -s -f -o "$c/seq/dl/${a%% *}" "$base/${a%% *}"; done
  t1=$(now)
  for a in "${archives[@]}"; do "${PIN[@]}" unzip -qq -P "$password" "$c/seq/dl/${a%% *}" -d "$c/seq/out/${a#* }"; done
  t2=$(now)
  (cd "$c/seq/out" && "${PIN[@]}" md5sum -c --quiet "$c/md5.list")
  t3=$(now)
  local seq_curl seq_unzip seq_md5 seq_total
  seq_curl=$(secs "$t0" "$t1") seq_unzip=$(secs "$t1" "$t2") seq_md5=$(secs "$t2" "$t3") seq_total=$(secs "$t0" "$t3")
  local seq_big_unzip=""
  rm -rf "$c/seq"

  # Parallel shell.
  mkdir -p "$c/par/dl" "$c/par/out"
  t0=$(now)
  # shellcheck disable=SC2016  # the arguments are sh -c's to expand
  printf '%s\n' "${archives[@]}" | "${PIN[@]}" xargs -P "$NCPU" -L 1 sh -c \
    'curl -s -f -o "$0/dl/$3" "$1/$3" && unzip -qq -P "$2" "$0/dl/$3" -d "$0/out/$4"' "$c/par" "$base" "$password"
  t1=$(now)
  md5_parallel "$c/par/out" "$c/md5.list"
  t2=$(now)
  local par_fetch par_md5 par_total
  par_fetch=$(secs "$t0" "$t1") par_md5=$(secs "$t1" "$t2") par_total=$(secs "$t0" "$t2")

  # One unzip per CPU, each a slice of the biggest archive's entries (the one-archive row).
  local big big_asset sliced=""
  big=$(for a in "${archives[@]}"; do echo "$(stat -c %s "$c/par/dl/${a%% *}") $a"; done | sort -n | tail -1 | cut -d' ' -f2-)
  big_asset=${big#* }
  if [ "$name" = onegb ]; then
    mkdir -p "$c/slices" "$c/sliced"
    unzip -Z1 "$c/par/dl/${big%% *}" | grep -v '/$' > "$c/slices/entries"
    split -n "r/$NCPU" -d "$c/slices/entries" "$c/slices/part."
    # The folders first, untimed: unzips running side by side race to make the same folder, and
    # the loser gives up on the entry.
    (cd "$c/sliced" && sed -n 's|/[^/]*$||p' "$c/slices/entries" | sort -u | xargs -r mkdir -p)
    t0=$(now)
    # shellcheck disable=SC2016  # the arguments are sh -c's to expand
    printf '%s\n' "$c/slices"/part.* | "${PIN[@]}" xargs -P "$NCPU" -n 1 sh -c \
      'xargs -a "$3" unzip -qq -o -P "$0" "$1" -d "$2"' "$password" "$c/par/dl/${big%% *}" "$c/sliced"
    t1=$(now)
    sliced=$(secs "$t0" "$t1")
    t0=$(now)
    "${PIN[@]}" unzip -qq -o -P "$password" "$c/par/dl/${big%% *}" -d "$c/sliced-one"
    t1=$(now)
    seq_big_unzip=$(secs "$t0" "$t1")
    rm -rf "$c/slices" "$c/sliced" "$c/sliced-one"
  fi
  rm -rf "$c/par"
  stop_server "$name"

  # The row's measures.
  local row="$name"
  local ferry_s ferry_net again_s longest budget rss rss_vm
  ferry_s=$(value update server_check_to_game_s)
  ferry_net=$(awk -v f="$ferry_s" -v p="$FIXED_PAUSE_S" 'BEGIN { printf "%.3f", f - p }')
  again_s=$(value again server_check_to_game_s)
  longest=$(value update longest_frame_ms) budget=$(value update frame_budget_ms)
  rss=$(value update peak_rss_kib) rss_vm=$(value update rss_with_java_vm_kib)
  result "$row" "update: server check to GameStart" "$ferry_s" "$seq_total" "$par_total" s \
    "shell seq: curl $seq_curl + unzip $seq_unzip + md5sum $seq_md5; par: fetch+unzip $par_fetch + md5sum $par_md5"
  result "$row" "  less the fixed ${FIXED_PAUSE_S} s pause" "$ferry_net" "$seq_total" "$par_total" s ""
  result "$row" "  archives in (last download)" "$(value update archive_downloaded_last_s)" "$seq_curl" "" s \
    "phases: downloads from $(value update space_checked_first_s) s, unzipped by $(value update folder_unzipped_last_s) s, verified $(value update file_verified_first_s)-$(value update file_verified_last_s) s, code modules $(value update code_loaded_first_s)-$(value update code_loaded_last_s) s"
  result "$row" "nothing to download: hashing" "$again_s" "$seq_md5" "$md5_par_installed" s \
    "server check to GameStart; shells: md5sum -c of the same installed files"
  result "$row" "  less the fixed ${FIXED_PAUSE_S} s pause" "$(awk -v f="$again_s" -v p="$FIXED_PAUSE_S" 'BEGIN { printf "%.3f", f - p }')" \
    "$seq_md5" "$md5_par_installed" s ""
  local v0 v1
  v0=$(value again file_verified_first_s) v1=$(value again file_verified_last_s)
  [ -n "$v0" ] && result "$row" "  first to last verified file" "$(awk -v a="$v0" -v b="$v1" 'BEGIN { printf "%.3f", b - a }')" \
    "$seq_md5" "$md5_par_installed" s \
    "phases: answer in by $(value again space_checked_first_s) s, pause, verified $v0-$v1 s, code modules $(value again code_loaded_first_s)-$(value again code_loaded_last_s) s"
  if [ "$name" = onegb ]; then
    local dl uz
    read -r dl uz < <(awk -v k="$big_asset" '$1 == "folder" && $2 == k { print $3, $4 }' "$c/ferry-update.out")
    result "$row" "unpack the ${mb} MB archive" "$(awk -v d="$dl" -v u="$uz" 'BEGIN { printf "%.3f", u - d }')" \
      "$seq_big_unzip" "$sliced" s "from its download to its unzip line (frame-grained); par: sliced unzip -P"
  fi
  result "$row" "longest frame after the server check" "$(value update longest_frame_after_server_check_ms)" "" "" ms \
    "ratio: x the $budget ms budget; $(value update frames_over_budget) of $(value update frames) frames over budget"
  result "$row" "  longest frame of the whole run" "$longest" "" "" ms "with the start scene, whose first frame starts the SDK"
  result "$row" "  longest frame, nothing to download" "$(value again longest_frame_ms)" "" "" ms \
    "the whole run, reading the local copy included; $(value again frames_over_budget) of $(value again frames) frames over budget"
  result "$row" "peak RSS incl. Java VM" "$(awk -v r="$rss" 'BEGIN { printf "%.1f", r / 1024 }')" "" "" MB \
    "VM started: $(awk -v r="$rss_vm" 'BEGIN { printf "%.1f", r / 1024 }') MB; archives $((archive_bytes / 1048576)) MB"
  # The memory goal: the peak over the resident size just before the server check (the VM
  # started, the local copy read), as a multiple of the hot-patch answer's bytes.
  local answer=${ROW_ANSWER[$name]} run stages base peak
  for run in update again; do
    base=$(value "$run" rss_at_server_check_kib) peak=$(value "$run" peak_rss_kib)
    stages=$(awk '$1 ~ /^rss_peak_/ { s = $1; sub(/^rss_peak_/, "", s); sub(/_kib$/, "", s); printf "%s%s %.0f", n++ ? ", " : "", s, $2 / 1024 }
      $1 == "java_heap_used_at_server_check_kib" { a = $2 } $1 == "java_heap_used_peak_kib" { p = $2 }
      END { printf "; Java heap used %.0f at the check, %.0f at most", a / 1024, p / 1024 }' "$c/ferry-$run.out")
    result "$row" "peak RSS over the baseline / answer ($run)" \
      "$(awk -v p="$peak" -v b="$base" -v a="$answer" 'BEGIN { printf "%.2f", (p - b) * 1024 / a }')" "" "" x \
      "answer $(awk -v a="$answer" 'BEGIN { printf "%.1f", a / 1048576 }') MiB; baseline $((base / 1024)) MB, peak $((peak / 1024)) MB; stage peaks (MB): $stages"
    # The launcher's own share of each stage: its peak over the baseline less what the Java heap
    # grew by since the check (the event's Java String is the VM's), as a multiple of the answer.
    result "$row" "launcher's share of each stage / answer ($run)" \
      "$(awk -v b="$base" -v a="$answer" '
        $1 == "java_heap_used_at_server_check_kib" { h = $2 }
        $1 ~ /^rss_peak_/ { s = $1; sub(/^rss_peak_/, "", s); sub(/_kib$/, "", s); peak[s] = $2; order[n++] = s }
        $1 ~ /^java_heap_used_by_peak_/ { s = $1; sub(/^java_heap_used_by_peak_/, "", s); sub(/_kib$/, "", s); heap[s] = $2 }
        END { m = 0; for (i = 1; i < n; ++i) { s = order[i]; g = heap[s] - h; if (g < 0) g = 0
                x = (peak[s] - b - g) * 1024 / a; if (x > m) m = x }
              printf "%.2f", m }' "$c/ferry-$run.out")" "" "" x \
      "$(awk -v b="$base" -v a="$answer" '
        $1 == "java_heap_used_at_server_check_kib" { h = $2 }
        $1 ~ /^rss_peak_/ { s = $1; sub(/^rss_peak_/, "", s); sub(/_kib$/, "", s); peak[s] = $2; order[n++] = s }
        $1 ~ /^java_heap_used_by_peak_/ { s = $1; sub(/^java_heap_used_by_peak_/, "", s); sub(/_kib$/, "", s); heap[s] = $2 }
        $1 ~ /^rss_kinds_at_peak_/ { s = $1; sub(/^rss_kinds_at_peak_/, "", s); sub(/_kib$/, "", s); anon[s] = $3; file[s] = $5 }
        END { for (i = 1; i < n; ++i) { s = order[i]; g = heap[s] - h; if (g < 0) g = 0
                printf "%s%s %.0f MB - Java %.0f = %.2fx (anon %.0f, mapped %.0f)", (i > 1 ? "; " : ""), s, (peak[s] - b) / 1024,
                  g / 1024, (peak[s] - b - g) * 1024 / a, anon[s] / 1024, file[s] / 1024 } }' "$c/ferry-$run.out")"
  done
  if [ "$name" = many34 ] || [ "$name" = few10 ]; then download_span "$name" update > "$WORK/$name.download_s"; fi
  rm -rf "$c/data" "$c/release"
}

run_case() {  # NAME FOLDERS MB FILES MAX_PARALLEL_DOWNLOADS
  setup_case "$@"
  update "$1" update
  finish_case "$1"
}

# Both rows packed and served at once, their updates alternating so that each pair of runs sees
# the same state of the machine. Each row's median update (by download span) stands for the row.
run_pairs() {
  setup_case many34 34 5 3400 1
  setup_case few10 10 17 3400 1
  echo
  echo "== $PAIRS alternating pairs of updates, each into an emptied data folder"
  local i name span
  for i in $(seq "$PAIRS"); do
    for name in many34 few10; do
      rm -rf "$WORK/$name/data"
      update "$name" "update-$i"
      span=$(download_span "$name" "update-$i")
      echo "$i $span" >> "$WORK/$name.spans"
      echo "   pair $i, $name: downloads $span s"
    done
  done
  # With an even count, the lower of the two middle runs: a run that happened.
  local median log
  for name in many34 few10; do
    read -r median span < <(sort -g -k2,2 "$WORK/$name.spans" | sed -n "$(( (PAIRS + 1) / 2 ))p")
    echo "   $name: the median update is pair $median's, $span s"
    for log in ferry-update.out screens-update.log timeline-update.log; do
      ln -sfn "${log/-update./-update-$median.}" "$WORK/$name/$log"
    done
  done
  for name in many34 few10; do finish_case "$name"; done
}

for row in $ROWS; do
  case $row in
    base) run_case base 8 32 4000 "$PARALLEL" ;;
    files40k) run_case files40k 8 19.53125 40000 "$PARALLEL" ;;  # 40,000 files of 4 KB
    onegb) run_case onegb 1 1024 4000 "$PARALLEL" ;;
    folders32) run_case folders32 32 32 16000 "$PARALLEL" ;;
    files300k) run_case files300k 16 2 300000 "$PARALLEL" ;;  # 300,000 files of about 100 bytes
    files200k) run_case files200k 16 2 200000 "$PARALLEL" ;;  # 200,000 files of about 100 bytes
    many34|few10)
      if [ -z "$PAIRED" ]; then
        if [ "$row" = many34 ]; then run_case many34 34 5 3400 1; else run_case few10 10 17 3400 1; fi
      elif [ ! -s "$WORK/many34.spans" ]; then run_pairs
      fi ;;
    *) echo "run.sh: unknown row $row (base files40k onegb folders32 many34 few10 files300k files200k)" >&2; exit 2 ;;
  esac
done
echo
echo "== summary: $(nproc) CPUs on the machine${CPUS:+, pinned to $CPUS ($NCPU)}, server $SERVER, SCALE=$SCALE, maxParallelDownloads $PARALLEL${PAIRED:+, many34 and few10 the median of $PAIRS alternating updates}"
echo "   ratio = Ferry / shell (lower is better); ms rows: /seq is the multiple of the 16.67 ms frame budget"
echo "   rough numbers from a shared machine; the slowest frames and a timeline are in each run's output (KEEP=1)"
awk -F'\t' 'BEGIN {
  printf "%-13s %-36s %9s %9s %9s %8s %8s  %s\n", "row", "measure", "ferry", "shell_seq", "shell_par", "/seq", "/par", "notes"
}
function ratio(a, b) { return (a != "" && b != "" && b + 0 > 0) ? sprintf("%.2f", a / b) : "-" }
{
  seq = ratio($3, $4); par = ratio($3, $5)
  if ($6 == "ms") { seq = ratio($3, 16.67); par = "-" }
  printf "%-13s %-36s %7s %s %7s %s %7s %s %8s %8s  %s\n", $1, $2, $3, $6, ($4 == "" ? "-" : $4), ($4 == "" ? " " : $6),
         ($5 == "" ? "-" : $5), ($5 == "" ? " " : $6), seq, par, $7
}' "$RESULTS"
if [ -s "$WORK/many34.download_s" ] && [ -s "$WORK/few10.download_s" ]; then
  awk -v m="$(cat "$WORK/many34.download_s")" -v f="$(cat "$WORK/few10.download_s")" 'BEGIN {
    printf "downloads, first to last archive in, same bytes, default maxParallelDownloads: 34 archives %.3f s, 10 archives %.3f s, ratio %.2f\n", m, f, m / f }'
fi
if [ -n "$PAIRED" ]; then
  paste -d' ' "$WORK/many34.spans" "$WORK/few10.spans" | awk '{
    printf "pair %d: 34 archives %.3f s, 10 archives %.3f s, ratio %.2f\n", $1, $2, $4, $2 / $4 }'
  paste -d' ' "$WORK/many34.spans" "$WORK/few10.spans" | awk '{ print $2 / $4 }' | sort -g |
    awk -v m="$(cat "$WORK/many34.download_s")" -v f="$(cat "$WORK/few10.download_s")" '{ r[NR] = $1 } END {
    x = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "34 archives against 10, %d alternating pairs: median ratio %.2f (least %.2f, most %.2f); medians %.3f s / %.3f s\n",
      NR, x, r[1], r[NR], m, f }'
fi
