# libFuzzer target for the camera configuration line reader and parser:
# built only with clang (the "fuzz" preset). Run, for a bounded time:
#   cmake --preset fuzz -B build/fuzz
#   cmake --build build/fuzz -j2 --target ccf_line_fuzz
#   build/fuzz/bin/ccf_line_fuzz -max_total_time=60 -max_len=4096 -timeout=10 \
#       build/fuzz/fuzz-corpus/ccf tests/acq/vidfmt/ccf/fuzz/corpus
# (create build/fuzz/fuzz-corpus/ccf first; the seeds stay untouched).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()
target_compile_options(vexacq PRIVATE -fsanitize=fuzzer-no-link)
add_executable(ccf_line_fuzz ${CMAKE_CURRENT_LIST_DIR}/ccf_line_fuzz.cpp)
target_compile_options(ccf_line_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(ccf_line_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(ccf_line_fuzz PRIVATE vexccf_core)
