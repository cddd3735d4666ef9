# Compiler faults Ferry's code steps around, checked at configure time so a build says which of
# them its compiler has.
#
# Coroutine temporaries: g++ 12 copies an aggregate or a lambda made inside a co_await expression
# into the coroutine frame bit for bit and destroys both copies, so whatever the copy owns is
# released twice or never. Ferry's awaitables that hold something have constructors, and its
# co_await expressions make no such temporary, so its own code is safe; the construct itself
# cannot be made safe from the library side, and code written against Ferry (a game's frame tasks,
# an engine's) must avoid it too.
if(NOT CMAKE_CROSSCOMPILING AND NOT DEFINED FERRY_CO_AWAIT_TEMPORARIES_OK)
  try_run(ferry_probe_run ferry_probe_compiled ${CMAKE_BINARY_DIR}/probes/co_await_temporaries
    ${CMAKE_CURRENT_LIST_DIR}/probes/co_await_temporaries.cpp
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
    COMPILE_OUTPUT_VARIABLE ferry_probe_output)
  if(ferry_probe_compiled AND ferry_probe_run EQUAL 0)
    set(FERRY_CO_AWAIT_TEMPORARIES_OK ON CACHE INTERNAL "co_await temporaries are destroyed once")
  else()
    set(FERRY_CO_AWAIT_TEMPORARIES_OK OFF CACHE INTERNAL "co_await temporaries are destroyed once")
  endif()
endif()
if(DEFINED FERRY_CO_AWAIT_TEMPORARIES_OK AND NOT FERRY_CO_AWAIT_TEMPORARIES_OK)
  message(STATUS "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}: an aggregate or a lambda that "
    "owns something, made inside a co_await expression, is released twice or never (the compiler "
    "copies it into the coroutine frame bit for bit). Ferry's code makes none; a frame task of your "
    "own names such a value in a statement before the co_await (see platform/frame_task.h)")
endif()
