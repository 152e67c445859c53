// What the tools do with a target that is no regular file (a named pipe, a
// device), and with a file that cannot be written at all: refused or
// reported by name, exit 1, never replaced or skipped quietly.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/support/temp_env.h"
#include "tests/tools/support/tool_rig.h"

namespace {

namespace fs = std::filesystem;
using toolrig::Result;
using toolrig::Rig;

const char* const kMono = "Sim Mono 640x480";

mode_t typeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class ToolFileTargets : public ::testing::Test {
protected:
    Rig rig{"tool-targets"};
    std::string path(const std::string& name) const { return rig.dir() + "/" + name; }
    // Bounded: an old tool that opened the pipe for reading would wait
    // for a writer for ever.
    Result run(const std::vector<std::string>& args) const { return rig.runScript("timeout 120 " + rig.commandLine(args)); }
    Result runVexccf(const std::string& file) const {
        Rig ccf = rig;
        ccf.setTool(std::string(VEX_TEST_BIN_DIR) + "/vexccf");
        return ccf.runScript("timeout 120 " + ccf.commandLine({"sign", file}));
    }
    // Each writer of the tools, pointed at target (a file of the rig's folder).
    struct Writer {
        const char* name;
        std::string file; // the target's name in the folder
        std::function<Result(const ToolFileTargets&, const std::string& target)> run;
    };
    std::vector<Writer> writers() const {
        auto grabInto = [](const ToolFileTargets& t, const std::string& target) {
            return t.run({"grab", "--format", kMono, "--count", "2", "--out", fs::path(target).parent_path().string()});
        };
        return {
            {"settings save", "port.vxs",
             [](const ToolFileTargets& t, const std::string& target) {
                 return t.run({"settings", "save", target, "--format", kMono, "--set", "exposure=5"});
             }},
            {"vexacq ccf sign", "camera.ccf",
             [](const ToolFileTargets& t, const std::string& target) { return t.run({"ccf", "sign", target}); }},
            {"vexccf sign", "camera.ccf",
             [](const ToolFileTargets& t, const std::string& target) { return t.runVexccf(target); }},
            {"grab frame", "frame-0001.png", grabInto},
            {"grab contact sheet", "contact-sheet.png", grabInto},
            {"grab manifest", "frames.json", grabInto},
        };
    }
    // Runs every writer against a target made by make, in a folder of its
    // own: exit 1, the target named with what it is, and left as it was.
    void expectEveryWriterRefuses(const char* hint, mode_t type, const char* kind,
                                  const std::function<int(const char*)>& make) const {
        const std::vector<Writer> all = writers();
        for (size_t i = 0; i < all.size(); ++i) {
            const Writer& w = all[i];
            SCOPED_TRACE(w.name);
            const std::string dir = path(std::string(hint) + "-" + std::to_string(i));
            fs::create_directories(dir);
            const std::string target = dir + "/" + w.file;
            ASSERT_EQ(make(target.c_str()), 0) << std::strerror(errno);
            const Result r = w.run(*this, target);
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            const std::string said = r.out + r.err;
            EXPECT_NE(said.find(target + ": it is " + kind), std::string::npos) << said;
            EXPECT_EQ(typeOf(target), type);
            // Nothing left beside it but what the run wrote whole.
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
        }
    }
};

TEST_F(ToolFileTargets, ANamedPipeIsRefusedAndKept) {
    expectEveryWriterRefuses("pipe", S_IFIFO, "a named pipe", [](const char* p) { return ::mkfifo(p, 0644); });
}

TEST_F(ToolFileTargets, ACharacterDeviceIsRefusedAndKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    // The null device's numbers: harmless should a tool write it anyway.
    expectEveryWriterRefuses("device", S_IFCHR, "a character device",
                             [](const char* p) { return ::mknod(p, S_IFCHR | 0666, makedev(1, 3)); });
}

// Files that cannot be created whoever runs the tool: each is a symbolic
// link into a "folder" that is a regular file. Every one that fails is
// named, and the run ends with 1.
TEST_F(ToolFileTargets, EveryGrabFileThatCannotBeWrittenIsNamed) {
    struct Case {
        const char* name;
        std::vector<std::string> failing;
        int framesWritten;
    };
    const Case cases[] = {
        {"manifest", {"frames.json"}, 3},
        {"sheet", {"contact-sheet.png"}, 3},
        {"sheet and manifest", {"contact-sheet.png", "frames.json"}, 3},
        // A frame stops the run; the sheet and manifest after it fail too.
        {"frame, sheet and manifest", {"frame-0002.png", "contact-sheet.png", "frames.json"}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = path("unwritable-" + std::to_string(n++));
        fs::create_directories(dir);
        const std::string blocker = rig.writeFile("blocker-" + std::to_string(n), "a file, not a folder");
        for (const std::string& f : c.failing) fs::create_symlink(blocker + "/" + f, dir + "/" + f);
        const Result r = run({"grab", "--format", kMono, "--count", "3", "--out", dir});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        for (const std::string& f : c.failing) {
            SCOPED_TRACE(f);
            EXPECT_NE(r.err.find("cannot write " + dir + "/" + f), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("cannot write " + dir + "/" + f), std::string::npos) << r.out;
        }
        for (int i = 1; i <= c.framesWritten; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%04d.png", i);
            EXPECT_TRUE(fs::is_regular_file(dir + name)) << name;
        }
    }
    // In JSON the same files are listed.
    const std::string dir = path("unwritable-json");
    fs::create_directories(dir);
    const std::string blocker = rig.writeFile("blocker-json", "x");
    fs::create_symlink(blocker + "/frames.json", dir + "/frames.json");
    const Result r = run({"grab", "--format", kMono, "--count", "2", "--out", dir, "--json"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const toolrig::Json doc = toolrig::parseJson(r.out);
    ASSERT_EQ(doc["notWritten"].size(), 1u);
    EXPECT_EQ(doc["notWritten"][0].text.rfind("cannot write " + dir + "/frames.json", 0), 0u) << doc["notWritten"][0].text;
    EXPECT_EQ(doc["manifest"].kind, toolrig::Json::Null);
}

} // namespace
