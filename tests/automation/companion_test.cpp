// Companions: without a companion runtime every request fails with E_FAIL
// and its message and nothing else changes; with a provider (a test runtime
// here) one companion per object, a new factory after a restart, E_FAIL
// after shutdown, and managed sinks called first and only while running.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "automation/base/com_error.h"
#include "automation/base/companion.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/connection.h"
#include "platform/com/iface/errinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/text/utf.h"
#include "platform/time/clock.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/automation/support/server_rig.h"
#include "vexcore/board.h"
#include "vexcore/companion.h"
#include "vexcore/fifo.h"

namespace {

using namespace plat::com;
using namespace vexcore;

// A shared log of what happened, in order.
struct Log {
    // The event thread adds lines while the test thread reads them, so every access takes this
    // mutex; grabOne also locks it directly.
    std::mutex m;
    std::vector<std::string> lines;
    void add(std::string s) {
        std::lock_guard g(m);
        lines.push_back(std::move(s));
    }
    std::vector<std::string> take() {
        std::lock_guard g(m);
        // Returns the lines and empties the log in one locked step, so nothing added in between is
        // lost.
        return std::exchange(lines, {});
    }
};

// A provider that records its calls: factory handles count 1, 2, 3…, companion ids count 101,
// 102…, and the last shutdown interface it was handed is kept so tests can signal a restart or a
// shutdown.
class TestRuntime final : public CompanionProvider {
public:
    explicit TestRuntime(Log& log) : log_(log) {}
    HRESULT createFactory(std::u16string_view, std::u16string_view type, uint64_t* factory) override {
        *factory = ++factories;
        log_.add("factory " + plat::utf16ToUtf8(type));
        return S_OK;
    }
    void releaseFactory(uint64_t) override { log_.add("factory released"); }
    HRESULT createCompanion(uint64_t, IDispatch* object, int32_t* id) override {
        // A null object gives E_POINTER, and no id is allocated.
        if (!object) return E_POINTER;
        *id = 100 + ++companions;
        return S_OK;
    }
    HRESULT releaseCompanion(int32_t id) override {
        log_.add("released " + std::to_string(id));
        return S_OK;
    }
    HRESULT registerShutdown(IVexDotNetShutdown* notify, bool first) override {
        log_.add(first ? "register first" : "register again");
        // Kept so the test can later call RuntimeRestarted or RuntimeShutDown on what the server
        // registered.
        shutdown = ComPtr<IVexDotNetShutdown>(notify);
        return S_OK;
    }
    // Logs the companion id, so the test can check that managed sinks run before the COM sink.
    HRESULT invokeSink(int32_t id, DISPID, const VARIANT*, UINT) override {
        log_.add("managed " + std::to_string(id));
        return S_OK;
    }
    int factories = 0;
    int companions = 0;
    ComPtr<IVexDotNetShutdown> shutdown;

private:
    Log& log_;
};

// A sink of the complete event that logs each call.
class CompleteSink final : public IDispatch {
public:
    // The sink lives on the test's stack; AddRef and Release return fixed counts and never free
    // it, so it must be unadvised before its scope ends.
    explicit CompleteSink(Log& log) : log_(log) {}
    HRESULT QueryInterface(REFIID riid, void** out) override {
        // Answers IUnknown, IDispatch and the complete-event interface with one pointer.
        if (riid == IID_IUnknown || riid == IDispatch::iid || riid == IVexAcqCompleteEvent::iid) {
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Any invocation just logs "com", whatever the DISPID.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        log_.add("com");
        return S_OK;
    }

private:
    Log& log_;
};

struct Rig : autotest::ServerRig {
    // Makes the base rig's fifo() callable from the tests.
    ComPtr<IVexAcqFifo> fifo() { return autotest::ServerRig::fifo(); }
};

// Asks the object's internal interface for its companion id; the optional out-parameter receives
// GetImpl's HRESULT, which the no-runtime test checks along with the 0 id.
int32_t getImpl(IUnknown* o, HRESULT* hr = nullptr) {
    ComPtr<IVexComInternal> c;
    EXPECT_EQ(o->QueryInterface(IVexComInternal::iid, c.putVoid()), S_OK);
    int32_t id = -1;
    const HRESULT r = c->GetImpl(&id);
    if (hr) *hr = r;
    return id;
}

TEST(Companion, WithoutARuntimeEveryRequestFailsWithItsMessageAndNothingElseChanges) {
    SIMRIG_SCENARIO();
    // No provider, so every companion request below must fail.
    vexcore::setCompanionProvider(nullptr);
    Rig rig;
    HRESULT hr = S_OK;
    EXPECT_EQ(getImpl(rig.board.get(), &hr), 0);
    EXPECT_EQ(hr, E_FAIL);
    ComPtr<IErrorInfo> e;
    ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
    ComBstr text;
    e->GetDescription(text.put());
    EXPECT_EQ(text.view(), u"No companion runtime is installed in this process.");
    EXPECT_EQ(rig.board.as<IVexComInternal>()->SetImpl(5), E_FAIL);
    EXPECT_EQ(rig.fifo().as<IVexAcqFifoInternal>()->AddDotNetCompleteSink(), E_FAIL);
    // With no provider the state reads 0; the restart test sees 2 right after a restart and 1 once
    // a request has run again.
    EXPECT_EQ(vexauto::ccCompanionRuntimeState(), 0);
    ComBstr name;
    // Ordinary calls and acquisition are unaffected by the missing runtime.
    EXPECT_EQ(rig.board->get_Name(name.put()), S_OK);
    ComPtr<IVexAcqFifo> f = rig.fifo();
    int32_t ticket = 0;
    EXPECT_EQ(f->StartAcquire(&ticket), S_OK);
}

TEST(Companion, OneCompanionPerObjectANewFactoryAfterARestartAndNoneAfterShutdown) {
    SIMRIG_SCENARIO();
    Log log;
    auto runtime = std::make_shared<TestRuntime>(log);
    // The provider is installed before the rig, so the rig's objects see it; it is cleared only
    // after the rig's scope has released them.
    vexcore::setCompanionProvider(runtime);
    {
        Rig rig;
        const int32_t first = getImpl(rig.board.get());
        EXPECT_NE(first, 0);
        // A second request on the same board returns the same id and creates no new companion.
        EXPECT_EQ(getImpl(rig.board.get()), first);
        EXPECT_EQ(runtime->companions, 1);
        EXPECT_EQ(runtime->factories, 1);
        // Registration happens twice before the first factory is made for the board's class, and
        // the log shows that order.
        EXPECT_EQ(log.take(), (std::vector<std::string>{
                                  "register first", "register again",
                                  "factory Vexora.Pictra.FG2400D.Implementation.Internal.VexFrameGrabber2400D"}));
        // Another object of the class uses the cached factory.
        ComPtr<IVexFrameGrabber> again;
        rig.boards->get_Item(0, again.put());
        ComPtr<IVexAcqFifo> f = rig.fifo();
        EXPECT_NE(getImpl(f.get()), 0);
        // The board from get_Item reuses the cached factory; the FIFO's class needs a second one.
        EXPECT_EQ(runtime->factories, 2); // the FIFO's class: its own factory
        log.take();

        // SetImpl releases the held identifier and keeps the new one.
        ASSERT_EQ(rig.board.as<IVexComInternal>()->SetImpl(77), S_OK);
        EXPECT_EQ(getImpl(rig.board.get()), 77);
        // The held id (101 here) is released and 77 is kept.
        EXPECT_EQ(log.take(), (std::vector<std::string>{"released " + std::to_string(first)}));

        // A restart: the next request makes a new factory and registers again.
        ASSERT_EQ(runtime->shutdown->RuntimeRestarted(), S_OK);
        EXPECT_EQ(vexauto::ccCompanionRuntimeState(), 2);
        ComPtr<IVexAcqFifo> g = rig.fifo();
        EXPECT_NE(getImpl(g.get()), 0);
        EXPECT_EQ(runtime->factories, 3);
        EXPECT_EQ(vexauto::ccCompanionRuntimeState(), 1);
        const auto afterRestart = log.take();
        EXPECT_NE(std::find(afterRestart.begin(), afterRestart.end(), "register again"), afterRestart.end());
        EXPECT_NE(std::find(afterRestart.begin(), afterRestart.end(), "factory released"), afterRestart.end());

        // Shut down: every request fails.
        ASSERT_EQ(runtime->shutdown->RuntimeShutDown(), S_OK);
        ComPtr<IVexAcqFifo> h = rig.fifo();
        HRESULT hr = S_OK;
        getImpl(h.get(), &hr);
        EXPECT_EQ(hr, E_FAIL);
    }
    vexcore::setCompanionProvider(nullptr);
}

TEST(Companion, ManagedSinksAreCalledFirstAndOnlyWhileTheRuntimeRuns) {
    SIMRIG_SCENARIO();
    Log log;
    auto runtime = std::make_shared<TestRuntime>(log);
    vexcore::setCompanionProvider(runtime);
    {
        Rig rig;
        ComPtr<IVexAcqFifo> f = rig.fifo();
        CompleteSink sink(log);
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(f.as<IConnectionPointContainer>()->FindConnectionPoint(IVexAcqCompleteEvent::iid, point.put()), S_OK);
        DWORD cookie = 0;
        // The COM sink is advised first and the managed sink is added second, yet the managed one
        // is expected to run first.
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
        ASSERT_EQ(f.as<IVexAcqFifoInternal>()->AddDotNetCompleteSink(), S_OK);
        // The FIFO's companion id, which the managed sink's log line must carry.
        const int32_t id = getImpl(f.get());
        log.take();
        // Acquires one image and then waits up to about 2000 one-millisecond polls for the COM
        // sink's line; on timeout it returns silently and the log check afterwards reports it.
        auto grabOne = [&] {
            int32_t ticket = 0, used = 0, trigger = 0;
            ASSERT_EQ(f->StartAcquire(&ticket), S_OK);
            ComPtr<IDispatch> image;
            ASSERT_EQ(f->CompleteAcquire(ticket, &used, &trigger, image.put()), S_OK);
            // The event thread delivers after the completion; wait for the
            // COM sink's call (the last of the two) by a bounded poll.
            for (int i = 0; i < 2000; ++i) {
                {
                    // Peeks at the last line without clearing the log, so the caller's take()
                    // still sees every line.
                    std::lock_guard g(log.m);
                    if (!log.lines.empty() && log.lines.back() == "com") return;
                }
                plat::sleepMs(1);
            }
        };
        grabOne();
        // While the runtime runs, the managed sink with the FIFO's id comes before the COM sink.
        EXPECT_EQ(log.take(), (std::vector<std::string>{"managed " + std::to_string(id), "com"}));
        ASSERT_EQ(runtime->shutdown->RuntimeShutDown(), S_OK);
        grabOne();
        // After shutdown only the COM sink is called.
        EXPECT_EQ(log.take(), (std::vector<std::string>{"com"}));
        // Both sinks are removed before the stack sink goes out of scope.
        ASSERT_EQ(f.as<IVexAcqFifoInternal>()->RemoveDotNetCompleteSink(), S_OK);
        point->Unadvise(cookie);
    }
    vexcore::setCompanionProvider(nullptr);
}

} // namespace
