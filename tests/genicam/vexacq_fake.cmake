cmake_minimum_required(VERSION 3.25)
# vexacq through the GenICam module over Aravis's fake camera: the module is
# copied alone into a fresh module folder, which VEXORA_SYSTEM_PATH names.
#   cmake -DVEXACQ=... -DMODULE=... -DWORK=folder -P vexacq_fake.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/modules ${WORK}/home)
file(COPY ${MODULE} DESTINATION ${WORK}/modules)
set(ENV{VEXORA_SYSTEM_PATH} ${WORK}/modules)
set(ENV{HOME} ${WORK}/home)
set(ENV{VEXGENICAM_CONFIG_TEXT} "camera = fake CAM9")
unset(ENV{VEXGENICAM_CONFIG})

function(run expect)
  execute_process(COMMAND ${VEXACQ} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK} TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vexacq ${ARGN}: exit ${rc}\n${out}\n${err}")
  endif()
  if(NOT out MATCHES "${expect}")
    message(FATAL_ERROR "vexacq ${ARGN}: expected '${expect}' in\n${out}\n${err}")
  endif()
endfunction()

run("Aravis Fake +cc2400d +CAM9" boards)
run("Fake Mono8 2048x2048 +2048 +2048 +8" formats)
run("5 of 5 frames from board 0 port 0 \\(Fake Mono8 2048x2048, grey8, manual trigger\\)"
    grab --format "Fake Mono8 2048x2048" --count 5 --out ${WORK}/out)
if(NOT EXISTS ${WORK}/out/frame-0005.png)
  message(FATAL_ERROR "no frame-0005.png written")
endif()
run("incomplete: 0  failed: 0" grab --format "Fake Mono8 2048x2048" --count 10 --trigger freerun --no-save)
# Without a configuration the module gives no boards.
unset(ENV{VEXGENICAM_CONFIG_TEXT})
execute_process(COMMAND ${VEXACQ} boards RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(out MATCHES "Aravis")
  message(FATAL_ERROR "an unconfigured module listed a camera:\n${out}")
endif()
message(STATUS "vexacq through the GenICam module: boards, formats and grabs as expected")
