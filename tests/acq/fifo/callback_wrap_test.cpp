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
