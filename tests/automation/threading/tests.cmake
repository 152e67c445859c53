# The threading tests whose suite is labelled concurrency read the board
# list, so each runs alone in its own process (and under the thread sanitizer).
foreach(t ThreadingConcurrency.EventsOfOneFifoAreDeliveredOneAtATimeOnItsOwnThread
          ThreadingConcurrency.ACompleteSinkCompletesItsTicketWhileAnotherThreadStarts
          ThreadingConcurrency.ASinkUnadvisesItselfFromInsideAnAcquisitionEvent
          ThreadingConcurrency.ReleasingAFifoWhileItsSinkIsInsideAnEventDoesNotWaitForTheSink
          ThreadingConcurrency.AFifoReleasedWhileItsEventThreadWorksThroughABacklogEndsOnce
          ThreadingConcurrency.BoardsAndLinesFromSeveralThreadsAtOnce)
  vex_scenario(${t} ${VEX_TEST_BINARY} ${t} LABELS concurrency)
endforeach()
