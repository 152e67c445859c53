# The FIFO scenario over the simulating module whose suite runs under the
# concurrency label: a scenario runs alone in its own process.
vex_scenario(acq.fifo.destroying_a_fifo_in_flight ${VEX_TEST_BINARY}
  SimFifoConcurrency.DestroyingAFifoInFullFlightLeaksNothingAndStopsItsCallbacks LABELS concurrency)
