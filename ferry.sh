#!/usr/bin/env bash
# Ferry's two entry points: `./ferry.sh demo` and `./ferry.sh test`.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ clang pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl libarchive-dev libarchive-tools nlohmann-json3-dev libspdlog-dev
  libcpp-httplib-dev libcli11-dev openjdk-17-jdk-headless zip unzip libturbojpeg0-dev libpng-dev libjpeg-turbo-progs python3
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libfontconfig1-dev fonts-noto-cjk xvfb xauth)

JOBS=$(nproc)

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

# build DIR SANITIZE BUILD_TYPE [CMAKE_ARGS...]
build() {
  local dir=$1 san=$2 type=$3
  shift 3
  # clang by default: g++ 12 leaks temporaries of co_await expressions, and the device
  # toolchain is clang anyway. CXX=g++ still builds.
  CC=${CC:-clang} CXX=${CXX:-clang++} \
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DFERRY_SANITIZE="$san" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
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

run_tests() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@")
}

cmd_test() {
  install_deps
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ferry-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  echo "== normal build =="
  build build/release "" RelWithDebInfo
  run_tests build/release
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
}

cmd_demo() {
  install_deps
  build build/release "" RelWithDebInfo
  if [ -x examples/demo.sh ]; then
    exec examples/demo.sh build/release
  fi
  echo "The launcher's boot is not assembled yet; the engine core builds and its tests run with ./ferry.sh test."
}

case "${1:-}" in
  test) cmd_test ;;
  demo) cmd_demo ;;
  *) echo "usage: $0 demo|test"; exit 2 ;;
esac
