# The two programs, linked statically: a static executable starts in well under half the time
# of a dynamically linked one, which is most of the cost of packing a small file. Sanitizer
# builds need dynamic linking; with RECPACK_STATIC_LIBSTDCXX only the C++ runtime is linked in.
option(RECPACK_STATIC "Link recpack statically" ON)
option(RECPACK_STATIC_LIBSTDCXX "Link the C++ runtime statically when not linking statically" OFF)
# Each program's entry point belongs to its layer and sees that layer's internal headers.
add_executable(recpack src/frontend/main.cpp)
target_link_libraries(recpack PRIVATE recpack_frontend)
target_include_directories(recpack PRIVATE ${PROJECT_SOURCE_DIR}/src/frontend/internal)
add_executable(recpack-inspect src/inspect/main.cpp)
target_link_libraries(recpack-inspect PRIVATE recpack_inspect)
target_include_directories(recpack-inspect PRIVATE ${PROJECT_SOURCE_DIR}/src/inspect/internal)
if(NOT RECPACK_INSTALL)
  # Built only when something asks for it.
  set_target_properties(recpack-inspect PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
set(recpack_programs recpack recpack-inspect)
# The persistent worker of recpack's Bazel rule (bazel/worker.bzl), which Bazel builds for
# itself from BUILD.bazel: this one is for the tests, and is not installed. The default build
# makes it only where the tests are built, or where RECPACK_BUILD_WORKER=ON asks for it.
if(PROJECT_IS_TOP_LEVEL AND BUILD_TESTING)
  set(recpack_worker_default ON)
else()
  set(recpack_worker_default OFF)
endif()
option(RECPACK_BUILD_WORKER "Build recpack-worker, the Bazel rule's persistent worker, by default"
       ${recpack_worker_default})
if(NOT WIN32)
  add_executable(recpack-worker src/worker/main.cpp)
  target_link_libraries(recpack-worker PRIVATE recpack_worker)
  target_include_directories(recpack-worker PRIVATE ${PROJECT_SOURCE_DIR}/src/worker/internal)
  if(NOT RECPACK_BUILD_WORKER)
    set_target_properties(recpack-worker recpack_worker PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  list(APPEND recpack_programs recpack-worker)
endif()
foreach(program ${recpack_programs})
  recpack_target_settings(${program})
  # A smaller program maps and faults in fewer pages: 0.02 ms of a 0.5 ms small run.
  target_link_options(${program} PRIVATE $<IF:$<PLATFORM_ID:Darwin>,LINKER:-dead_strip,LINKER:--gc-sections>)
  if(RECPACK_STATIC)
    target_link_options(${program} PRIVATE -static)
  elseif(RECPACK_STATIC_LIBSTDCXX)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endforeach()

# The names a build uses, here and in the installed package alike.
add_executable(recpack::recpack ALIAS recpack)
add_executable(recpack::inspect ALIAS recpack-inspect)
set_target_properties(recpack-inspect PROPERTIES EXPORT_NAME inspect)
include(${CMAKE_CURRENT_LIST_DIR}/RecpackAddRecord.cmake)

# The helpers for the tests of the Windows programs under Wine: a program that holds a file
# open, and one that opens an output with a Ctrl+C at a known point.
if(WIN32)
  option(RECPACK_WINDOWS_TEST_HELPERS "Build the helpers that the tests under Wine use" OFF)
  if(RECPACK_WINDOWS_TEST_HELPERS)
    add_executable(hold_file ${PROJECT_SOURCE_DIR}/tests/windows/hold_file.cpp)
    add_executable(interrupt_open ${PROJECT_SOURCE_DIR}/tests/windows/interrupt_open.cpp)
    target_link_libraries(interrupt_open PRIVATE recpack_system)
    target_include_directories(interrupt_open PRIVATE ${PROJECT_SOURCE_DIR}/src/system/internal)
    foreach(helper hold_file interrupt_open)
      recpack_target_settings(${helper})
      target_link_options(${helper} PRIVATE -static)
    endforeach()
  endif()
endif()
