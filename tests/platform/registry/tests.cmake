# The concurrent writers of the registry store, labelled for the
# thread-sanitizer run.
vex_scenario(platform_registry_concurrency ${VEX_TEST_BINARY} "RegistryConcurrency.*" LABELS concurrency)
