# The live viewer: its cost to the acquisition with no client, and the frames
# a client gets at 640x480 (in-process server, client on 127.0.0.1).
if(TARGET simvexnv2400d_ AND TARGET vexacq_cli)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VEX_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(vex_bench_view ${CMAKE_CURRENT_LIST_DIR}/view_bench.cpp)
  target_link_libraries(vex_bench_view PRIVATE benchmark::benchmark vexacq_cli vexacq vexplat PkgConfig::VEX_HTTPLIB
                                               ${CMAKE_DL_LIBS})
  target_compile_definitions(vex_bench_view PRIVATE VEX_BENCH_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(vex_bench_view simvexnv2400d_)
endif()
