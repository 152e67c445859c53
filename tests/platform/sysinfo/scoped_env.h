#pragma once
// Sets or unsets environment variables for one test and puts the previous
// values back afterwards. Only for single-threaded test bodies (setenv is not
// thread-safe); the platform layer reads these variables on every call.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vextest {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    // Sets the variable when value holds one, unsets it otherwise.
    void put(const std::string& name, const std::optional<std::string>& value) {
        if (value) set(name, *value);
        else unset(name);
    }

private:
    void remember(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace vextest
