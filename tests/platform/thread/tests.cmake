# A library whose process-detach handler and static destructor record the
# order in which they run, at unloading and at exit.
add_library(vexunloadpeer SHARED ${CMAKE_CURRENT_LIST_DIR}/peer/unload_peer.cpp)
set_target_properties(vexunloadpeer PROPERTIES PREFIX "")
target_link_libraries(vexunloadpeer PRIVATE vexplat)
add_dependencies(${VEX_TEST_BINARY} vexunloadpeer)
target_compile_definitions(${VEX_TEST_BINARY} PRIVATE
  VEX_UNLOAD_PEER_PATH="$<TARGET_FILE:vexunloadpeer>")
