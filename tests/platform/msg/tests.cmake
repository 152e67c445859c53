if(NOT TEST ${VEX_TEST_BINARY}.concurrency)
  vex_scenario(platform.msg.concurrency ${VEX_TEST_BINARY} "MsgConcurrency.*" LABELS concurrency)
endif()
