# The simulator tests load the module files from the build's bin folder.
add_dependencies(${VEX_TEST_BINARY} simvexnv2400d_)
target_compile_definitions(${VEX_TEST_BINARY} PRIVATE VEX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")

# A configuration file named by VEXSIM_CONFIG, read in a process of its own.
vex_scenario(sim.config_file ${VEX_TEST_BINARY} SimScenario.ConfigFileFromEnvironment
  ENV "VEXSIM_CONFIG=${CMAKE_CURRENT_LIST_DIR}/data/two_models.ini")
# Unloading with a root still referenced: the unload hook joins the start-up
# thread (the leaked root is expected, so leak checking is off here).
vex_scenario(sim.unload_with_live_root ${VEX_TEST_BINARY} SimScenario.UnloadWithLiveRootJoinsThreads
  ENV "VEXSIM_SCENARIO_LIVE_ROOT=1" "ASAN_OPTIONS=detect_leaks=0")
