# Debian's arm64 cross build: clang (or g++-aarch64-linux-gnu with FERRY_CROSS_CXX=g++) targeting
# aarch64-linux-gnu against the multiarch :arm64 libraries; tests run under qemu-aarch64-static.
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(FERRY_CROSS_TRIPLE aarch64-linux-gnu)

set(FERRY_CROSS_CXX "$ENV{FERRY_CROSS_CXX}")
if(FERRY_CROSS_CXX STREQUAL "g++")
  set(CMAKE_C_COMPILER ${FERRY_CROSS_TRIPLE}-gcc)
  set(CMAKE_CXX_COMPILER ${FERRY_CROSS_TRIPLE}-g++)
else()
  # clang drives the cross binutils (aarch64-linux-gnu-ld, -as) and finds gcc-cross's libstdc++.
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${FERRY_CROSS_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${FERRY_CROSS_TRIPLE})
endif()

# Multiarch: the :arm64 packages live in /usr/lib/aarch64-linux-gnu beside the host's own, so the
# root stays / and the library architecture picks the folder; programs (javac, openssl) are the host's.
set(CMAKE_LIBRARY_ARCHITECTURE ${FERRY_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${FERRY_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# gtest discovery and ctest run the test binaries through this. No "-L /usr/aarch64-linux-gnu":
# that prefix holds the cross package's loader, older than the multiarch libc6:arm64 that the
# :arm64 libraries pull in, and the mismatched pair spins forever in the first pthread_create.
# The multiarch loader is /lib/ld-linux-aarch64.so.1, where the binaries look anyway.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
