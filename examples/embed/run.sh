#!/usr/bin/env bash
# Builds this example against an installed Ferry, as an engine team would, and runs it on the
# demo release served by the development server.
#
#   examples/embed/run.sh PREFIX BUILD_DIR
#     PREFIX     where Ferry is installed (cmake --install ... --prefix PREFIX)
#     BUILD_DIR  the example's own build folder (emptied first)
#
# The demo's code module comes from FERRY_DEMO_CODE_DIR (default: build/release's). Prints the
# consumer's configure + build time, checks that Ferry's headers are reached only as <ferry/...>
# and that the example links no SDL, and ends with the example's exit status.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PREFIX=$(cd "${1:?usage: examples/embed/run.sh PREFIX BUILD_DIR}" && pwd)
BUILD=${2:?usage: examples/embed/run.sh PREFIX BUILD_DIR}
rm -rf "$BUILD"
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
CODE=${FERRY_DEMO_CODE_DIR:-$ROOT/build/release/examples/demo/HotUpdateDlls}

echo "== building examples/embed against $PREFIX"
start=$(date +%s.%N)
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$ROOT/examples/embed" -B "$BUILD/cmake" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$BUILD/configure.log"
cmake --build "$BUILD/cmake" -j "${JOBS:-4}" > "$BUILD/build.log" || { cat "$BUILD/build.log" >&2; exit 1; }
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "  consumer configure + build: %.1f s\n", e - s }'

# An engine drawing its own screens links none of the SDL window's libraries (Ferry::platform_sdl's).
if cmake --build "$BUILD/cmake" -- -t commands ferry_embed | tail -1 |
    grep -Eq '(/lib|-l)(SDL2|SDL2_ttf|SDL2_image|fontconfig)(\.so|\.a| |$)'; then
  echo "embed: ferry_embed links SDL2 or fontconfig from the package" >&2
  exit 1
fi
echo "  ferry_embed links no SDL2 and no fontconfig"

# The folders find_package(Ferry) names must lie in this prefix, wherever it is: the tools and jars
# below are taken from them.
package_dir() { sed -n "s/^$1=//p" "$BUILD/cmake/ferry_package_dirs.txt"; }
check_package_dir() {  # NAME DIR FILE_IN_IT
  case "$(realpath -m -- "${2:-/}")/" in
    "$(realpath "$PREFIX")"/?*) ;;
    *) echo "embed: find_package(Ferry) sets $1 to \"$2\", outside the prefix $PREFIX" >&2; exit 1 ;;
  esac
  [ -e "$2/$3" ] || { echo "embed: $1 ($2) holds no $3" >&2; exit 1; }
}
JAVA_DIR=$(package_dir FERRY_JAVA_DIR)
BIN_DIR=$(package_dir FERRY_BIN_DIR)
check_package_dir FERRY_JAVA_DIR "$JAVA_DIR" ferry-engine.jar
check_package_dir FERRY_BIN_DIR "$BIN_DIR" ferry-pack
echo "  FERRY_JAVA_DIR and FERRY_BIN_DIR lie in the prefix"

# The example's own compile command, on a file that reaches a header the way the source tree
# does: it must not compile, or the package leaks the source tree's include path.
printf '#include "platform/log.h"\nint main() { return 0; }\n' > "$BUILD/stray_include.cpp"
probe=$(python3 - "$BUILD/cmake/compile_commands.json" "$BUILD/stray_include.cpp" <<'EOF'
import json, shlex, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e["file"].endswith("main.cpp"))
args = shlex.split(entry["command"])
args[args.index("-c") + 1] = sys.argv[2]
args[args.index("-o") + 1] = "/dev/null"
print(shlex.join(args))
EOF
)
if (cd "$BUILD/cmake" && eval "$probe") > "$BUILD/stray_include.log" 2>&1; then
  echo "embed: \"platform/log.h\" compiled against the package: the source tree is on its include path" >&2
  exit 1
fi
grep -q "platform/log.h' file not found\|platform/log.h: No such file" "$BUILD/stray_include.log" || {
  echo "embed: the stray include failed for another reason:" >&2; cat "$BUILD/stray_include.log" >&2; exit 1; }
echo "  a stray #include \"platform/...\" does not compile: headers come only as <ferry/...>"

# Every installed header, reached as a consumer reaches it: one that includes something the
# package does not ship fails here rather than in an engine's build.
(cd "$PREFIX/include" && find ferry -name '*.h' | sort | sed 's/.*/#include <&>/'
 echo 'int main() { return 0; }') > "$BUILD/all_headers.cpp"
if ! (cd "$BUILD/cmake" && eval "${probe//stray_include.cpp/all_headers.cpp}") > "$BUILD/all_headers.log" 2>&1; then
  echo "embed: the installed headers do not compile together:" >&2; head -40 "$BUILD/all_headers.log" >&2; exit 1
fi
echo "  all $(grep -c '^#include' "$BUILD/all_headers.cpp") installed headers compile in a consumer's build"

RUN="$BUILD/run"
mkdir -p "$RUN"
# shellcheck source=examples/demo_release.sh
. "$ROOT/examples/demo_release.sh"
demo_release "$RUN" "$BIN_DIR/ferry-pack" "$BIN_DIR/ferry-devserver" "$CODE"

echo "== the engine runs the launcher"
export FERRY_JAVA_CLASS_PATH="$JAVA_DIR/ferry-engine.jar:$JAVA_DIR/ferry-sdk-demo.jar"
status=0
"$BUILD/cmake/ferry_embed" "$RUN/demo-package.zip" "$RUN/data" "$RUN/ferry_settings.json" > "$RUN/embed.log" 2>&1 || status=$?
grep '^\[engine\]' "$RUN/embed.log" | sed 's/^/  /'
grep -m1 '^\[engine-log\] I \[Demo\]' "$RUN/embed.log" | sed 's/^\[engine-log\] I /  game: /' || echo "  game: (no line from the game module)"
echo "  log: $RUN/embed.log ($(grep -c '^\[engine-log\]' "$RUN/embed.log") lines through the engine's sink)"
[ "$status" = 0 ] || { echo "embed: the example ended with status $status" >&2; tail -20 "$RUN/embed.log" >&2; exit "$status"; }
grep -q "^\[engine\] the game's first object exists" "$RUN/embed.log" || { echo "embed: no game start was reported" >&2; exit 1; }
grep -q '^\[engine-log\] ' "$RUN/embed.log" || { echo "embed: no log line reached the engine's sink" >&2; exit 1; }
