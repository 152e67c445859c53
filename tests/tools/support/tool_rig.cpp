/*
 * Runs a command-line tool as a child shell in a private folder that holds its own copy of the
 * simulating module, registry file and windows folder. Rig keeps a map of environment variables,
 * where nullopt means unset. commandLine turns that map and the arguments into one quoted env
 * command. runScript runs any shell text with stdout and stderr sent to files, then reads them
 * back into a Result. The file's small recursive-descent JSON reader lets tests check the tool's
 * --json output.
 */
#include "tests/tools/support/tool_rig.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/temp_env.h"

namespace fs = std::filesystem;

namespace toolrig {

namespace {

// Wraps the text in single quotes so the shell takes it literally. Each embedded quote closes the
// quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out.append("'\\''");
        else out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

} // namespace

// Each variable the tool could pick up from the test's own environment is either pointed into this
// folder or marked nullopt. Marking it nullopt unsets it, so outside settings cannot leak into a
// run.
Rig::Rig(const std::string& hint) : dir_(vextest::makeSubDir(hint)) {
    const fs::path modules = fs::path(dir_) / "modules";
    fs::create_directories(modules);
    fs::create_directories(fs::path(dir_) / "windir");
    fs::copy_file(fs::path(VEX_TEST_BIN_DIR) / "simvexnv2400d_.so", modules / "simvexnv2400d_.so");
    env_["VEXORA_SYSTEM_PATH"] = modules.string();
    env_["VEXORA_PATH"] = std::nullopt;
    env_["VEXORA_DISALLOW_CCF_READING"] = std::nullopt;
    env_["VEXPLAT_REGISTRY"] = dir_ + "/registry.reg";
    env_["VEXPLAT_WINDIR"] = dir_ + "/windir";
    env_["VEXSIM_CONFIG"] = std::nullopt;
    env_["VEXSIM_CONFIG_TEXT"] = std::nullopt;
}

std::string Rig::writeFile(const std::string& name, const std::string& bytes) const {
    const std::string path = dir_ + "/" + name;
    vextest::writeFile(path, bytes);
    return path;
}

std::string Rig::commandLine(const std::vector<std::string>& args) const {
    std::string command = "env";
    // The -u options come before any NAME=VALUE operand because env stops reading options at the
    // first assignment.
    for (const auto& [name, value] : env_)
        if (!value) command.append(" -u ").append(name);
    for (const auto& [name, value] : env_)
        if (value) command.append(" ").append(quoted(name + "=" + *value));
    command.append(" ").append(quoted(tool_));
    for (const std::string& a : args) command.append(" ").append(quoted(a));
    return command;
}

Result Rig::runScript(const std::string& script) const {
    const std::string outFile = dir_ + "/stdout.txt";
    const std::string errFile = dir_ + "/stderr.txt";
    // The subshell makes the redirections cover every command of a multi-line script, background
    // jobs included. </dev/null means the tool never waits on input. The files are overwritten on
    // each call, so a Result holds one run only.
    const std::string command =
        "( " + script + " ) >" + quoted(outFile) + " 2>" + quoted(errFile) + " </dev/null";
    const int status = std::system(command.c_str());
    Result r;
    // The value is -1 when system itself fails or the shell dies from a signal. Otherwise it is
    // the shell's status, which is the last command's status, for example the tool's code returned
    // by a final wait.
    r.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    r.out = vextest::readFile(outFile);
    r.err = vextest::readFile(errFile);
    return r;
}

Result Rig::run(const std::vector<std::string>& args) const { return runScript(commandLine(args)); }

// A linear search returns the first member with the name. A missing name throws, so a test fails
// loudly instead of reading an empty value.
const Json& Json::operator[](const std::string& name) const {
    for (const auto& [key, value] : members)
        if (key == name) return value;
    throw std::out_of_range("no member " + name);
}

namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    // The text must hold exactly one value followed only by whitespace, so "{} x" fails with
    // trailing text at offset 3.
    Json document() {
        Json v = value();
        space();
        if (pos_ != s_.size()) fail("trailing text");
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
    }
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    bool take(char c) {
        space();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }
    // Matches a literal at the cursor without skipping whitespace; value() has already skipped it.
    bool word(const char* w) {
        const std::string_view v(w);
        if (s_.compare(pos_, v.size(), v) != 0) return false;
        pos_ += v.size();
        return true;
    }

    Json value() {
        space();
        if (pos_ >= s_.size()) fail("unexpected end");
        Json v;
        const char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            v.kind = Json::Object;
            if (take('}')) return v;
            do {
                space();
                std::string key = string();
                expect(':');
                // Members keep the document's order. Duplicate keys are all kept, and operator[]
                // finds the first one.
                v.members.emplace_back(std::move(key), value());
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++pos_;
            v.kind = Json::Array;
            if (take(']')) return v;
            do v.items.push_back(value());
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.kind = Json::String;
            v.text = string();
        } else if (word("true")) {
            v.kind = Json::Bool;
            v.boolean = true;
        } else if (word("false")) {
            v.kind = Json::Bool;
        } else if (word("null")) {
            v.kind = Json::Null;
        } else {
            v.kind = Json::Number;
            const size_t start = pos_;
            // Scans any run of number characters, then requires stod to use all of them. For "1-2"
            // three characters are scanned but stod uses one, so "bad number" is raised.
            while (pos_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[pos_]) != std::string_view::npos)
                ++pos_;
            if (start == pos_) fail("unexpected character");
            size_t used = 0;
            v.number = std::stod(s_.substr(start, pos_ - start), &used);
            if (used != pos_ - start) fail("bad number");
        }
        return v;
    }

    std::string string() {
        if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a string");
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) fail("unterminated string");
            const char c = s_[pos_++];
            if (c == '"') return out;
            // Raw control bytes are refused, so the writer must escape them for its output to read
            // back.
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= s_.size()) fail("unterminated escape");
            const char e = s_[pos_++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'u': {
                if (pos_ + 4 > s_.size()) fail("short \\u escape");
                const unsigned long code = std::stoul(s_.substr(pos_, 4), nullptr, 16);
                pos_ += 4;
                if (code >= 0x80) fail("only ASCII \\u escapes are read");
                out.push_back(static_cast<char>(code));
                break;
            }
            default: fail("bad escape");
            }
        }
    }

    const std::string& s_;
    size_t pos_ = 0;
};

} // namespace

// Malformed text throws runtime_error naming the offset where reading stopped.
Json parseJson(const std::string& text) { return Parser(text).document(); }

} // namespace toolrig
