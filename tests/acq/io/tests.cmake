# The I/O scenario over the simulating module whose suite runs under the
# concurrency label: a scenario runs alone in its own process.
vex_scenario(acq.io.watching_stops_while_edges_arrive ${VEX_TEST_BINARY}
  SimParallelIOConcurrency.WatchingStopsCleanlyWhileEdgesArrive LABELS concurrency)
