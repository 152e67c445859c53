// The common main of every test binary: isolates the process from the
// user's settings (see temp_env.h), then runs the tests.
#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

int main(int argc, char** argv) {
    vextest::setUpIsolation();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    vextest::tearDownIsolation();
    return rc;
}
