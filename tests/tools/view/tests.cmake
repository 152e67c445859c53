# The viewer's tests join ${VEX_TEST_BINARY} (the tools' test binary): they
# serve the API in-process and talk to it with cpp-httplib's client, and
# decode its JPEG frames with libjpeg-turbo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEX_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(VEX_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
find_package(nlohmann_json REQUIRED)
target_link_libraries(${VEX_TEST_BINARY} PRIVATE PkgConfig::VEX_HTTPLIB PkgConfig::VEX_TURBOJPEG
                                                 nlohmann_json::nlohmann_json)

# The page in headless Chromium, labelled "browser" (ctest -L browser / -LE
# browser); skipped (exit 77) with its reason when Chromium is absent. Not
# under the sanitizers: Chromium is not theirs to check.
if(NOT VEX_SANITIZE)
  add_test(NAME view.browser
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/browser_test.py $<TARGET_FILE:vexacq_tool>
                   ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(view.browser PROPERTIES LABELS "browser" SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
