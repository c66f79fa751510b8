# The libFuzzer targets, one for each reader of outside bytes: the command line and the
# records recpack-inspect is given. Needs clang: cmake -DCMAKE_CXX_COMPILER=clang++ -DRECPACK_FUZZ=ON
foreach(layer recpack_base recpack_formats recpack_packers recpack_frontend recpack_inspect)
  target_compile_options(${layer} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endforeach()
add_executable(command_line_fuzzer ${PROJECT_SOURCE_DIR}/tests/fuzz/command_line_fuzzer.cpp)
target_link_libraries(command_line_fuzzer PRIVATE recpack_frontend)
add_executable(record_fuzzer ${PROJECT_SOURCE_DIR}/tests/fuzz/record_fuzzer.cpp)
target_link_libraries(record_fuzzer PRIVATE recpack_inspect)
foreach(fuzzer command_line_fuzzer record_fuzzer)
  target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
