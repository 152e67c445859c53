#pragma once
// Loads the GenICam module straight from the build folder with a given
// configuration and drives it through the module interface, as the library
// would: references, the last error, completion arguments and a pool bridge
// that hands out blocks it owns (so a test sees where frames are written).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acq/module/module_interface.h"

namespace gctest {

using namespace vexmod;

inline std::string modulePath() { return std::string(VEX_TEST_BIN_DIR) + "/genicam/genicamvexnv2400d_.so"; }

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

private:
    I* p_ = nullptr;
};

template <class I>
Ref<I> query(ccIUnknown* o, int32_t id) {
    void* p = nullptr;
    if (o == nullptr || o->query(&p, id) != kModOk || p == nullptr) return {};
    return Ref<I>(static_cast<I*>(static_cast<ccIUnknown*>(p)));
}

inline std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A plain library-side object: counts references, answers one id.
template <class I, int32_t Id>
class LibObject : public I {
public:
    Status query(void** out, int32_t id) override {
        if (id == 0 || id == Id) {
            *out = static_cast<ccIUnknown*>(this);
            addRef();
            return kModOk;
        }
        *out = nullptr;
        return kModStatusFailed;
    }
    int32_t addRef() override { return ++refs_; }
    int32_t release() override {
        const int32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~LibObject() = default;
    std::atomic<int32_t> refs_{1};
};

// The completion arguments of one complete call.
class CompleteArgs final : public LibObject<ccICompleteArgs, kIdCompleteArgs> {
public:
    explicit CompleteArgs(double seconds) : seconds_(seconds) {}
    Status localCopy(int32_t* out) override { return *out = 0, kModOk; }
    Status secondFlag(int32_t* out) override { return *out = 0, kModOk; }
    Status timeout(double* seconds) override { return *seconds = seconds_, kModOk; }
    Status setCompleted(int32_t word) override { return completed = word, kModOk; }
    Status setInfo(ccIUnknown*) override { return kModOk; }
    int32_t completed = -1;

private:
    double seconds_;
};

// A pool image over one block of the bridge.
class PoolImage final : public LibObject<ccIPoolImageOld, kIdPoolImageOld> {
public:
    explicit PoolImage(uint8_t* p) : p_(p) {}
    Status pelAddress(void** out) override { return *out = p_, kModOk; }

private:
    uint8_t* p_;
};

// A pool bridge with a fixed set of blocks, handed out round robin; it
// records every request.
class Pool final : public LibObject<ccIPelPool, kIdPelPool> {
public:
    Pool(size_t blocks, size_t bytes) : bytes_(bytes) {
        for (size_t i = 0; i < blocks; ++i) blocks_.emplace_back(bytes, 0);
    }
    Status hintA(int32_t* out) override { return *out = 0, kModOk; }
    Status hintB(int32_t* out) override { return *out = 0, kModOk; }
    Status getImage(ccIUnknown** out, int32_t width, int32_t height, int32_t kind, OsHandle, double,
                    const volatile uint8_t*) override {
        std::lock_guard<std::mutex> lock(m_);
        ++requests;
        lastWidth = width;
        lastHeight = height;
        lastKind = kind;
        if (static_cast<size_t>(width) * static_cast<size_t>(height) > bytes_) {
            *out = nullptr;
            return kModOk;
        }
        *out = new PoolImage(blocks_[next_++ % blocks_.size()].data());
        return kModOk;
    }
    // Whether an address lies in one of the blocks.
    bool owns(const void* p) const {
        for (const auto& b : blocks_)
            if (p >= b.data() && p < b.data() + b.size()) return true;
        return false;
    }
    int requests = 0;
    int32_t lastWidth = 0, lastHeight = 0, lastKind = -1;

private:
    std::mutex m_;
    size_t bytes_;
    size_t next_ = 0;
    std::vector<std::vector<uint8_t>> blocks_;
};

// The module loaded with a configuration text (unloaded at the end).
class Module {
public:
    explicit Module(const std::string& config) {
        if (config.empty()) ::unsetenv("VEXGENICAM_CONFIG_TEXT");
        else ::setenv("VEXGENICAM_CONFIG_TEXT", config.c_str(), 1);
        ::unsetenv("VEXGENICAM_CONFIG");
        handle_ = ::dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        auto entry = reinterpret_cast<GetComponentInterfaceFn>(::dlsym(handle_, kEntryPointName));
        if (entry != nullptr) root_ = entry();
        ::unsetenv("VEXGENICAM_CONFIG_TEXT");
    }
    ~Module() {
        boards_.clear();
        if (root_ != nullptr) root_->release();
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    bool loaded() const { return root_ != nullptr; }
    ccIUnknown* root() const { return root_; }

    // The calling thread's last error text ("class: text"), or "none".
    std::string lastError() const;
    Status boardCount(int32_t* n) const;
    ccIUnknown* board(int32_t index);
    // The root's formats: name and pixel kind.
    std::vector<std::pair<std::string, int32_t>> formats() const;

private:
    void* handle_ = nullptr;
    ccIUnknown* root_ = nullptr;
    std::vector<Ref<ccIUnknown>> boards_;
};

// A format record for a module format name.
struct Format {
    explicit Format(const std::string& n, int32_t kind = -1) : name(wide(n)) {
        basics.name = name.c_str();
        record.basics = &basics;
        record.pixelKind = kind;
    }
    std::u16string name;
    cc_VidFmtBasics basics{};
    cc_VidFmtRecord record{};
};

// One FIFO of a board, with helpers.
struct Fifo {
    Ref<ccIModFifo> main;
    ccIUnknown* unknown() const { return main.get(); }
    // Completes one acquisition: its object (null on failure) and status.
    Ref<ccIUnknown> complete(double seconds, Status* st, int32_t* word = nullptr) const {
        auto* args = new CompleteArgs(seconds);
        ccIUnknown* result = nullptr;
        *st = main->complete(args, &result);
        if (word != nullptr) *word = args->completed;
        args->release();
        return Ref<ccIUnknown>(result);
    }
};

Fifo makeFifo(ccIUnknown* board, const std::string& format, int32_t kind, Status* st);

struct ImageFacts {
    int32_t ticket = 0, trigger = 0, status = 0;
    int32_t width = 0, height = 0, rowLength = 0, kind = -1;
    void* address = nullptr;
};
ImageFacts facts(ccIUnknown* acquisition);

} // namespace gctest
