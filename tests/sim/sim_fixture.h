#pragma once
// Loads the simulating module straight from the build folder and drives it
// through the module interface, as the library would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "acq/module/module_interface.h"
#include "sim/control/vexsim_control.h"

namespace simtest {

using namespace vexmod;

inline std::string modulePath(const std::string& relative = "simvexnv2400d_.so") {
    return std::string(VEX_TEST_BIN_DIR) + "/" + relative;
}

// A counted reference to a module object face.
template <class I>
class Ref {
public:
    Ref() = default;
    explicit Ref(I* p) : p_(p) {}
    ~Ref() { reset(); }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    void reset() {
        if (p_ != nullptr) p_->release();
        p_ = nullptr;
    }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters.
    I** out() {
        reset();
        return &p_;
    }

private:
    I* p_ = nullptr;
};

// query(id) as interface I; empty when absent.
template <class I>
Ref<I> query(ccIUnknown* o, int32_t id) {
    void* p = nullptr;
    Status st = o->query(&p, id);
    if (st != kModOk) {
        EXPECT_EQ(p, nullptr) << "a failed query must give null";
        return Ref<I>();
    }
    return Ref<I>(static_cast<I*>(static_cast<ccIUnknown*>(p)));
}

inline bool answers(ccIUnknown* o, int32_t id) { return static_cast<bool>(query<ccIUnknown>(o, id)); }

// A format record over a name, as the library hands it to the module.
struct FormatRecord {
    explicit FormatRecord(std::u16string n, int32_t kind = -1) : name(std::move(n)) {
        basics.name = name.c_str();
        basics.width = 640;
        basics.height = 480;
        basics.bitsPerPel = 8;
        basics.listed = 1;
        record.basics = &basics;
        record.pixelKind = kind;
    }
    FormatRecord(const FormatRecord&) = delete;
    std::u16string name;
    cc_VidFmtBasics basics{};
    cc_VidFmtRecord record{};
    const cc_VidFmtRecord* get() const { return &record; }
};

// ASCII text of a UTF-16 name, for messages.
inline std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Sets the variable, or removes it when value is null.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old != nullptr) old_ = std::make_unique<std::string>(old);
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::unique_ptr<std::string> old_;
};

// Loads the module for one test and unloads it afterwards; the root comes
// from the configuration text given (none: the default rig).
class SimTest : public ::testing::Test {
protected:
    void TearDown() override {
        root_.reset();
        control_.reset();
        if (handle_ != nullptr) {
            EXPECT_EQ(::dlclose(handle_), 0);
            handle_ = nullptr;
        }
    }

    // Loads the module and creates the root with this configuration text;
    // an empty text means no configuration at all.
    void load(const std::string& configText = {}) {
        ScopedEnv text("VEXSIM_CONFIG_TEXT", configText.empty() ? nullptr : configText.c_str());
        ScopedEnv file("VEXSIM_CONFIG", nullptr);
        loadAsIs();
    }

    // Loads the module and creates the root with the environment as it is.
    void loadAsIs() {
        if (handle_ == nullptr) {
            handle_ = ::dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(handle_, nullptr) << ::dlerror();
            control_ = std::make_unique<vexsim::Control>(modulePath());
            ASSERT_TRUE(control_->attached());
        }
        auto entry = reinterpret_cast<GetComponentInterfaceFn>(::dlsym(handle_, kEntryPointName));
        ASSERT_NE(entry, nullptr);
        root_ = Ref<ccIUnknown>(entry());
        ASSERT_TRUE(root_);
    }

    vexsim::Control& sim() { return *control_; }
    ccIUnknown* root() { return root_.get(); }

    Ref<ccIModBoards> boards() { return query<ccIModBoards>(root(), kIdBoards); }

    int32_t boardCount() {
        int32_t n = -1;
        EXPECT_EQ(boards()->count(&n), kModOk);
        return n;
    }

    // A module that could not read its configuration has no boards, and its
    // board count fails with the configuration's error (on the calling thread).
    void expectCountFailsForConfiguration() {
        int32_t n = -1;
        EXPECT_EQ(boards()->count(&n), kModStatusFailed);
        const std::string error = sim().lastError();
        EXPECT_NE(error.find("exception=ccBoard::BadParams"), std::string::npos) << error;
        EXPECT_NE(error.find("configuration: "), std::string::npos) << error;
        EXPECT_NE(error.find("where=root.22.1"), std::string::npos) << error;
    }

    // The board name through the two-call protocol.
    std::u16string boardName(int32_t index) {
        auto b = boards();
        int32_t len = -1;
        EXPECT_EQ(b->name(index, &len, nullptr), kModOk);
        std::u16string s(static_cast<size_t>(len), u'?');
        EXPECT_EQ(b->name(index, &len, s.data()), kModOk);
        s.resize(static_cast<size_t>(len));
        return s;
    }

    Ref<ccIUnknown> board(int32_t index) {
        Ref<ccIUnknown> b;
        EXPECT_EQ(boards()->board(b.out(), index), kModOk);
        return b;
    }

    Ref<ccIUnknown> root_;
    void* handle_ = nullptr;
    std::unique_ptr<vexsim::Control> control_;
};

} // namespace simtest
