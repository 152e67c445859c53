/*
 * Tests the per-thread error slot behind SetErrorInfo and GetErrorInfo. make builds an error
 * object through ICreateErrorInfo and hands it back as IErrorInfo, and the tests put such objects
 * into the slot, read them back and watch their reference counts. GetErrorInfo takes the object
 * out and leaves the slot empty. Each thread has its own slot, and a thread's exit releases what
 * its slot still holds. The slot outlives a single test on the same thread, so a test that needs
 * it empty clears it first.
 */
#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"

#include <gtest/gtest.h>

#include <thread>

using namespace plat::com;

namespace {

constexpr IID kIid = makeGuid("6A1F0002-0000-4000-8000-000000000001");

// Every field gets a distinct value so FieldsReadBack can tell them apart, and the help context is
// non-zero so a context left at zero fails the readback.
ComPtr<IErrorInfo> make(const char16_t* source, const char16_t* description) {
    ComPtr<ICreateErrorInfo> c;
    EXPECT_EQ(CreateErrorInfo(c.put()), S_OK);
    c->SetGUID(kIid);
    c->SetSource(source);
    c->SetDescription(description);
    c->SetHelpContext(0x80048084);
    c->SetHelpFile(u"help.chm");
    return c.as<IErrorInfo>();
}

TEST(ComErrorInfo, FieldsReadBack) {
    ComPtr<IErrorInfo> e = make(u"put_Brightness", u"out of range");
    ASSERT_TRUE(e);
    ComBstr s, d, h;
    GUID g;
    DWORD ctx = 0;
    EXPECT_EQ(e->GetSource(s.put()), S_OK);
    EXPECT_EQ(e->GetDescription(d.put()), S_OK);
    EXPECT_EQ(e->GetHelpFile(h.put()), S_OK);
    EXPECT_EQ(e->GetGUID(&g), S_OK);
    EXPECT_EQ(e->GetHelpContext(&ctx), S_OK);
    EXPECT_EQ(s.view(), u"put_Brightness");
    EXPECT_EQ(d.view(), u"out of range");
    EXPECT_EQ(h.view(), u"help.chm");
    EXPECT_EQ(g, kIid);
    EXPECT_EQ(ctx, 0x80048084u);
}

TEST(ComErrorInfo, GetMovesTheCurrentErrorOut) {
    ComPtr<IErrorInfo> none;
    // An earlier test on this thread may have left an error here, and the S_FALSE check below
    // needs the slot empty.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(GetErrorInfo(0, none.put()), S_FALSE);
    EXPECT_FALSE(none);

    ComPtr<IErrorInfo> first = make(u"A", u"first");
    ComPtr<IErrorInfo> second = make(u"B", u"second");
    SetErrorInfo(0, first.get());
    SetErrorInfo(0, second.get()); // replaces (and releases) the first
    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.put()), S_OK);
    EXPECT_EQ(got.get(), second.get());
    // A second Get on the now empty slot gives S_FALSE and leaves the out pointer null.
    EXPECT_EQ(GetErrorInfo(0, none.put()), S_FALSE); // the slot is now empty
    // The slot held its own reference: ours is the last after Get.
    first = nullptr;
    second = nullptr;
    ComBstr d;
    got->GetDescription(d.put());
    EXPECT_EQ(d.view(), u"second");
}

TEST(ComErrorInfo, EachThreadHasItsOwnSlot) {
    // The main thread's slot is filled before the worker starts. The worker must find its own slot
    // empty (S_FALSE), and main must still read "main" after the join, which shows the worker's
    // reportError calls never touched it.
    reportError(E_FAIL, kIid, u"main", u"main thread error");
    std::u16string seenOnOther;
    HRESULT otherBefore = S_OK;
    std::thread t([&] {
        ComPtr<IErrorInfo> e;
        otherBefore = GetErrorInfo(0, e.put());
        reportError(E_FAIL, kIid, u"worker", u"worker error");
        ComPtr<IErrorInfo> mine;
        GetErrorInfo(0, mine.put());
        ComBstr s;
        mine->GetSource(s.put());
        seenOnOther = s.view();
        // Leave one set: released when the thread ends.
        reportError(E_FAIL, kIid, u"worker", u"left behind");
    });
    t.join();
    EXPECT_EQ(otherBefore, S_FALSE);
    EXPECT_EQ(seenOnOther, u"worker");
    ComPtr<IErrorInfo> e;
    ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
    ComBstr s;
    e->GetSource(s.put());
    EXPECT_EQ(s.view(), u"main");
}

TEST(ComErrorInfo, ThreadExitReleasesTheSlot) {
    // A counted object stands in for an error object to observe the release.
    struct Probe final : IErrorInfo {
        // The count starts at zero, and AddRef and Release only count and never delete. The value
        // therefore equals the number of references held elsewhere, and probe, living on the
        // test's stack, outlives the thread.
        std::atomic<int> refs{0};
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
        HRESULT GetGUID(GUID*) override { return S_OK; }
        HRESULT GetSource(BSTR*) override { return S_OK; }
        HRESULT GetDescription(BSTR*) override { return S_OK; }
        HRESULT GetHelpFile(BSTR*) override { return S_OK; }
        HRESULT GetHelpContext(DWORD*) override { return S_OK; }
    } probe;
    std::thread t([&] {
        SetErrorInfo(0, &probe);
        // While the thread runs, its slot holds exactly one reference.
        EXPECT_EQ(probe.refs.load(), 1);
    });
    t.join();
    // Zero after the join means the thread's exit released the slot's reference once.
    EXPECT_EQ(probe.refs.load(), 0);
}

} // namespace
