# Headers are reached as <ferry/FOLDER/...> both in the build tree and when installed, so nothing
# of Ferry's clashes with a consumer's own "platform/" or "net/". In the build tree the prefix is a
# folder of links to the source folders; the installed tree has real copies.
set(FERRY_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${FERRY_INCLUDE_ROOT}/ferry)

# ferry_module(target folder EXPORT name DEPS ... [LEAVE subfolders...]): a static library of
# every .cpp below folder but those below the LEAVE sub-folders (other libraries build them),
# published as Ferry::<name>. The headers install with the library of the top folder.
function(ferry_module target folder)
  cmake_parse_arguments(M "" "EXPORT" "DEPS;LEAVE" ${ARGN})
  if(NOT EXISTS ${FERRY_INCLUDE_ROOT}/ferry/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${FERRY_INCLUDE_ROOT}/ferry/${folder} SYMBOLIC)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(leave ${M_LEAVE})
    list(FILTER srcs EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${folder}/${leave}/")
  endforeach()
  set(scope PUBLIC)
  if(srcs)
    add_library(${target} STATIC ${srcs})
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope}
    $<BUILD_INTERFACE:${FERRY_INCLUDE_ROOT}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} ${scope} ${M_DEPS})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${M_EXPORT})
  add_library(Ferry::${M_EXPORT} ALIAS ${target})
  set_property(GLOBAL APPEND PROPERTY FERRY_MODULES ${target})
  if(NOT folder MATCHES "/")
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ferry/${folder}
      COMPONENT Ferry_Development FILES_MATCHING PATTERN "*.h" PATTERN "*.inc")
  endif()
endfunction()

# ferry_test_suite(name folder LIBS ...): one gtest binary of every *_test.cpp below tests/folder.
function(ferry_test_suite name folder)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ferry_test_support GTest::gtest GTest::gmock)
  # What the tests start runs under the same emulator as they do (tests/support/test_command.h).
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  target_compile_definitions(${name} PRIVATE FERRY_TEST_EMULATOR="${emulator}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "FERRY_TEST_BIN_DIR=${PROJECT_BINARY_DIR}")
endfunction()
