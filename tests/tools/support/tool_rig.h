#pragma once
// Runs a built command-line tool as a user would: a separate process with
// its own environment, stdout and stderr captured. Each rig has a fresh
// temporary folder holding the module search folder (with the simulating
// module installed), the registry store and the INI folder.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace toolrig {

struct Result {
    int exitCode = -1; // -1: the process did not exit normally
    std::string out;
    std::string err;
};

class Rig {
public:
    explicit Rig(const std::string& hint);
    // The simulator's configuration as text (VEXSIM_CONFIG_TEXT).
    void setSimConfigText(const std::string& text) { env_["VEXSIM_CONFIG_TEXT"] = text; }
    // Any other variable of the tool's environment.
    void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
    // The tool the rig runs (vexacq unless set).
    void setTool(const std::string& path) { tool_ = path; }
    // Writes a file in the rig's folder and answers its path.
    std::string writeFile(const std::string& name, const std::string& bytes) const;
    const std::string& dir() const noexcept { return dir_; }
    // Runs the tool with args.
    Result run(const std::vector<std::string>& args) const;
    // The shell command that runs the tool with args in the rig's
    // environment, for scripts that drive it (signals, background runs).
    std::string commandLine(const std::vector<std::string>& args) const;
    // Runs a shell script; its exit code, stdout and stderr.
    Result runScript(const std::string& script) const;

private:
    std::string dir_;
    std::string tool_ = VEXACQ_TOOL;
    // Variables set for the tool (nullopt: removed from its environment).
    std::map<std::string, std::optional<std::string>> env_;
};

// A minimal JSON value, enough to read the tool's output back.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;                              // Array
    std::vector<std::pair<std::string, Json>> members;    // Object, in order

    // The member of an object; throws std::out_of_range when absent.
    const Json& operator[](const std::string& name) const;
    const Json& operator[](size_t i) const { return items.at(i); }
    size_t size() const;
};

// Out of the class: the member list's type is complete only here (clang
// instantiates it at the first use).
inline size_t Json::size() const { return kind == Object ? members.size() : items.size(); }

// Parses one JSON document (surrounding white space allowed); throws
// std::runtime_error with the offset on malformed input.
Json parseJson(const std::string& text);

} // namespace toolrig
