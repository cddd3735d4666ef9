#!/usr/bin/env bash
# A whole update on loopback, in one run: the launcher against the shell tools doing the same work.
#   bench/launch/run.sh [BUILD_DIR]   (default build/release)
# Build first: ferry-launch-bench ferry-pack ferry-devserver ferry_demo_code.
#
# Content: FOLDERS asset folders of FOLDER_MB MB each, FILES files in all (half text-like, half
# random), plus the demo's code folder and entry bundle. The app package lists no folder, so the
# launcher downloads every archive of the release. The baseline fetches each archive with curl,
# unpacks each with unzip -P and checks every file with md5sum -c.
# Smaller runs: FOLDERS=2 FOLDER_MB=4 FILES=200 bench/launch/run.sh. KEEP=1 keeps the work folder.
# PARALLEL=N sets the launcher's maxParallelDownloads (4, as recommended for production).
# CPUS=0-1 pins the launcher and the baseline to those processors (taskset), as on a small phone.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/release}" && pwd)
BENCH="$BUILD/bench/launch/ferry-launch-bench"
PACK="$BUILD/tools/pack/ferry-pack"
SERVER="$BUILD/tools/devserver/ferry-devserver"
CODE="$BUILD/examples/demo/HotUpdateDlls"
FOLDERS=${FOLDERS:-8} FOLDER_MB=${FOLDER_MB:-32} FILES=${FILES:-4000} PARALLEL=${PARALLEL:-4}
for exe in "$BENCH" "$PACK" "$SERVER"; do
  [ -x "$exe" ] || { echo "run.sh: $exe is missing; build it first" >&2; exit 1; }
done
[ -f "$CODE/HotUpdate.dll" ] || { echo "run.sh: $CODE/HotUpdate.dll is missing; build ferry_demo_code" >&2; exit 1; }
PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi
for tool in curl unzip md5sum jq ${CPUS:+taskset}; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ferry-launch-bench-XXXXXX")
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  if [ -z "${KEEP:-}" ]; then rm -rf "$WORK"; else echo "work folder kept: $WORK"; fi
}
trap cleanup EXIT
now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

echo "== content: $FOLDERS folders x $FOLDER_MB MB, $FILES files; $PARALLEL downloads at once"
"$BENCH" gen --out "$WORK/content" --folders "$FOLDERS" --mb "$FOLDER_MB" --files "$FILES"
mkdir -p "$WORK/content/HotUpdateDlls" "$WORK/content/NormalAsset"
cp "$CODE/"*.dll "$WORK/content/HotUpdateDlls/"
cp -r "$ROOT/examples/demo/content/v1/NormalAsset/." "$WORK/content/NormalAsset/"

# The server first, on a port the system picks, so that the release can name it.
mkdir -p "$WORK/release"
"$SERVER" --release "$WORK/release" --port 0 --port-file "$WORK/port" --quiet > "$WORK/devserver.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.1; done
[ -s "$WORK/port" ] || { echo "run.sh: the development server did not start" >&2; cat "$WORK/devserver.log" >&2; exit 1; }
PORT=$(tr -d '[:space:]' < "$WORK/port")
BASE="http://127.0.0.1:$PORT"
echo "== serving on $BASE"

PASSWORD="Bench#${RANDOM}"
cat > "$WORK/settings.json" <<EOF
{
  "envInfos": [{"cgi": "bench-cgi", "host": "$BASE", "secret": ""}],
  "envInfosBeifen": [{"cgi": "bench-cgi", "host": "$BASE", "secret": ""}],
  "testHost": "$BASE",
  "dnsQuerySchem": "$BASE/resolve?name=",
  "zipPassword": "$PASSWORD",
  "maxParallelDownloads": $PARALLEL
}
EOF
cat > "$WORK/HttpDNSConfig.json" <<EOF
{"httpDNSEnable": false, "httpDNSType_FileDownload": 0, "httpDNSType_GetBundle": 0,
 "httpDNSType_GetToken": 0, "httpDNSType_ClientSocket": 0, "QuerySchem": "$BASE/resolve?name="}
EOF

echo "== packing"
t0=$(now)
"$PACK" --content "$WORK/content" --out "$WORK/release" --settings "$WORK/settings.json" \
  --download-url "$BASE/{0}" --download-url-backup "$BASE/{0}" --game-ver 1.0.0 --game-ver-code 100 \
  --shop-ver 1 --package "$WORK/app.zip" --httpdns "$WORK/HttpDNSConfig.json" \
  --localization "$ROOT/examples/demo/localization" --quiet
t1=$(now)
CONFIG="$WORK/release/HotUpdateConfig.json"
mapfile -t ARCHIVES < <(jq -r '.AllNormalAssets[] | "\(.FolderName) \(.AssetName)"' "$CONFIG")
archive_bytes=0
for a in "${ARCHIVES[@]}"; do archive_bytes=$((archive_bytes + $(stat -c %s "$WORK/release/${a%% *}"))); done
content_bytes=$(du -sb "$WORK/content" | cut -f1)
listed=$(jq '[.AllNormalAssets[].MD5Codes | length] | add' "$CONFIG")
echo "packed in $(secs "$t0" "$t1") s: ${#ARCHIVES[@]} archives, $archive_bytes bytes ($content_bytes bytes of content, $listed files)"
# Checksum list for md5sum -c, paths relative to the folder that holds the asset folders.
jq -r '.AllNormalAssets[] | .AssetName as $a | .MD5Codes[] | "\(.md5Code)  \($a)/\(.fileName)"' "$CONFIG" > "$WORK/md5.list"

echo "== Ferry: the launcher, from the server check to the game's first object"
"${PIN[@]}" "$BENCH" --package "$WORK/app.zip" --data "$WORK/data" --settings "$WORK/settings.json" --cgi bench-cgi \
  --timeout "${TIMEOUT:-900}" > "$WORK/ferry.out"
cat "$WORK/ferry.out"
value() { awk -v k="$1" '$1 == k { print $2 }' "$WORK/ferry.out"; }
(cd "$WORK/data" && md5sum -c --quiet "$WORK/md5.list") && echo "installed files match the release's digests"

echo "== baseline: curl -s -o, unzip -q -P, md5sum -c"
mkdir -p "$WORK/dl" "$WORK/out"
t0=$(now)
for a in "${ARCHIVES[@]}"; do "${PIN[@]}" curl -s -f -o "$WORK/dl/${a%% *}" "$BASE/${a%% *}"; done
t1=$(now)
for a in "${ARCHIVES[@]}"; do "${PIN[@]}" unzip -q -P "$PASSWORD" "$WORK/dl/${a%% *}" -d "$WORK/out/${a#* }"; done
t2=$(now)
(cd "$WORK/out" && "${PIN[@]}" md5sum -c --quiet "$WORK/md5.list")
t3=$(now)
echo "curl $(secs "$t0" "$t1") s   unzip $(secs "$t1" "$t2") s   md5sum $(secs "$t2" "$t3") s"

ferry_s=$(value server_check_to_game_s)
base_s=$(secs "$t0" "$t3")
longest=$(value longest_frame_ms) budget=$(value frame_budget_ms) rss=$(value peak_rss_kib)
echo
echo "== summary ($FOLDERS x $FOLDER_MB MB, $listed files, $archive_bytes bytes of archives${CPUS:+, CPUs $CPUS})"
awk -v f="$ferry_s" -v b="$base_s" -v l="$longest" -v g="$budget" -v r="$rss" -v a="$archive_bytes" \
    -v o="$(value frames_over_budget)" -v t="$(value frames_over_2x_budget)" -v n="$(value frames)" \
    -v dl="$(value archive_downloaded_last_s)" -v uz="$(value folder_unzipped_last_s)" -v dc="$(value disk_checked_first_s)" \
    -v v0="$(value file_verified_first_s)" -v v1="$(value config_installed_first_s)" \
    -v c="$(secs "$t0" "$t1")" -v u="$(secs "$t1" "$t2")" -v m="$(secs "$t2" "$t3")" 'BEGIN {
  printf "  update time:   Ferry %.2f s, baseline %.2f s, ratio %.2f (goal <= 1.00)\n", f, b, f / b
  printf "  Ferry phases:  archives in by %s s, unzipped by %s s, verified %s-%s s, game at %.2f s\n", dl, uz, v0, v1, f
  printf "  downloads:     %.3f s from the disk check to the last archive\n", dl - dc
  printf "  baseline:      curl %s s, unzip %s s, md5sum %s s\n", c, u, m
  printf "  longest frame: %.1f ms, budget %.1f ms, %.2fx budget (goal < 2x); %d of %d frames over budget, %d over 2x\n", l, g, l / g, o, n, t
  printf "  peak RSS:      %.1f MB, archives %.1f MB, ratio %.2f\n", r / 1024, a / 1048576, r * 1024 / a }'
