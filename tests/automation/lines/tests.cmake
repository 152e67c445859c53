# The FIFO and line tests whose suite is labelled concurrency read the board list,
# so each runs alone in its own process (and under the thread sanitizer).
foreach(t FifoEventsConcurrency.ReleasedWhileTheModuleIsMidCallback
          LinesConcurrency.EdgesWhileWatchesAreRenewedAndTheCacheIsReleased
          LinesAtExitConcurrency.AProcessEndingWithWatchedLinesEndsTheWatchesAndExitsCleanly)
  vex_scenario(${t} ${VEX_TEST_BINARY} ${t} LABELS concurrency)
endforeach()
