// Callback wrappers and the completion-argument reader: what the module
// calls, what reaches the client, and replacement of a callback while the
// module's thread is calling it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "acq/fifo/callback_wrap.h"
#include "fake_module_fifo.h"

using namespace fakefifo;

TEST(CallbackWrap, InformationReachesTheCallbackAndANullCallbackStopsDeliveries) {
    FakeInfo info;
    info.status_ = 0, info.detail = 3, info.ticket_ = static_cast<int32_t>(0x80000005u), info.trigger = 9;
    info.text_ = u"ok text";
    info.extra_ = -5;
    ccCallbackInfoWrap wrap;
    std::vector<ccAcquireInfo> seen;
    wrap.setCallback(cfMakeCallback1<const ccAcquireInfo&>([&](const ccAcquireInfo& i) { seen.push_back(i); }));
    EXPECT_EQ(wrap.call(static_cast<ccIModAcqInfo*>(&info)), kModOk);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].ticket, static_cast<int32_t>(0x80000005u)); // the whole 32-bit ticket
    EXPECT_EQ(seen[0].triggerNumber, 9);
    EXPECT_EQ(seen[0].statusDetail, 3);
    EXPECT_EQ(seen[0].statusText, u"ok text");
    EXPECT_EQ(seen[0].extraValue, -5);
    EXPECT_EQ(info.refs, 0);

    wrap.setCallback(ccAcqInfoCallbackPtrh());
    EXPECT_EQ(wrap.call(static_cast<ccIModAcqInfo*>(&info)), kModOk);
    EXPECT_EQ(seen.size(), 1u);

    int plainCalls = 0;
    ccCallbackWrap plain;
    EXPECT_EQ(plain.call(), kModOk); // nothing registered
    plain.setCallback(cfMakeCallback([&] { ++plainCalls; }));
    plain.call();
    EXPECT_EQ(plainCalls, 1);
}

TEST(CallbackWrap, InformationWithoutOptionalFacesLeavesTheirFieldsEmpty) {
    FakeInfo info;
    info.has108 = false;
    info.has96 = false;
    info.ticket_ = 4;
    ccAcquireInfo out;
    out.extraValue = 12;
    out.statusText = u"stale";
    cfReadAcquireInfo(static_cast<ccIModAcqInfo*>(&info), out);
    EXPECT_EQ(out.ticket, 4);
    EXPECT_TRUE(out.statusText.empty());
    EXPECT_EQ(out.extraValue, 0);
}

TEST(CallbackWrap, TheStatusTextIsKeptWheneverTheTextCallSucceeds) {
    // The text call's own status decides, not the acquisition's: a failed
    // frame reaches the client with the module's reason for it.
    struct Case {
        const char* what;
        int32_t status;
        std::u16string text;
        Status textResult;
        std::u16string expected;
    };
    const Case cases[] = {
        {"good frame", 0, u"ok text", kModOk, u"ok text"},
        {"failed frame", 4, u"sensor fault", kModOk, u"sensor fault"},
        {"failed frame, negative status", -9, u"lost sync", kModOk, u"lost sync"},
        {"failed frame without text", 4, u"", kModOk, u""},
        {"text call fails", 4, u"sensor fault", kModStatusFailed, u""},
        {"text call fails on a good frame", 0, u"ok text", kModStatusFailed, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeInfo info;
        info.status_ = c.status;
        info.text_ = c.text;
        info.textResult = c.textResult;
        ccAcquireInfo out;
        out.statusText = u"stale";
        cfReadAcquireInfo(static_cast<ccIModAcqInfo*>(&info), out);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.statusText, c.expected);
        EXPECT_EQ(info.refs, 0);
    }

    // Through the callback wrapper too.
    FakeInfo info;
    info.status_ = 4, info.text_ = u"sensor fault";
    ccCallbackInfoWrap wrap;
    std::vector<ccAcquireInfo> seen;
    wrap.setCallback(cfMakeCallback1<const ccAcquireInfo&>([&](const ccAcquireInfo& i) { seen.push_back(i); }));
    wrap.call(static_cast<ccIModAcqInfo*>(&info));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, 4);
    EXPECT_EQ(seen[0].statusText, u"sensor fault");
}

TEST(CallbackWrap, AStatusThatCannotBeReadMakesTheFrameFailed) {
    for (Status failure : {kModStatusFailed, Status{-7}, kModStatusTimeout}) {
        SCOPED_TRACE(failure);
        FakeInfo info;
        info.statusResult = failure;
        info.ticket_ = 6;
        ccAcquireInfo out;
        out.status = 0;
        out.statusDetail = 5;
        cfReadAcquireInfo(static_cast<ccIModAcqInfo*>(&info), out);
        EXPECT_NE(out.status, 0) << "a frame whose status is unknown is not a good frame";
        EXPECT_EQ(out.status, failure);
        EXPECT_EQ(out.statusDetail, 0);
        EXPECT_EQ(out.ticket, 6); // what could be read still is

        // The completion reader (operation 5 of the completion arguments) alike.
        ccAcqFifoTypes::CompleteArgs args;
        ccCompleteArgs_obj obj(args);
        obj.setInfo(static_cast<ccIModAcqInfo*>(&info));
        EXPECT_EQ(obj.info().status, failure);
        EXPECT_EQ(info.refs, 0);
    }
}

TEST(CallbackWrap, CompleteArgsAnswerWhatTheClientAskedFor) {
    ccAcqFifoTypes::CompleteArgs args;
    args.localCopy = false;
    args.secondFlag = true;
    args.timeout = 0.25;
    ccCompleteArgs_obj obj(args);
    void* face = nullptr;
    EXPECT_EQ(obj.query(&face, kIdCompleteArgs), kModOk);
    int32_t v = -1;
    obj.localCopy(&v);
    EXPECT_EQ(v, 0);
    obj.secondFlag(&v);
    EXPECT_EQ(v, 1);
    double t = 0;
    obj.timeout(&t);
    EXPECT_DOUBLE_EQ(t, 0.25);
    EXPECT_EQ(obj.completed(), 1);
    obj.setCompleted(0);
    EXPECT_EQ(obj.completed(), 0);
}

TEST(CallbackWrapConcurrency, ReplacingTheCallbackWhileTheModuleCallsIsSafe) {
    ccCallbackWrap wrap;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    wrap.setCallback(cfMakeCallback([&] { ++calls; }));
    std::thread module([&] {
        while (!stop) wrap.call();
    });
    for (int i = 0; i < 2000; ++i) {
        wrap.setCallback(cfMakeCallback([&] { ++calls; }));
        if (i % 3 == 0) wrap.setCallback(ccCallbackPtrh());
    }
    stop = true;
    module.join();
    const int before = calls;
    wrap.setCallback(ccCallbackPtrh());
    wrap.call();
    EXPECT_EQ(calls, before);
}
