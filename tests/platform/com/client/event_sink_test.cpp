// The client's event sink base: the interfaces it answers, its count (gone
// with the last reference), and events reaching onEvent with their DISPID
// and arguments.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/client/event_sink.h"
#include "platform/com/obj/com_ptr.h"

namespace comtest {
namespace {

using namespace plat::com;

// Two IIDs that differ in one field: the sink answers the first and must refuse the second.
const IID kOutgoing = {0x5e1a0c01, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};
const IID kOther = {0x5e1a0c02, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};

struct Heard {
    DISPID id;
    std::vector<int32_t> args; // in the caller's order
};

class Recorder final : public EventSink {
public:
    // The IID passed to the base is added to the interfaces the sink answers.
    Recorder(bool* gone, std::vector<Heard>* heard) : EventSink(kOutgoing), gone_(gone), heard_(heard) {}

private:
    // Private, so the object can only go away through Release; it records that it did.
    ~Recorder() override { *gone_ = true; }
    void onEvent(DISPID id, const DISPPARAMS* p) override {
        Heard h{id, {}};
        // rgvarg holds the last argument first, so walking from the end gives the caller's order.
        // A null DISPPARAMS counts as no arguments.
        for (UINT i = p ? p->cArgs : 0; i-- > 0;) h.args.push_back(p->rgvarg[i].lVal); // last first
        heard_->push_back(h);
    }
    bool* gone_;
    std::vector<Heard>* heard_;
};

TEST(ComEventSink, AnswersItsInterfacesAndGoesWithItsLastReference) {
    bool gone = false;
    std::vector<Heard> heard;
    ComPtr<IDispatch> sink(static_cast<IDispatch*>(new Recorder(&gone, &heard)));
    // Each successful query adds a reference, released at once so the count stays at one. All
    // three queries must return the same pointer.
    for (const IID* iid : {&IID_IUnknown, &IDispatch::iid, &kOutgoing}) {
        void* p = nullptr;
        ASSERT_EQ(sink->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<void*>(sink.get()));
        sink->Release();
    }
    void* p = &gone;
    // p starts non-null to show that a refused query clears it.
    EXPECT_EQ(sink->QueryInterface(kOther, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // A null out pointer is refused before any lookup.
    EXPECT_EQ(sink->QueryInterface(kOutgoing, nullptr), E_POINTER);
    UINT count = 7;
    // The sink offers no type information.
    EXPECT_EQ(sink->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // AddRef and Release return the new count, which shows the ComPtr holds the only reference.
    EXPECT_EQ(sink->AddRef(), 2u);
    EXPECT_EQ(sink->Release(), 1u);
    EXPECT_FALSE(gone);
    // Dropping the last reference runs the destructor.
    sink.reset();
    EXPECT_TRUE(gone);
}

TEST(ComEventSink, EachInvokeIsOneEventWithItsArguments) {
    bool gone = false;
    std::vector<Heard> heard;
    ComPtr<IDispatch> sink(static_cast<IDispatch*>(new Recorder(&gone, &heard)));
    VARIANT args[2];
    args[0].vt = VT_I4;
    args[0].lVal = 20; // the last argument comes first
    args[1].vt = VT_I4;
    args[1].lVal = 10;
    // Two positional arguments and no named ones.
    DISPPARAMS two{args, nullptr, 2, 0};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(sink->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr), S_OK);
    // A negative DISPID with no arguments is still delivered as an event.
    EXPECT_EQ(sink->Invoke(-1, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].id, 3);
    // 10 then 20 is the reverse of how the arguments were stored.
    EXPECT_EQ(heard[0].args, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(heard[1].id, -1);
    EXPECT_TRUE(heard[1].args.empty());
}

} // namespace
} // namespace comtest
