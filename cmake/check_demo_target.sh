#!/bin/sh
# Checks that ferry_demo, the target `./ferry.sh demo` builds, reaches the programs, jars and game
# code that examples/demo.sh runs and nothing of the test suites or benchmarks.
#
#   check_demo_target.sh NINJA BUILD_DIR SOURCE_DIR
set -eu
ninja=$1 build=$2 source=$3
inputs=$("$ninja" -C "$build" -t inputs ferry_demo)
status=0
for needed in "$source/app/main.cpp" "$source/tools/pack/main.cpp" "$source/tools/devserver/main.cpp" \
    "$source/java/demo/com/ferry/sdkdemo/DemoSdk.java" "$source/java/engine/com/ferry/engine/FerryEngine.java" \
    "$source/examples/demo/game/game_module.cpp"; do
  printf '%s\n' "$inputs" | grep -qxF "$needed" || { echo "ferry_demo does not build from $needed"; status=1; }
done
extra=$(printf '%s\n' "$inputs" | grep -E "^$source/(tests|bench|fuzz)/|_tests\.dir/|/bench/" || true)
if [ -n "$extra" ]; then
  echo "ferry_demo builds more than the demo runs, for example:"
  printf '%s\n' "$extra" | head -5
  status=1
fi
[ "$status" = 0 ] && echo "ferry_demo: $(printf '%s\n' "$inputs" | grep -c "^$source/.*\.\(cpp\|java\)$") sources, none of the tests or benchmarks"
exit "$status"
