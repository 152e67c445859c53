# Server modules the activation tests load: one with a class, its exports
# and a type library, one with a type library only.
add_library(comfixture SHARED ${CMAKE_CURRENT_LIST_DIR}/fixture/com_fixture_lib.cpp)
set_target_properties(comfixture PROPERTIES PREFIX "" OUTPUT_NAME "vexcomfixture")
target_link_libraries(comfixture PRIVATE vexplat)
add_library(comtlbfixture SHARED ${CMAKE_CURRENT_LIST_DIR}/fixture/com_tlb_fixture_lib.cpp)
set_target_properties(comtlbfixture PROPERTIES PREFIX "" OUTPUT_NAME "vexcomtlbfixture")
target_link_libraries(comtlbfixture PRIVATE vexplat)
add_dependencies(${VEX_TEST_BINARY} comfixture comtlbfixture dlfixture)
target_compile_definitions(${VEX_TEST_BINARY} PRIVATE
  VEX_COM_FIXTURE_PATH="$<TARGET_FILE:comfixture>"
  VEX_COM_TLB_FIXTURE_PATH="$<TARGET_FILE:comtlbfixture>"
  VEX_COM_NOEXPORT_PATH="$<TARGET_FILE:dlfixture>")
