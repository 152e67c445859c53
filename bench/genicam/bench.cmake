# The GenICam module beside Aravis alone (included by bench/CMakeLists.txt).
if(TARGET genicamvexnv2400d_)
  add_executable(vex_bench_genicam ${CMAKE_CURRENT_LIST_DIR}/genicam_bench.cpp)
  target_link_libraries(vex_bench_genicam PRIVATE benchmark::benchmark vexacq PkgConfig::ARAVIS ${CMAKE_DL_LIBS})
  target_compile_definitions(vex_bench_genicam PRIVATE VEX_BENCH_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(vex_bench_genicam genicamvexnv2400d_)
endif()
