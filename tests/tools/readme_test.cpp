// Every example of the README's tool sections runs as written: the examples
// are read from README.md, split as a shell splits them and run in order in
// one folder (later examples use files earlier ones wrote), against the
// default simulated rig. For vexacq the folder holds the two files the
// examples name as the user's own: camera.ccf and rig.cfg, and clock.cfg as
// the README gives it; the vexcom examples run in the build's bin folder
// (they name the server beside them) against the rig's registry store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_env.h"
#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::Result;
using toolrig::Rig;

struct Example {
    std::string line;
    std::vector<std::string> args; // after the tool's name
};

// The line without its "# ..." comment (a '#' outside quotes after a blank).
std::string withoutComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (!quoted && line[i] == '#' && (i == 0 || line[i - 1] == ' ')) return line.substr(0, i);
    }
    return line;
}

// Words as a shell splits them (blanks, double quotes).
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) out.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) out.push_back(word);
    return out;
}

// The indented "<tool> ..." lines of the README section with this heading.
std::vector<Example> readmeExamples(const std::string& tool, const std::string& heading) {
    const std::string readme = vextest::readFile(std::string(VEX_SOURCE_DIR) + "/README.md");
    const size_t start = readme.find("\n## " + heading + "\n");
    if (start == std::string::npos) return {};
    const size_t end = readme.find("\n## ", start + 1);
    const std::string section = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<Example> out;
    size_t pos = 0;
    while (pos < section.size()) {
        size_t eol = section.find('\n', pos);
        if (eol == std::string::npos) eol = section.size();
        const std::string line = section.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.rfind("    " + tool + " ", 0) != 0) continue;
        std::vector<std::string> args = words(withoutComment(line.substr(4)));
        args.erase(args.begin());
        out.push_back({line.substr(4), args});
    }
    return out;
}

TEST(VexacqReadme, EveryExampleRunsAsWritten) {
    const std::vector<Example> examples = readmeExamples("vexacq", "Command-line tool");
    ASSERT_GE(examples.size(), 10u) << "the README's examples were not found";
    Rig rig("vexacq-readme");
    rig.writeFile("camera.ccf", "format name = \"Example Mono\"\nformat width = 640\nformat height = 480\n");
    rig.writeFile("rig.cfg", "[board 0]\nmodel = 2400d\nports = 1\n");
    rig.writeFile("clock.cfg", "[module]\ntrigger_clock_hz = 30\n");
    for (const Example& e : examples) {
        SCOPED_TRACE(e.line);
        const Result r = rig.runScript("cd '" + rig.dir() + "' && " + rig.commandLine(e.args));
        EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(VexcomReadme, EveryExampleRunsAsWritten) {
    const std::vector<Example> examples = readmeExamples("vexcom", "Component tool");
    ASSERT_GE(examples.size(), 5u) << "the README's examples were not found";
    Rig rig("vexcom-readme");
    rig.setTool(VEXCOM_TOOL);
    for (const Example& e : examples) {
        SCOPED_TRACE(e.line);
        const Result r = rig.runScript(std::string("cd '") + VEX_TEST_BIN_DIR + "' && " + rig.commandLine(e.args));
        EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
        EXPECT_EQ(r.err, "");
    }
    // The examples leave the store as they found it.
    EXPECT_EQ(vextest::readFile(rig.dir() + "/registry.reg").find("Vexora"), std::string::npos);
}

} // namespace
