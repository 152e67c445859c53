#pragma once
// Stored forms kept as files beside the tests (tests/<area>/fixtures/): a
// test compares what the code writes now with the bytes an earlier build
// wrote, so that a change of layout shows. With VEX_FIXTURE_OUT set, the
// bytes written are also put in that folder under the fixture's name (how
// a fixture is made; the comparison still runs).
#include <cstdlib>
#include <string>

#include "tests/support/temp_env.h"

namespace vextest {

// The fixture's bytes (empty when the file is missing); `relative` is below
// the source tree, e.g. "tests/automation/fixtures/x.bin".
inline std::string storedFixture(const std::string& relative, const std::string& written) {
    if (const char* out = std::getenv("VEX_FIXTURE_OUT")) {
        const size_t slash = relative.rfind('/');
        writeFile(std::string(out) + "/" + relative.substr(slash + 1), written);
    }
    return readFile(std::string(VEX_SOURCE_DIR) + "/" + relative);
}

} // namespace vextest
