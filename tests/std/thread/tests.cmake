# After cfStopAllThreads no thread can be created: a process of its own.
vex_scenario(std.thread.stop_all ${VEX_TEST_BINARY} "StopAllConcurrency.*" LABELS concurrency)
