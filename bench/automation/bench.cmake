# Benchmarks of the automation server, each a binary of its own over the
# simulating module (bench/automation/server_bench.* sets the process up).
function(vex_server_bench name)
  if(NOT (TARGET simvexnv2400d_ AND TARGET vexx2400d))
    return()
  endif()
  add_executable(${name} ${ARGN} ${CMAKE_CURRENT_LIST_DIR}/server_bench.cpp)
  target_link_libraries(${name} PRIVATE benchmark::benchmark vexx2400d vexxstd vexacq vexplat)
  target_compile_definitions(${name} PRIVATE VEX_BENCH_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(${name} simvexnv2400d_)
endfunction()

# A board's Name late-bound, early-bound and from the library, a failing
# member (error object and catalogue text), the frame hand-off, settings.
vex_server_bench(vex_bench_automation ${CMAKE_CURRENT_LIST_DIR}/automation_bench.cpp)
# The discrete lines: an output's Value put, and the latency from an output
# to the edge event of the input it is wired to.
vex_server_bench(vex_bench_lines ${CMAKE_CURRENT_LIST_DIR}/lines_bench.cpp)
# Persistence: a configured FIFO saved, loaded into a FIFO made by class,
# GetSizeMax and Clone.
vex_server_bench(vex_bench_persist ${CMAKE_CURRENT_LIST_DIR}/persist_bench.cpp)
