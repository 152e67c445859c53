# Included by vex_test_binary for genicam_tests: the module compliance tool
# and the acquisition tool run against the GenICam module over Aravis's
# in-process fake camera.
set(_gc_module $<TARGET_FILE:genicamvexnv2400d_>)

# vexmodcheck: everything it checks passes, except that the fake camera
# fires its trigger line (Line0) by itself at its trigger frequency, so an
# armed Semi-Automatic start does not wait for the tool's own trigger.
if(TARGET vexmodcheck)
add_test(NAME vexmodcheck.genicam_fake
         COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:vexmodcheck> -DMODULE=${_gc_module}
                 "-DFAILS=triggers|semi-automatic"
                 "-DPASSES=loading|entry point;boards|count;fifo|ticket order;fifo|completion record;fifo|timeout;fifo|flush;fifo|abort;fifo|pool image requests;threads|callbacks;threads|callback thread;threads|thread exit;triggers|manual;triggers|free run;settings|1000 read-back;errors|failure text;errors|timeout status;teardown|unload;teardown|no thread left"
                 -P ${PROJECT_SOURCE_DIR}/tests/tools/vexmodcheck/expect_checks.cmake)
set_tests_properties(vexmodcheck.genicam_fake PROPERTIES LABELS "tools;vexmodcheck;genicam" TIMEOUT 600
                     ENVIRONMENT "VEXGENICAM_CONFIG_TEXT=camera = fake")
endif()

# vexacq boards, formats and grab through the module alone in a temporary module folder.
if(TARGET vexacq_tool)
add_test(NAME genicam.vexacq_fake
         COMMAND ${CMAKE_COMMAND} -DVEXACQ=$<TARGET_FILE:vexacq_tool> -DMODULE=${_gc_module}
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/vexacq_fake -P ${CMAKE_CURRENT_LIST_DIR}/vexacq_fake.cmake)
set_tests_properties(genicam.vexacq_fake PROPERTIES LABELS "tools;genicam" TIMEOUT 300)
endif()
