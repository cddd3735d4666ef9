find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(LibArchive REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)

# The UI's drawing and window: SDL2 with its text and image add-ons, fontconfig to find a font.
pkg_check_modules(FERRY_SDL REQUIRED IMPORTED_TARGET sdl2 SDL2_ttf SDL2_image fontconfig)

add_library(ferry_deps INTERFACE)
target_link_libraries(ferry_deps INTERFACE
  Threads::Threads nlohmann_json::nlohmann_json spdlog::spdlog
  CURL::libcurl OpenSSL::Crypto OpenSSL::SSL LibArchive::LibArchive PNG::PNG PkgConfig::TURBOJPEG
  PkgConfig::FERRY_SDL ${CMAKE_DL_LIBS})

# JNI headers only: the Java VM is loaded at run time (dlopen), never linked. FindJNI also looks
# for the VM's libraries, which a cross build or an NDK may lack, so only its header paths count;
# a JDK's jni.h is the same for every Linux CPU (jni_md.h too), so the host's serves an arm64 build.
find_package(JNI QUIET)
if(NOT JAVA_INCLUDE_PATH)
  find_path(JAVA_INCLUDE_PATH jni.h
    PATHS $ENV{JAVA_HOME}/include /usr/lib/jvm/default-java/include /usr/lib/jvm/java-17-openjdk-amd64/include
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endif()
target_include_directories(ferry_deps INTERFACE ${JAVA_INCLUDE_PATH})
if(JAVA_INCLUDE_PATH2)
  target_include_directories(ferry_deps INTERFACE ${JAVA_INCLUDE_PATH2})
elseif(EXISTS ${JAVA_INCLUDE_PATH}/linux)
  target_include_directories(ferry_deps INTERFACE ${JAVA_INCLUDE_PATH}/linux)
endif()
