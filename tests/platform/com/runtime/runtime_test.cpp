// Memory streams, the free-threaded marshaller, inter-thread marshalling,
// the Global Interface Table, the wait function, snapshot enumerators and
// connection points.
#include <gtest/gtest.h>

#include "platform/com/activation/activation.h"
#include "platform/com/activation/apartment.h"
#include "platform/com/obj/connection_points.h"
#include "platform/com/obj/ftm_entry.h"
#include "platform/com/runtime/cowait.h"
#include "platform/com/runtime/memory_stream.h"
#include "platform/env/names.h"
#include "platform/msg/queue.h"
#include "platform/msg/window.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "platform/thread/thread.h"
#include "tests/platform/com/support/counted_object.h"
#include "tests/platform/sysinfo/scoped_env.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace comtest {
namespace {

// ---- memory stream ---------------------------------------------------------------

TEST(ComMemoryStream, ReadWriteSeekSizeAndClonesShareTheBytes) {
    ComPtr<IStream> s;
    ASSERT_EQ(createMemoryStream(s.put()), S_OK);
    ULONG n = 0;
    ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
    EXPECT_EQ(n, 11u);
    uint64_t pos = 0;
    // 11 bytes minus 5 from the end gives position 6.
    ASSERT_EQ(s->Seek(-5, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos, 6u);
    char buf[16] = {};
    EXPECT_EQ(s->Read(buf, 10, &n), S_FALSE); // only five left
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(buf, n), "world");
    // A negative absolute position and an unknown origin value (7) are both rejected.
    EXPECT_EQ(s->Seek(-1, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);

    ComPtr<IStream> c;
    // The clone shares the bytes, so the "J" written through s is read back through c.
    ASSERT_EQ(s->Clone(c.put()), S_OK);
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Write("J", 1, nullptr), S_OK);
    ASSERT_EQ(c->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(c->Read(buf, 5, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "Jello");

    // Writing past the end fills the gap with zeros.
    ASSERT_EQ(s->Seek(20, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize, 21u);
    EXPECT_EQ(st.type, STGTY_STREAM);
    ASSERT_EQ(s->SetSize(3), S_OK);
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize, 3u);

    ComPtr<IStream> copy;
    ASSERT_EQ(createMemoryStream(copy.put()), S_OK);
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    uint64_t r = 0, w = 0;
    // CopyTo asks for 100 bytes but only 3 remain after SetSize(3), so both counts are 3.
    ASSERT_EQ(s->CopyTo(copy.get(), 100, &r, &w), S_OK);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(w, 3u);
}

// ---- objects for the marshalling tests ----------------------------------------

// A sink for dispatch events: counts the calls it gets and remembers the
// last DISPID and first argument. Answers IMarshal through an aggregated
// free-threaded marshaller.
class Sink : public ObjectRoot, public IDispatch {
public:
    // IDispatch comes first and is the identity; IMarshal is answered by a free-threaded
    // marshaller aggregated into marshaler_ on the first IMarshal query.
    VEXCOM_INTERFACES(qiEntry<Sink, IDispatch>(), qiEntryFreeThreadedMarshaler<Sink, &Sink::marshaler_>())

    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Records the call for the tests. DISPPARAMS holds arguments in reverse order, so the first
    // argument is rgvarg[cArgs-1]; its lVal is read whatever its vt. The calling thread's id shows
    // where the call ran.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        lastId = id;
        if (p && p->cArgs) lastArg = p->rgvarg[p->cArgs - 1].lVal;
        lastThread = plat::currentThreadId();
        ++calls;
        return S_OK;
    }

    AggregatedMarshaler marshaler_;
    std::atomic<int> calls{0};
    std::atomic<DISPID> lastId{0};
    std::atomic<int32_t> lastArg{0};
    std::atomic<uint32_t> lastThread{0};
};

// The returned pointer owns the sink's only reference. The optional raw pointer reaches the Sink
// members and stays valid only while that reference lives.
ComPtr<IDispatch> makeSink(ComObject<Sink>** raw = nullptr) {
    ComObject<Sink>* p = nullptr;
    EXPECT_EQ(ComObject<Sink>::create(&p), S_OK);
    if (raw) *raw = p;
    return ComPtr<IDispatch>::adopt(p);
}

TEST(ComFreeThreadedMarshaler, AggregatedOnFirstQueryAndReportsItsClass) {
    ComObject<Sink>* raw = nullptr;
    ComPtr<IDispatch> sink = makeSink(&raw);
    // Nothing is aggregated until IMarshal is first asked for.
    EXPECT_FALSE(raw->marshaler_.created());
    ComPtr<IMarshal> m = sink.as<IMarshal>();
    ASSERT_TRUE(m);
    EXPECT_TRUE(raw->marshaler_.created());
    // The marshaller's interface belongs to the sink's identity.
    EXPECT_TRUE(isSameObject(m.get(), sink.get()));
    ComPtr<IDispatch> back = m.as<IDispatch>();
    EXPECT_EQ(back.get(), sink.get());
    CLSID c{};
    EXPECT_EQ(m->GetUnmarshalClass(IID_IUnknown, sink.get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &c), S_OK);
    EXPECT_EQ(c, CLSID_FreeThreadedMarshaler);
    EXPECT_EQ(guidToString(c), u"{0000033A-0000-0000-C000-000000000046}");
    // A destination context of 0 instead of MSHCTX_INPROC gives E_NOTIMPL.
    EXPECT_EQ(m->GetUnmarshalClass(IID_IUnknown, sink.get(), 0, nullptr, 0, &c), E_NOTIMPL);
    EXPECT_EQ(m->GetUnmarshalClass(IID_IUnknown, sink.get(), MSHCTX_INPROC, nullptr, 0, nullptr), E_POINTER);
    EXPECT_EQ(m->MarshalInterface(nullptr, IID_IUnknown, nullptr, 0, nullptr, 0), E_NOTIMPL);
}

TEST(ComFreeThreadedMarshaler, FailedCreationAnswersNoInterfaceAndIsRetried) {
    ComObject<Sink>* raw = nullptr;
    ComPtr<IDispatch> sink = makeSink(&raw);
    // Makes the next marshaller creation fail. The query then answers E_NOINTERFACE, nothing is
    // kept, and the next query creates it again.
    plat::com::testing::failNextFreeThreadedMarshaler();
    ComPtr<IMarshal> m;
    EXPECT_EQ(sink->QueryInterface(IMarshal::iid, m.putVoid()), E_NOINTERFACE);
    EXPECT_FALSE(m);
    EXPECT_EQ(sink->QueryInterface(IMarshal::iid, m.putVoid()), S_OK);
}

TEST(ComFreeThreadedMarshaler, StandaloneInnerCountsItself) {
    ComPtr<IUnknown> inner;
    // With no outer, the marshaller is its own identity: its IMarshal and its IUnknown are the
    // same object.
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(nullptr, inner.put()), S_OK);
    ComPtr<IMarshal> m = inner.as<IMarshal>();
    ASSERT_TRUE(m);
    EXPECT_TRUE(isSameObject(m.get(), inner.get()));
}

TEST(ComInterThreadMarshal, PointerCrossesThreadsThroughAStreamWithOneReference) {
    CountedObject obj;
    {
        ComPtr<IStream> stream;
        ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, obj.unk(), stream.put()), S_OK);
        EXPECT_EQ(obj.refs(), 1u); // kept under the token
        IStream* handed = stream.detach();
        IUnknown* received = nullptr;
        std::thread([&] {
            // The stream was detached above, because CoGetInterfaceAndReleaseStream releases it;
            // the unmarshal happens on another thread.
            EXPECT_EQ(CoGetInterfaceAndReleaseStream(handed, IID_IUnknown, reinterpret_cast<void**>(&received)), S_OK);
        }).join();
        EXPECT_EQ(received, obj.unk());
        EXPECT_EQ(obj.refs(), 1u); // the kept reference was released, the caller holds one
        received->Release();
    }
    EXPECT_EQ(obj.refs(), 0u);

    // Constructed with false, the object answers no IDispatch, so marshalling it for IDispatch
    // fails with E_NOINTERFACE.
    CountedObject plain(false);
    ComPtr<IStream> none;
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, plain.unk(), none.put()), E_NOINTERFACE);
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, nullptr, none.put()), E_INVALIDARG);

    // A token can be taken out once only; a stream without one is refused.
    ComPtr<IStream> s, again;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, obj.unk(), s.put()), S_OK);
    // The clone shares the token written into s.
    ASSERT_EQ(s->Clone(again.put()), S_OK);
    ComPtr<IUnknown> first, second;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(s.detach(), IID_IUnknown, first.putVoid()), S_OK);
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(again.detach(), IID_IUnknown, second.putVoid()), E_INVALIDARG);
    ComPtr<IStream> junk;
    ASSERT_EQ(createMemoryStream("junk", junk.put()), S_OK);
    // A stream holding bytes that are not a token is refused as well.
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(junk.detach(), IID_IUnknown, second.putVoid()), E_INVALIDARG);
    first.reset();
    // The refused second unmarshal took no reference, so releasing first brings the count to zero.
    EXPECT_EQ(obj.refs(), 0u);
}

TEST(ComInterThreadMarshal, StreamNeverUnmarshalledReleasesItsObject) {
    CountedObject obj;
    {
        ComPtr<IStream> s;
        ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, obj.unk(), s.put()), S_OK);
        EXPECT_EQ(obj.refs(), 1u);
    } // dropped unread, as after a timed-out hand-over
    EXPECT_EQ(obj.refs(), 0u);

    // Clones share the token: the last one to go releases it, and any of
    // them may still be unmarshalled before that.
    ComPtr<IStream> s, c;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, obj.unk(), s.put()), S_OK);
    ASSERT_EQ(s->Clone(c.put()), S_OK);
    // The clone still holds the shared token, so dropping s keeps the object's reference.
    s.reset();
    EXPECT_EQ(obj.refs(), 1u);
    ComPtr<IUnknown> got;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(c.detach(), IID_IUnknown, got.putVoid()), S_OK);
    EXPECT_EQ(obj.refs(), 1u);
    got.reset();
    EXPECT_EQ(obj.refs(), 0u);
}

TEST(ComInterThreadMarshal, ReleasedMarshalDataReleasesTheObjectAtOnce) {
    CountedObject obj;
    ComPtr<IStream> s;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, obj.unk(), s.put()), S_OK);
    EXPECT_EQ(obj.refs(), 1u);
    // Releases the token's reference at once, without waiting for the stream to go.
    EXPECT_EQ(CoReleaseMarshalData(s.get()), S_OK);
    EXPECT_EQ(obj.refs(), 0u);
    // The data is gone: neither a second release nor an unmarshal finds it.
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(CoReleaseMarshalData(s.get()), E_INVALIDARG);
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IUnknown> got;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(s.detach(), IID_IUnknown, got.putVoid()), E_INVALIDARG);
    EXPECT_EQ(obj.refs(), 0u);

    ComPtr<IStream> junk;
    ASSERT_EQ(createMemoryStream("not a token", junk.put()), S_OK);
    EXPECT_EQ(CoReleaseMarshalData(junk.get()), E_INVALIDARG);
    // A null stream is refused the same way as a bad token.
    EXPECT_EQ(CoReleaseMarshalData(nullptr), E_INVALIDARG);
}

TEST(ComGlobalInterfaceTableConcurrency, RegisteredPointerIsReachedFromAnotherThread) {
    ComPtr<IGlobalInterfaceTable> git;
    // Creating the standard table by CLSID gives the same object as getGlobalInterfaceTable.
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IGlobalInterfaceTable::iid, git.putVoid()),
              S_OK);
    ComPtr<IGlobalInterfaceTable> same;
    ASSERT_EQ(getGlobalInterfaceTable(same.put()), S_OK);
    EXPECT_EQ(git.get(), same.get()); // one table for the process

    ComObject<Sink>* raw = nullptr;
    ComPtr<IDispatch> sink = makeSink(&raw);
    DWORD cookie = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(sink.get(), IID_IDispatch, &cookie), S_OK);
    // Cookies are non-zero, and registering the same pointer twice gives two cookies.
    EXPECT_NE(cookie, 0u);
    DWORD other = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(sink.get(), IID_IDispatch, &other), S_OK);
    EXPECT_NE(other, cookie);

    std::atomic<uint32_t> callerThread{0};
    std::thread([&] {
        callerThread = plat::currentThreadId();
        ComPtr<IDispatch> d;
        ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, d.putVoid()), S_OK);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXPECT_EQ(d->Invoke(7, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    }).join();
    EXPECT_EQ(raw->calls.load(), 1);
    // The sink ran on the worker thread, so the pointer from the table was called directly and not
    // routed back to this thread.
    EXPECT_EQ(raw->lastThread.load(), callerThread.load());

    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
    // A revoked cookie is refused, both for a second revoke and for a lookup.
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
    ComPtr<IDispatch> gone;
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, gone.putVoid()), E_INVALIDARG);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(other), S_OK);
    EXPECT_EQ(git->RegisterInterfaceInGlobal(nullptr, IID_IDispatch, &other), E_INVALIDARG);

    // Makes the next registration fail; the cookie is preset to 99 to show that failure writes 0
    // to it.
    plat::com::testing::failNextGitRegistration();
    DWORD failedCookie = 99;
    EXPECT_EQ(git->RegisterInterfaceInGlobal(sink.get(), IID_IDispatch, &failedCookie), E_OUTOFMEMORY);
    EXPECT_EQ(failedCookie, 0u);

    // Only the test's own reference is left: the table released its own.
    IDispatch* p = sink.detach();
    EXPECT_EQ(p->Release(), 0u);
}

// ---- the wait function -----------------------------------------------------------

struct PumpState {
    // Shared with pumpProc through the window's user data; done is set only by the window
    // procedure.
    plat::Handle done = plat::noHandle;
    std::atomic<int> seen{0};
};

// On wmUser+1 it counts the message and sets done; it does nothing when the window has no user
// data.
std::intptr_t pumpProc(plat::Hwnd hwnd, uint32_t message, std::uintptr_t, std::intptr_t) {
    auto* st = static_cast<PumpState*>(plat::windowUserData(hwnd));
    if (message == plat::wmUser + 1 && st) {
        ++st->seen;
        plat::setEvent(st->done);
    }
    return 0;
}

TEST(ComCoWait, SingleThreadedApartmentPumpsMessagesWhileItWaits) {
    PumpState st;
    st.done = plat::createEvent(true, false).handle;
    ASSERT_NE(st.done, plat::noHandle);
    plat::Handle never = plat::createEvent(true, false).handle;
    std::atomic<plat::Hwnd> window{0};
    plat::Handle ready = plat::createEvent(true, false).handle;
    HRESULT hr = E_FAIL;
    DWORD index = 99;
    std::thread waiter([&] {
        // An apartment-threaded thread, so CoWaitForMultipleHandles must dispatch messages while
        // it waits.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        window = plat::createMessageWindow(&pumpProc, &st);
        plat::setEvent(ready);
        // The only way `done` gets set is the window procedure, which runs
        // only if this wait dispatches the posted message.
        plat::Handle hs[] = {never, st.done};
        hr = CoWaitForMultipleHandles(0, 30000, 2, hs, &index);
        plat::destroyWindow(window);
        CoUninitialize();
    });
    // Waits until the window exists; posting before that would target a null window.
    ASSERT_EQ(plat::waitOne(ready, 30000), plat::waitObject0);
    plat::postMessage(window, plat::wmUser + 1, 0, 0);
    waiter.join();
    EXPECT_EQ(hr, S_OK);
    // Index 1 is st.done, the handle the window procedure set.
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(st.seen.load(), 1);
    for (plat::Handle h : {st.done, never, ready}) plat::closeHandle(h);
}

TEST(ComCoWait, TimeoutArgumentsAndPlainWaitOutsideAnApartment) {
    plat::Handle never = plat::createEvent(true, false).handle;
    plat::Handle set = plat::createEvent(true, true).handle;
    DWORD index = 99;
    plat::Handle hs[] = {never, set};
    // With a zero timeout and only the unset event, the wait reports RPC_S_CALLPENDING. With both
    // handles it returns index 1, the event that is already set.
    EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 1, hs, &index), RPC_S_CALLPENDING);
    EXPECT_EQ(CoWaitForMultipleHandles(0, 1000, 2, hs, &index), S_OK);
    EXPECT_EQ(index, 1u);
    // A zero count, a null handle array and a null index pointer are each rejected.
    EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 0, hs, &index), E_INVALIDARG);
    EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 1, nullptr, &index), E_INVALIDARG);
    EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 1, hs, nullptr), E_INVALIDARG);
    std::thread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        plat::postThreadMessage(plat::currentThreadId(), plat::wmUser, 0, 0); // pumped, then the wait goes on
        EXPECT_EQ(CoWaitForMultipleHandles(0, 20, 1, hs, &index), RPC_S_CALLPENDING);
        plat::Message m;
        // After the wait the queue is empty, so the posted message was dispatched and the wait
        // then ran to its 20 ms timeout.
        EXPECT_FALSE(plat::peekMessage(&m, 0, 0, 0, false));
        CoUninitialize();
    }).join();
    // A value that names no open handle gives the invalid-handle error wrapped as an HRESULT.
    plat::Handle bad[] = {0x7FFFFFF0};
    EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 1, bad, &index), HRESULT_FROM_WIN32(plat::oserr::invalidHandle));
    plat::closeHandle(never);
    plat::closeHandle(set);
}

TEST(ComCoWait, LookupByNameCanBeMadeToFindNothing) {
    vextest::ScopedEnv env;
    // With the noCoWait variable unset the lookup finds CoWaitForMultipleHandles; set to "1", it
    // finds nothing.
    env.unset(plat::envname::noCoWait);
    EXPECT_EQ(findWaitFunction(), &CoWaitForMultipleHandles);
    env.set(plat::envname::noCoWait, "1");
    EXPECT_EQ(findWaitFunction(), nullptr);
}

// ---- enumerators ---------------------------------------------------------------------

TEST(ComEnumerator, VariantEnumeratorOwnsCopiesAndReportsShortReads) {
    ComVariant items[3] = {ComVariant(int32_t(1)), ComVariant(std::u16string_view(u"two")), ComVariant(3.0)};
    // Shallow copies: raw[1] shares the string owned by items[1].
    VARIANT raw[3] = {*items[0].get(), *items[1].get(), *items[2].get()};
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(createVariantEnum(raw, 3, e.put()), S_OK);
    // Clearing the text right after creation shows the enumerator copied it instead of pointing at
    // it.
    items[1].clear(); // the enumerator has its own copy of the text
    VARIANT out[4];
    ULONG got = 0;
    // Items come back as copies the caller owns and frees with VariantClear.
    ASSERT_EQ(e->Next(2, out, &got), S_OK);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(out[0].lVal, 1);
    EXPECT_EQ(bstrView(out[1].bstrVal), u"two");
    for (ULONG i = 0; i < got; ++i) VariantClear(&out[i]);

    ComPtr<IEnumVARIANT> c;
    ASSERT_EQ(e->Clone(c.put()), S_OK);
    // With one of three items left, asking for four returns that one and S_FALSE.
    EXPECT_EQ(e->Next(4, out, &got), S_FALSE);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(out[0].dblVal, 3.0);
    VariantClear(&out[0]);
    EXPECT_EQ(e->Next(1, out, nullptr), S_FALSE);
    // A count pointer is required when more than one item is asked for.
    EXPECT_EQ(e->Next(2, out, nullptr), E_INVALIDARG);
    // The clone started where the original was.
    ASSERT_EQ(c->Next(1, out, nullptr), S_OK);
    EXPECT_EQ(out[0].dblVal, 3.0);
    VariantClear(&out[0]);
    ASSERT_EQ(c->Reset(), S_OK);
    // Skip(2) from the start succeeds; Skip(5) with one item left gives S_FALSE and ends at the
    // end, so Next then returns nothing.
    EXPECT_EQ(c->Skip(2), S_OK);
    EXPECT_EQ(c->Skip(5), S_FALSE);
    EXPECT_EQ(c->Next(1, out, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
}

// ---- connection points -----------------------------------------------------------------

inline constexpr IID IID_TestEvents = makeGuid("6B3E5F50-0C41-4E52-9F7A-1D2C3B4A5960");

// A source object with two points, the second for IDispatch events.
class Source : public ObjectRoot, public IConnectionPointContainer {
public:
    VEXCOM_INTERFACES(qiEntry<Source, IConnectionPointContainer>())

    HRESULT FinalConstruct() {
        // Both points are made in FinalConstruct, where controllingUnknown() is available as their
        // container. Their order here is the order EnumConnectionPoints reports.
        first_ = std::make_unique<ConnectionPointImpl>(controllingUnknown(), IID_TestEvents);
        events_ = std::make_unique<ConnectionPointImpl>(controllingUnknown(), IID_IDispatch);
        return S_OK;
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
        IConnectionPoint* pts[] = {first_.get(), events_.get()};
        return enumConnectionPoints(pts, 2, out);
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        IConnectionPoint* pts[] = {first_.get(), events_.get()};
        return findConnectionPoint(pts, 2, riid, out);
    }
    // Gives tests the IDispatch point so they can fire events straight from any thread.
    ConnectionPointImpl& events() { return *events_; }

private:
    std::unique_ptr<ConnectionPointImpl> first_, events_;
};

TEST(ComConnectionPointConcurrency, AdvisedSinkGetsEventsFiredFromAnotherThreadUntilUnadvised) {
    ComObject<Source>* src = nullptr;
    ASSERT_EQ(ComObject<Source>::create(&src), S_OK);
    ComPtr<IConnectionPointContainer> cpc = ComPtr<IConnectionPointContainer>::adopt(src);
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(cpc->FindConnectionPoint(IID_IDispatch, cp.put()), S_OK);
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(cpc->FindConnectionPoint(IID_IUnknown, none.put()), CONNECT_E_NOCONNECTION);
    IID iid{};
    EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IID_IDispatch);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(cp->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_EQ(back.get(), cpc.get());

    ComObject<Sink>* raw = nullptr;
    ComPtr<IDispatch> sink = makeSink(&raw);
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(cp->Advise(sink.get(), &c1), S_OK);
    ASSERT_EQ(cp->Advise(sink.get(), &c2), S_OK);
    // The same sink advised twice counts as two connections, so one fire below calls it twice.
    EXPECT_NE(c1, c2);

    CountedObject notASink(false);
    DWORD refused = 77;
    // A sink without IDispatch is refused, and the cookie, preset to 77, is set to 0.
    EXPECT_EQ(cp->Advise(notASink.unk(), &refused), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(refused, 0u);

    std::atomic<uint32_t> firingThread{0};
    std::thread([&] {
        firingThread = plat::currentThreadId();
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = 1234;
        // fire returns the number of sinks called, here 2; the one VT_I4 argument 1234 is what
        // Sink records as lastArg.
        EXPECT_EQ(src->events().fire(0x1D20, &arg, 1), 2u);
    }).join();
    EXPECT_EQ(raw->calls.load(), 2);
    EXPECT_EQ(raw->lastId.load(), 0x1D20);
    EXPECT_EQ(raw->lastArg.load(), 1234);
    // Sinks are called on the firing thread.
    EXPECT_EQ(raw->lastThread.load(), firingThread.load());

    ComPtr<IEnumConnections> conns;
    ASSERT_EQ(cp->EnumConnections(conns.put()), S_OK);
    CONNECTDATA cd[3];
    ULONG got = 0;
    // Asking for three of two connections gives S_FALSE; connections come back in advise order,
    // and each pUnk carries a reference the caller must release.
    EXPECT_EQ(conns->Next(3, cd, &got), S_FALSE);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(cd[0].dwCookie, c1);
    EXPECT_TRUE(isSameObject(cd[0].pUnk, sink.get()));
    for (ULONG i = 0; i < got; ++i) cd[i].pUnk->Release();

    ASSERT_EQ(cp->Unadvise(c1), S_OK);
    EXPECT_EQ(cp->Unadvise(c1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(cp->Unadvise(12345), CONNECT_E_NOCONNECTION);
    DWORD c3 = 0;
    ASSERT_EQ(cp->Advise(sink.get(), &c3), S_OK);
    // The cookie freed by Unadvise(c1) is given out again.
    EXPECT_EQ(c3, c1); // the freed slot is reused
    ASSERT_EQ(cp->Unadvise(c3), S_OK);
    ASSERT_EQ(cp->Unadvise(c2), S_OK);
    // With every connection gone, fire calls no sink and the call count stays at 2.
    std::thread([&] { EXPECT_EQ(src->events().fire(0x1D20, nullptr, 0), 0u); }).join();
    EXPECT_EQ(raw->calls.load(), 2);

    ComPtr<IEnumConnectionPoints> pts;
    ASSERT_EQ(cpc->EnumConnectionPoints(pts.put()), S_OK);
    IConnectionPoint* p[2] = {};
    ASSERT_EQ(pts->Next(2, p, &got), S_OK);
    ASSERT_EQ(p[0]->GetConnectionInterface(&iid), S_OK);
    // The first point is the IID_TestEvents one, matching the array order in Source.
    EXPECT_EQ(iid, IID_TestEvents); // declaration order
    p[0]->Release();
    p[1]->Release();
}

} // namespace
} // namespace comtest
