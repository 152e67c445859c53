# A code library the loader tests open by path and by bare name.
add_library(dlfixture SHARED ${CMAKE_CURRENT_LIST_DIR}/dl_fixture_lib.cpp)
set_target_properties(dlfixture PROPERTIES PREFIX "" OUTPUT_NAME "vexdlfixture")
add_dependencies(${VEX_TEST_BINARY} dlfixture)
target_compile_definitions(${VEX_TEST_BINARY} PRIVATE VEX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
