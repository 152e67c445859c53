#pragma once
// Typed access to the simulating module's control entry point, for tests.
// Header-only; it opens the module file with dlopen, as test code may.
//
//   vexsim::Control sim(path);          // attaches to the loaded module
//   sim.clearLog();
//   ... drive the library ...
//   EXPECT_EQ(sim.log("board0.116.1").size(), 1u);
//
// A Control holds its own handle of the module, so the module stays loaded
// while it lives; destroy it before checking that the module was unloaded.
#include <dlfcn.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexsim {

using ControlFn = int (*)(const char* command, char* reply, int replySize);

class Control {
public:
    // Attaches to the module at `path` if it is already loaded; with
    // `load`, loads it when it is not.
    explicit Control(const std::string& path, bool load = false) {
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (load ? 0 : RTLD_NOLOAD));
        if (handle_ != nullptr) fn_ = reinterpret_cast<ControlFn>(::dlsym(handle_, "vexsim_control"));
    }
    ~Control() {
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    bool attached() const { return fn_ != nullptr; }

    // Runs a command and returns its reply; throws std::runtime_error when
    // the command fails or the module is not attached.
    std::string run(const std::string& command) {
        if (fn_ == nullptr) throw std::runtime_error("vexsim: module not attached");
        std::string reply(4096, '\0');
        for (;;) {
            int rc = fn_(command.c_str(), reply.data(), static_cast<int>(reply.size()));
            if (rc < 0) throw std::runtime_error("vexsim: " + command + ": " + std::string(reply.c_str()));
            if (rc == 0) return std::string(reply.c_str());
            reply.assign(static_cast<size_t>(rc), '\0'); // cut: retry with the size asked for
        }
    }

    // Lines of the call log containing `filter`.
    std::vector<std::string> log(const std::string& filter = {}) {
        std::vector<std::string> lines;
        std::istringstream in(run(filter.empty() ? "log get" : "log get " + filter));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    void clearLog() { run("log clear"); }

    // Live objects per kind ("roots", "boards", "channels") and "threads".
    std::map<std::string, int> stats() {
        std::map<std::string, int> out;
        std::istringstream in(run("stats"));
        for (std::string w; in >> w;) {
            auto eq = w.find('=');
            if (eq != std::string::npos) out[w.substr(0, eq)] = std::stoi(w.substr(eq + 1));
        }
        return out;
    }

    std::string configError() { return run("config error"); }
    void addFault(const std::string& fault) { run("fault add " + fault); }
    void clearFaults() { run("fault clear"); }
    void completeStartup() { run("startup complete"); }
    std::string startupState() { return run("startup state"); }
    // The calling thread's last error, "none" when there is none.
    std::string lastError() { return run("lasterror"); }

private:
    void* handle_ = nullptr;
    ControlFn fn_ = nullptr;
};

} // namespace vexsim
