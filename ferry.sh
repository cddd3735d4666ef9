#!/usr/bin/env bash
# Ferry's entry points: `./ferry.sh demo`, `./ferry.sh test`, and `./ferry.sh embed` and
# `./ferry.sh arm64` (parts of test).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ clang pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl libarchive-dev libarchive-tools nlohmann-json3-dev libspdlog-dev
  libcpp-httplib-dev libcli11-dev openjdk-17-jdk-headless zip unzip libturbojpeg0-dev libpng-dev libjpeg-turbo-progs python3
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libfontconfig1-dev fonts-noto-cjk xvfb xauth
  nginx jq curl vde-switch vde-wirefilter)

JOBS=${JOBS:-$(nproc)}

# The arm64 cross build (Debian multiarch) and the emulator its tests run under.
ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user-static libcurl4-openssl-dev:arm64 libssl-dev:arm64
  libarchive-dev:arm64 libspdlog-dev:arm64 libfmt-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
  zlib1g-dev:arm64 libcpp-httplib-dev:arm64 libpng-dev:arm64 libturbojpeg0-dev:arm64 libsdl2-dev:arm64
  libsdl2-ttf-dev:arm64 libsdl2-image-dev:arm64 libfontconfig1-dev:arm64 libx11-dev:arm64)
# The suites the arm64 step builds and runs. JVM tests skip (no Java VM for arm64 under the
# emulator); the app suite is left out, as its tests all start the launcher with the demo SDK's VM.
ARM64_SUITES=(ferry_platform_tests ferry_util_tests ferry_sdk_tests ferry_net_tests ferry_ui_tests
  ferry_launch_tests ferry_tools_tests ferry_layering_tests ferry_android_tests)

install_deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing packages. Run:"
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}

missing_packages() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Installs the arm64 packages when root; returns 1, saying why in one line, when they are missing.
arm64_ready() {
  local missing
  missing=$(missing_packages "${ARM64_PACKAGES[@]}" | tr '\n' ' ')
  if [ -n "$missing" ] && [ "$(id -u)" -eq 0 ]; then
    echo "Installing: $missing"
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
    # A mirror without arm64 or no network skips this step below instead of failing the run.
    apt-get update -qq || true
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing || true
    missing=$(missing_packages "${ARM64_PACKAGES[@]}" | tr '\n' ' ')
  fi
  if [ -n "$missing" ]; then
    echo "arm64: skipped, packages missing: ${missing% } (as root: dpkg --add-architecture arm64, apt-get install them)"
    return 1
  fi
}

# The core suites built for arm64 and run under qemu-aarch64-static.
cmd_arm64() {
  arm64_ready || return 0
  use_ccache
  local dir=build/arm64
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake -DFERRY_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$JOBS" --target "${ARM64_SUITES[@]}"
  # The suites not built here appear in ctest as <suite>_NOT_BUILT.
  FERRY_TEST_NO_JVM=1 run_tests "$dir" -E "_NOT_BUILT"
}

# configure DIR SANITIZE BUILD_TYPE [CMAKE_ARGS...]
configure() {
  local dir=$1 san=$2 type=$3
  shift 3
  # clang by default, as the device toolchain is; the test command builds with g++ too.
  CC=${CC:-clang} CXX=${CXX:-clang++} \
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DFERRY_SANITIZE="$san" "$@" >/dev/null
}

# build DIR SANITIZE BUILD_TYPE [CMAKE_ARGS...]: every target.
build() {
  configure "$@"
  cmake --build "$1" -j "$JOBS"
}

# Each fuzz target for a few seconds from the seeds in fuzz/corpus; new inputs stay in the build tree.
run_fuzzers() {
  local dir=$1 seconds=$2 failed=0
  mkdir -p "$dir/corpus" "$dir/logs"
  for exe in "$dir"/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    local name=${exe##*/fuzz_} seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    mkdir -p "$dir/corpus/$name"
    if "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/logs/$name-" \
        "$dir/corpus/$name" "${seeds[@]}" >"$dir/logs/$name.log" 2>&1; then
      echo "fuzz_$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$name.log" | grep -o '[0-9]*$') runs, no finding"
    else
      echo "fuzz_$name FAILED (log: $dir/logs/$name.log):"
      tail -n 40 "$dir/logs/$name.log"
      failed=1
    fi
  done
  return $failed
}

# One compiler cache for every tree; paths below the checkout are cached relative to it.
use_ccache() {
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ferry-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
}

run_tests() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@")
}

cmd_test() {
  install_deps
  use_ccache
  echo "== normal build =="
  build build/release "" RelWithDebInfo
  run_tests build/release
  cmd_embed
  echo "== g++ build (the system's compiler), release, warnings as errors =="
  local gcc_start=$SECONDS
  CC=gcc CXX=g++ build build/gcc "" Release
  run_tests build/gcc
  local gcc_took=$((SECONDS - gcc_start))
  echo "== stress: the normal suite three times over, $((4 * JOBS)) tests at once =="
  (cd build/release && ctest --output-on-failure -j $((4 * JOBS)) --repeat until-fail:3)
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
  build build/asan address Debug
  ASAN_OPTIONS=detect_leaks=1:handle_segv=0 UBSAN_OPTIONS=print_stacktrace=1 run_tests build/asan
  echo "== ThreadSanitizer build =="
  build build/tsan thread Debug
  TSAN_OPTIONS=halt_on_error=1 run_tests build/tsan
  echo "== fuzz targets (clang, libFuzzer), 10 s each =="
  CC=clang CXX=clang++ build build/fuzz "" RelWithDebInfo -DFERRY_BUILD_FUZZ=ON -DFERRY_BUILD_TESTS=OFF -DFERRY_BUILD_BENCH=OFF
  run_fuzzers build/fuzz 10
  echo "== arm64 (cross build, tests under qemu-aarch64-static) =="
  cmd_arm64
  gcc_asan "$gcc_took"
}

# gcc_asan SECONDS: the suite built by g++ under AddressSanitizer, where g++'s own coroutine faults
# show as a leak or a double release. Last, and only while the run stays inside its budget
# (FERRY_TEST_BUDGET_MIN, 75): the step costs about twice the g++ release step, which took SECONDS.
# FERRY_GCC_ASAN=1 runs it anyway, 0 never.
gcc_asan() {
  local took=$1 budget=$((${FERRY_TEST_BUDGET_MIN:-75} * 60)) want=${FERRY_GCC_ASAN:-auto}
  local estimate=$((2 * took))
  if [ "$want" = 0 ] || { [ "$want" = auto ] && [ $((SECONDS + estimate)) -gt "$budget" ]; }; then
    echo "== g++ AddressSanitizer build: skipped (the run took $((SECONDS / 60)) min, this step would take about" \
      "$((estimate / 60)) more, the budget is $((budget / 60)) min; FERRY_GCC_ASAN=1 runs it) =="
    return 0
  fi
  echo "== g++ AddressSanitizer + UndefinedBehaviorSanitizer build =="
  CC=gcc CXX=g++ build build/gcc-asan address Debug
  ASAN_OPTIONS=detect_leaks=1:handle_segv=0 UBSAN_OPTIONS=print_stacktrace=1 run_tests build/gcc-asan
}

# Installs the release build into a prefix of its own and builds and runs examples/embed against
# it, as an engine team would consume the package.
cmd_embed() {
  install_deps
  use_ccache
  echo "== embedding: examples/embed built against the installed package =="
  build build/release "" RelWithDebInfo
  rm -rf build/embed
  cmake --install build/release --prefix build/embed/prefix > /dev/null
  JOBS=$JOBS examples/embed/run.sh build/embed/prefix build/embed/build
}

cmd_demo() {
  install_deps
  # Only what the demo runs; the test command builds the rest in the same tree.
  configure build/release "" RelWithDebInfo
  cmake --build build/release -j "$JOBS" --target ferry_demo
  if [ -x examples/demo.sh ]; then
    exec examples/demo.sh build/release
  fi
  echo "The launcher's boot is not assembled yet; the engine core builds and its tests run with ./ferry.sh test."
}

case "${1:-}" in
  test) cmd_test ;;
  demo) cmd_demo ;;
  embed) cmd_embed ;;
  arm64) cmd_arm64 ;;
  *) echo "usage: $0 demo|test|embed|arm64"; exit 2 ;;
esac
