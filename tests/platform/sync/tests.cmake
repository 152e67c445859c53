# A second shared library that stands in for the acquisition module: it uses
# the handles the test binary gives it through the C entry set only.
add_library(vexsyncpeer SHARED ${CMAKE_CURRENT_LIST_DIR}/peer/sync_peer.c)
set_target_properties(vexsyncpeer PROPERTIES PREFIX "")
target_link_libraries(vexsyncpeer PRIVATE vexplat)
add_dependencies(${VEX_TEST_BINARY} vexsyncpeer)
target_compile_definitions(${VEX_TEST_BINARY} PRIVATE
  VEX_SYNC_PEER_PATH="$<TARGET_FILE:vexsyncpeer>")
