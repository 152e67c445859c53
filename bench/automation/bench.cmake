# The automation server: a board's Name late-bound, early-bound and from the
# library, and a failing member (error object and catalogue text).
if(TARGET simvexnv2400d_ AND TARGET vexx2400d)
  add_executable(vex_bench_automation ${CMAKE_CURRENT_LIST_DIR}/automation_bench.cpp)
  target_link_libraries(vex_bench_automation PRIVATE benchmark::benchmark vexx2400d vexxstd vexacq vexplat)
  target_compile_definitions(vex_bench_automation PRIVATE VEX_BENCH_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(vex_bench_automation simvexnv2400d_)
endif()
# The discrete lines: an output's Value put, and the latency from an output
# to the edge event of the input it is wired to.
if(TARGET simvexnv2400d_ AND TARGET vexx2400d)
  add_executable(vex_bench_lines ${CMAKE_CURRENT_LIST_DIR}/lines_bench.cpp)
  target_link_libraries(vex_bench_lines PRIVATE benchmark::benchmark vexx2400d vexxstd vexacq vexplat)
  target_compile_definitions(vex_bench_lines PRIVATE VEX_BENCH_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(vex_bench_lines simvexnv2400d_)
endif()
# Persistence: a configured FIFO saved, loaded into a FIFO made by class,
# GetSizeMax and Clone.
if(TARGET simvexnv2400d_ AND TARGET vexx2400d)
  add_executable(vex_bench_persist ${CMAKE_CURRENT_LIST_DIR}/persist_bench.cpp)
  target_link_libraries(vex_bench_persist PRIVATE benchmark::benchmark vexx2400d vexxstd vexacq vexplat)
  target_compile_definitions(vex_bench_persist PRIVATE VEX_BENCH_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(vex_bench_persist simvexnv2400d_)
endif()
