#pragma once
// A fresh, empty registry store file for each test, writable unless a test
// switches read-only mode on.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "tests/platform/sysinfo/scoped_env.h"
#include "tests/support/temp_env.h"

namespace vextest {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = makeSubDir("registry");
        store_ = dir_ + "/registry.reg";
        env_.set("VEXPLAT_REGISTRY", store_);
        env_.unset("VEXPLAT_REGISTRY_READONLY");
    }

    // Points the registry at another file holding the same bytes, so the next
    // call parses the text afresh instead of using what is in memory.
    void reloadFromCopy() {
        const std::string copy = dir_ + "/copy" + std::to_string(++copies_) + ".reg";
        writeFile(copy, readFile(store_));
        store_ = copy;
        env_.set("VEXPLAT_REGISTRY", store_);
    }

    std::string dir_;
    std::string store_;
    ScopedEnv env_;
    int copies_ = 0;
};

} // namespace vextest
