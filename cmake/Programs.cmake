# The two programs, linked statically: a static executable starts in well under half the time
# of a dynamically linked one, which is most of the cost of packing a small file. Sanitizer
# builds need dynamic linking; with RECPACK_STATIC_LIBSTDCXX only the C++ runtime is linked in.
option(RECPACK_STATIC "Link recpack statically" ON)
option(RECPACK_STATIC_LIBSTDCXX "Link the C++ runtime statically when not linking statically" OFF)
add_executable(recpack src/frontend/main.cpp)
target_link_libraries(recpack PRIVATE recpack_frontend)
add_executable(recpack-inspect src/inspect/main.cpp)
target_link_libraries(recpack-inspect PRIVATE recpack_inspect)
foreach(program recpack recpack-inspect)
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

# A helper for the tests of the Windows programs under Wine: a program that holds a file open.
if(WIN32)
  option(RECPACK_WINDOWS_TEST_HELPERS "Build the helpers that the tests under Wine use" OFF)
  if(RECPACK_WINDOWS_TEST_HELPERS)
    add_executable(hold_file ${PROJECT_SOURCE_DIR}/tests/windows/hold_file.cpp)
    target_link_options(hold_file PRIVATE -static)
  endif()
endif()
