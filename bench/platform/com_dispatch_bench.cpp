// Late binding against the direct call: a property get through the generic
// IDispatch::Invoke (DISPID known, and with the name looked up first), the
// same get as a virtual call, a put with a converted argument, and value
// conversions.
#include <benchmark/benchmark.h>

#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/holders.h"
#include "platform/com/typelib/interface_macros.h"

namespace {

using namespace plat::com;

// Each entry gives the member's kind, name, DISPID, help text and parameter list; the get and put
// of Exposure share the DISPID 0x1001890 that the Invoke benchmarks below pass directly.
#define IBENCH_MEMBERS(M)                                                       \
    M(PROPGET, Exposure, 0x1001890, "Exposure in ms.", (double* value))         \
    M(PROPPUT, Exposure, 0x1001890, "Exposure in ms.", (double value))          \
    M(PROPGET, Count, 2, "A count.", (int32_t * value))
// IBench derives from IDispatch, so one object answers both the direct virtual call and the
// late-bound Invoke over the same members.
VEXCOM_DUAL_INTERFACE(IBench, ::plat::com::IDispatch, "2A7D1E40-5B6C-4D8E-9F01-23456789ABCD", "Benchmark.",
                      IBENCH_MEMBERS)

class BenchObject : public ObjectRoot, public DispatchImpl<IBench> {
public:
    // The second entry answers a query for IDispatch with the IBench part of the object, which is
    // what obj.as<IDispatch>() in Fixture depends on.
    VEXCOM_INTERFACES(qiEntry<BenchObject, IBench>(), qiEntry<BenchObject, IDispatch, IBench>())
    // Not inlined, so the direct figure is that of a real call.
    __attribute__((noinline)) HRESULT get_Exposure(double* v) override {
        *v = exposure_;
        return S_OK;
    }
    // BM_InvokePropertyPutConverted lands here on every iteration, with the VT_I4 value 20
    // arriving as 20.0.
    HRESULT put_Exposure(double v) override {
        exposure_ = v;
        return S_OK;
    }
    // Constant, and no benchmark here calls it.
    HRESULT get_Count(int32_t* v) override {
        *v = 7;
        return S_OK;
    }

private:
    // The get benchmarks read 12.5; each benchmark builds its own Fixture, so a put in one run
    // never changes what another run reads.
    double exposure_ = 12.5;
};

// One object per benchmark run, held both as IBench for direct calls and as IDispatch for
// late-bound ones.
struct Fixture {
    Fixture() {
        ComCachedObject<BenchObject>* p = nullptr;
        ComCachedObject<BenchObject>::create(&p);
        obj = ComPtr<IBench>::adopt(p);
        disp = obj.as<IDispatch>();
    }
    ComPtr<IBench> obj;
    ComPtr<IDispatch> disp;
};

void BM_DirectPropertyGet(benchmark::State& state) {
    Fixture f;
    double v = 0;
    for (auto _ : state) {
        IBench* p = f.obj.get();
        benchmark::DoNotOptimize(p); // a real virtual call, not one the compiler resolved
        p->get_Exposure(&v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_DirectPropertyGet);

void BM_InvokePropertyGet(benchmark::State& state) {
    Fixture f;
    // A property get takes no arguments, so the DISPPARAMS is empty; the double comes back in r.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    for (auto _ : state) {
        // The DISPID is known, so this times Invoke alone; r is reused each time, and a VT_R8
        // result holds nothing that needs freeing.
        f.disp->Invoke(0x1001890, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);
        benchmark::DoNotOptimize(r.dblVal);
    }
}
BENCHMARK(BM_InvokePropertyGet);

void BM_NameLookupThenInvokeGet(benchmark::State& state) {
    Fixture f;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    // The name is given in lower case, while the member is declared as Exposure.
    std::u16string name = u"exposure";
    OLECHAR* names[] = {name.data()};
    for (auto _ : state) {
        // Reset on each iteration, so every Invoke uses the id that this iteration's lookup
        // produced.
        DISPID id = 0;
        f.disp->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        f.disp->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);
        benchmark::DoNotOptimize(r.dblVal);
    }
}
BENCHMARK(BM_NameLookupThenInvokeGet);

void BM_InvokePropertyPutConverted(benchmark::State& state) {
    Fixture f;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4; // converted to the property's double
    arg.lVal = 20;
    // A property put passes its value as the single named argument DISPID_PROPERTYPUT: one
    // argument in total, one of them named.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&arg, &named, 1, 1};
    for (auto _ : state) {
        // A put has no result, so no VARIANT is passed for one; hr is kept so the call is not
        // optimised away.
        HRESULT hr = f.disp->Invoke(0x1001890, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &p, nullptr,
                                    nullptr, nullptr);
        benchmark::DoNotOptimize(hr);
    }
}
BENCHMARK(BM_InvokePropertyPutConverted);

void BM_ChangeTypeI4ToR8(benchmark::State& state) {
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = VT_I4;
    src.lVal = 123456;
    for (auto _ : state) {
        // After the first pass dst already holds a VT_R8, which owns nothing, so overwriting it on
        // each iteration frees nothing.
        VariantChangeType(&dst, &src, 0, VT_R8);
        benchmark::DoNotOptimize(dst.dblVal);
    }
}
BENCHMARK(BM_ChangeTypeI4ToR8);

void BM_ChangeTypeBstrToR8(benchmark::State& state) {
    // The padding spaces mean the parse has to skip leading and trailing whitespace.
    ComVariant src(std::u16string_view(u" 1234.5678 "));
    VARIANT dst;
    VariantInit(&dst);
    for (auto _ : state) {
        VariantChangeType(&dst, src.get(), 0, VT_R8);
        benchmark::DoNotOptimize(dst.dblVal);
    }
}
BENCHMARK(BM_ChangeTypeBstrToR8);

void BM_ChangeTypeR8ToBstr(benchmark::State& state) {
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_R8;
    src.dblVal = 1234.5678;
    ComVariant dst;
    for (auto _ : state) {
        // VariantChangeType clears dst before writing to it, so every iteration frees the previous
        // BSTR and allocates a new one.
        VariantChangeType(dst.get(), &src, 0, VT_BSTR);
        benchmark::DoNotOptimize(dst->bstrVal);
    }
}
BENCHMARK(BM_ChangeTypeR8ToBstr);

} // namespace
