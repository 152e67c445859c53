// Several writers at once, in threads of one process and in separate
// processes: every value written must be in the store afterwards.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/utf.h"
#include "tests/platform/registry/registry_fixture.h"

using namespace plat;

namespace vextest {
namespace {

constexpr int kValuesPerWriter = 60;

std::u16string valueName(int writer, int i) {
    return ascii16("w" + std::to_string(writer) + "_" + std::to_string(i));
}

// Writes kValuesPerWriter values, reopening the key each time as an
// independent caller would. True when every call succeeded.
bool writeValues(int writer) {
    bool ok = true;
    for (int i = 0; i < kValuesPerWriter; ++i) {
        RegKey key;
        ok = key.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Race") == ERROR_SUCCESS && ok;
        ok = key.setDword(valueName(writer, i), uint32_t(writer * 1000 + i)) == ERROR_SUCCESS && ok;
        RegKey own;
        ok = own.create(key.handle(), ascii16("writer" + std::to_string(writer))) == ERROR_SUCCESS && ok;
        ok = own.setString(u"", ascii16(std::to_string(i))) == ERROR_SUCCESS && ok;
    }
    return ok;
}

void expectAllValues(int writers, const std::string& storePath) {
    // A fresh reader: parse the file the writers left.
    RegKey key;
    ASSERT_EQ(key.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Race"), ERROR_SUCCESS) << registryLastError();
    int missing = 0;
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < kValuesPerWriter; ++i) {
            auto v = key.queryDword(valueName(w, i));
            if (v != uint32_t(w * 1000 + i)) ++missing;
        }
        RegKey own;
        ASSERT_EQ(own.open(key.handle(), ascii16("writer" + std::to_string(w))), ERROR_SUCCESS);
        EXPECT_EQ(own.queryString(u""), ascii16(std::to_string(kValuesPerWriter - 1)));
    }
    EXPECT_EQ(missing, 0) << "values lost in " << storePath;
}

using RegistryConcurrency = RegistryTest;

TEST_F(RegistryConcurrency, TwoProcessesWritingAtOnceLoseNoValue) {
    // Make the store exist, so this process has read and cached it before the
    // children change it behind its back.
    RegKey warm;
    ASSERT_EQ(warm.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Race"), ERROR_SUCCESS);

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            // Both children start writing when the parent closes the pipe.
            while (::read(gate[0], &c, 1) < 0) {
            }
            ::_exit(writeValues(w) ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer process saw a failure";
    }
    expectAllValues(2, store_);
}

TEST_F(RegistryConcurrency, ThreadsWritingAtOnceLoseNoValue) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<char> ok(kThreads, 0);
    for (int w = 0; w < kThreads; ++w) threads.emplace_back([w, &ok] { ok[size_t(w)] = writeValues(w); });
    for (auto& t : threads) t.join();
    for (int w = 0; w < kThreads; ++w) EXPECT_TRUE(ok[size_t(w)]) << "writer " << w;
    expectAllValues(kThreads, store_);
    reloadFromCopy();
    expectAllValues(kThreads, store_);
}

} // namespace
} // namespace vextest
