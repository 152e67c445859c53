# Helpers shared by the build files of the tree.

# vex_glob_sources(<var> <dir>): every .cpp below <dir>, re-globbed on each build.
function(vex_glob_sources var dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${srcs} PARENT_SCOPE)
endfunction()

# vex_test_binary(<name> DIR <dir> LIBS <libs...> [LABELS <labels...>])
# One gtest binary per subsystem: every *_test.cpp below tests/<dir>. Each test of
# the binary is one ctest entry; the common main gives every process its own
# temporary registry, INI directory, event log and module path. A file
# <dir>/**/tests.cmake may add scenario entries (run_scenario below).
function(vex_test_binary name)
  cmake_parse_arguments(T "" "DIR" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/*_test.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE vex_test_main ${T_LIBS})
  # Suites whose name contains "Concurrency" run as one entry labelled
  # "concurrency" (the thread-sanitizer run of CI picks them by label).
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "-*Concurrency*.*"
    PROPERTIES LABELS "${T_LABELS}")
  add_test(NAME ${name}.concurrency COMMAND ${name} --gtest_filter=*Concurrency*.*)
  set_tests_properties(${name}.concurrency PROPERTIES LABELS "concurrency;${T_LABELS}")
  file(GLOB_RECURSE extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/tests.cmake)
  foreach(extra ${extras})
    set(VEX_TEST_BINARY ${name})
    include(${extra})
  endforeach()
endfunction()

# vex_scenario(<ctest name> <binary> <gtest filter> [LABELS ...] [ENV k=v ...])
# A scenario that reads something once per process runs as its own process.
function(vex_scenario name binary filter)
  cmake_parse_arguments(S "" "" "LABELS;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${binary} --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES LABELS "scenario;${S_LABELS}")
  if(S_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${S_ENV}")
  endif()
endfunction()

# vex_catalogues(<library target> <folder>): every <folder>/*.txt message
# catalogue is copied beside the libraries as a data-only file
# ("vexqvlENU.txt" -> bin/vexqvlENU.so), built with the library.
function(vex_catalogues target dir)
  file(GLOB txts CONFIGURE_DEPENDS ${dir}/*.txt)
  set(outs)
  foreach(src ${txts})
    get_filename_component(stem ${src} NAME_WE)
    set(out ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${stem}.so)
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out} DEPENDS ${src} VERBATIM)
    list(APPEND outs ${out})
  endforeach()
  add_custom_target(${target}_catalogues ALL DEPENDS ${outs})
  add_dependencies(${target} ${target}_catalogues)
endfunction()
