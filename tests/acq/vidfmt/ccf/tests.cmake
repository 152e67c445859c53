# The camera configuration tests also drive the vexccf tool's library.
target_link_libraries(${VEX_TEST_BINARY} PRIVATE vexccf_core)
include(${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz.cmake)
