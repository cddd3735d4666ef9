#!/usr/bin/env bash
# Unpacking and MD5 speed of Ferry's zip utilities against the usual command-line tools, in one run.
#   bench/zip/run.sh [BUILD_DIR]   (default build/release; build it first)
# Sizes: UNZIP_MB, UNZIP_FILES, LARGE_MB, LARGE_FILES, MD5_MB, MD5_FILES, ROUNDS (best of) in the
# environment; LARGE_MB=0 leaves out the large archive.
# Generates its data in a temporary folder and removes it at the end.
set -euo pipefail
BUILD=${1:-build/release}
TOOL=$(realpath "$BUILD/bench/zip/ferry-zip-bench")
ROUNDS=${ROUNDS:-3}
UNZIP_MB=${UNZIP_MB:-256} UNZIP_FILES=${UNZIP_FILES:-4000}
LARGE_MB=${LARGE_MB:-1024} LARGE_FILES=${LARGE_FILES:-4000}
MD5_MB=${MD5_MB:-1024} MD5_FILES=${MD5_FILES:-10000}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ferry-zip-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
PW=bench123

now() { date +%s%N; }
# best ROUNDS wall time in ms of "$@", with CLEAN run before each round
best() {
  local best_ms=0
  for _ in $(seq "$ROUNDS"); do
    eval "$CLEAN"
    local t0 t1 ms; t0=$(now); "$@" >/dev/null; t1=$(now)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ "$best_ms" -eq 0 ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "== unzip: $UNZIP_MB MB, $UNZIP_FILES files, traditional encryption (Info-ZIP zip -P)"
"$TOOL" gen "$WORK/src" "$UNZIP_MB" "$UNZIP_FILES"
(cd "$WORK/src" && zip -q -r -P "$PW" "$WORK/a.zip" .)
ls -l "$WORK/a.zip" | awk '{ printf "archive %.0f MB\n", $5 / 1048576 }'
CLEAN='rm -rf "$WORK/out"; mkdir -p "$WORK/out"'
eval "$CLEAN"; "$TOOL" unzip "$WORK/a.zip" "$WORK/out" "$PW"  # warm the cache, check it works
diff -r "$WORK/src" "$WORK/out" >/dev/null && echo "content verified"
t_unzip=$(best unzip -q -o -P "$PW" "$WORK/a.zip" -d "$WORK/out")
t_bsdtar=$(best bsdtar --passphrase "$PW" -xf "$WORK/a.zip" -C "$WORK/out")
t_ferry=$(best "$TOOL" unzip "$WORK/a.zip" "$WORK/out" "$PW")
echo "unzip -P ${t_unzip} ms   bsdtar -x ${t_bsdtar} ms   ferry ${t_ferry} ms (64 KiB copy buffer)"
# Other copy-buffer sizes of the same code, for choosing the default.
for size in 1024 262144; do
  t=$(best "$TOOL-$size" unzip "$WORK/a.zip" "$WORK/out" "$PW")
  echo "ferry with a $size-byte copy buffer: ${t} ms (ratio to 64 KiB: $(ratio "$t_ferry" "$t"))"
done
if [ -x /usr/bin/time ]; then
  eval "$CLEAN"
  /usr/bin/time -f "ferry peak memory while unpacking: %M KiB" "$TOOL" unzip "$WORK/a.zip" "$WORK/out" "$PW"
fi
faster=$(( t_unzip < t_bsdtar ? t_unzip : t_bsdtar ))
echo "speed ratio vs unzip: $(ratio "$t_unzip" "$t_ferry")   vs bsdtar: $(ratio "$t_bsdtar" "$t_ferry")   vs the faster: $(ratio "$faster" "$t_ferry") (goal >= 1.00)"
rm -rf "$WORK/out" "$WORK/src" "$WORK/a.zip"

if [ "$LARGE_MB" -gt 0 ]; then
  echo "== one large archive: $LARGE_MB MB, $LARGE_FILES files, traditional encryption, against unzip -P in slices"
  "$TOOL" gen "$WORK/src" "$LARGE_MB" "$LARGE_FILES"
  (cd "$WORK/src" && zip -q -r -P "$PW" "$WORK/big.zip" .)
  ls -l "$WORK/big.zip" | awk '{ printf "archive %.0f MB\n", $5 / 1048576 }'
  unzip -Z1 "$WORK/big.zip" > "$WORK/names"
  CLEAN='rm -rf "$WORK/out"; mkdir -p "$WORK/out"'
  eval "$CLEAN"; "$TOOL" unzip "$WORK/big.zip" "$WORK/out" "$PW"
  diff -r "$WORK/src" "$WORK/out" >/dev/null && echo "content verified"
  # One unzip process per CPU, each given an equal share of the entry names.
  sliced() {
    local cpus=$1; shift
    local per=$(( ($(wc -l < "$WORK/names") + cpus - 1) / cpus ))
    tr '\n' '\0' < "$WORK/names" | "$@" xargs -0 -P "$cpus" -n "$per" unzip -qq -o -P "$PW" "$WORK/big.zip" -d "$WORK/out"
  }
  for pin in all 2; do
    if [ "$pin" = all ]; then cpus=$(nproc); run=(); else cpus=2; run=(taskset -c 0,1); fi
    t_sliced=$(best sliced "$cpus" "${run[@]}")
    t_one=$(best "${run[@]}" unzip -qq -o -P "$PW" "$WORK/big.zip" -d "$WORK/out")
    t_ferry=$(best "${run[@]}" "$TOOL" unzip "$WORK/big.zip" "$WORK/out" "$PW")
    eval "$CLEAN"
    rss=$("${run[@]}" "$TOOL" unzip "$WORK/big.zip" "$WORK/out" "$PW")
    echo "$pin CPUs ($cpus): unzip -P in $cpus slices ${t_sliced} ms   one unzip -P ${t_one} ms   ferry ${t_ferry} ms, $rss"
    echo "  time ratio ferry / sliced unzip: $(ratio "$t_ferry" "$t_sliced") (goal <= 1.50)   one unzip / ferry: $(ratio "$t_one" "$t_ferry")"
  done
  rm -rf "$WORK/out" "$WORK/src" "$WORK/big.zip" "$WORK/names"
fi

echo "== MD5: $MD5_MB MB in $MD5_FILES files"
"$TOOL" gen "$WORK/m" "$MD5_MB" "$MD5_FILES"
CLEAN=':'
md5_of() { sort -k2 | awk '{ print $1 }' | md5sum; }
[ "$( (cd "$WORK" && find m -type f -print0 | xargs -0 md5sum) | md5_of)" = "$( (cd "$WORK" && "$TOOL" md5 m) | md5_of)" ] \
  && echo "digests agree"
t_md5sum=$(best sh -c "cd '$WORK' && find m -type f -print0 | xargs -0 md5sum")
t_fmd5=$(best sh -c "cd '$WORK' && '$TOOL' md5 m")
echo "md5sum ${t_md5sum} ms   ferry ${t_fmd5} ms"
echo "throughput ratio vs md5sum: $(ratio "$t_md5sum" "$t_fmd5") (goal >= 0.95)"
