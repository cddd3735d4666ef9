# The libraries Ferry builds against, found the same way by Ferry's own build and by a consumer's
# find_package(Ferry). Sets FERRY_JNI_INCLUDE_DIRS.
if(CMAKE_FIND_PACKAGE_NAME STREQUAL "Ferry")
  include(CMakeFindDependencyMacro)
  macro(ferry_find_dependency)
    find_dependency(${ARGN})
  endmacro()
else()
  macro(ferry_find_dependency)
    find_package(${ARGN} REQUIRED)
  endmacro()
endif()

ferry_find_dependency(Threads)
ferry_find_dependency(PkgConfig)
ferry_find_dependency(nlohmann_json 3.10)
ferry_find_dependency(spdlog)
ferry_find_dependency(CURL)
ferry_find_dependency(OpenSSL)
ferry_find_dependency(LibArchive)
ferry_find_dependency(PNG)
pkg_check_modules(FERRY_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# The UI's drawing and window: SDL2 with its text and image add-ons, fontconfig to find a font.
pkg_check_modules(FERRY_SDL REQUIRED IMPORTED_TARGET sdl2 SDL2_ttf SDL2_image fontconfig)

# JNI headers only: the Java VM is loaded at run time (dlopen), never linked. FindJNI also looks
# for the VM's libraries, which a cross build or an NDK may lack, so only its header paths count;
# a JDK's jni.h is the same for every Linux CPU (jni_md.h too), so the host's serves an arm64 build.
# An NDK sysroot has jni.h on the compiler's own path, which find_path sees through the toolchain.
if(NOT FERRY_JNI_INCLUDE_DIRS)
  find_package(JNI QUIET)
  if(NOT JAVA_INCLUDE_PATH)
    # The JDK that javac belongs to, then any JDK of the usual folder.
    find_program(FERRY_JAVAC javac NO_CMAKE_FIND_ROOT_PATH)
    set(jdk_hints $ENV{JAVA_HOME}/include)
    if(FERRY_JAVAC)
      file(REAL_PATH ${FERRY_JAVAC} javac_real)
      get_filename_component(jdk_home ${javac_real} DIRECTORY)
      get_filename_component(jdk_home ${jdk_home} DIRECTORY)
      list(APPEND jdk_hints ${jdk_home}/include)
    endif()
    file(GLOB jvm_includes LIST_DIRECTORIES true /usr/lib/jvm/*/include)
    find_path(JAVA_INCLUDE_PATH jni.h PATHS ${jdk_hints} /usr/lib/jvm/default-java/include ${jvm_includes}
      NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  endif()
  set(FERRY_JNI_INCLUDE_DIRS ${JAVA_INCLUDE_PATH})
  if(JAVA_INCLUDE_PATH2)
    list(APPEND FERRY_JNI_INCLUDE_DIRS ${JAVA_INCLUDE_PATH2})
  elseif(EXISTS ${JAVA_INCLUDE_PATH}/linux)
    list(APPEND FERRY_JNI_INCLUDE_DIRS ${JAVA_INCLUDE_PATH}/linux)
  endif()
endif()
