#pragma once
// Calling an object by member names from C++ (tests, the command-line tool,
// language bindings): the client side of late binding.
//
//   Dispatch board(obj);                        // any IDispatch / IUnknown
//   std::u16string name = toString(board.get(u"Name"));
//   board.put(u"Exposure", 5.0);
//   ComVariant item = board.call(u"Item", 0);
//   ComVariant old;                              // out and in/out parameters
//   board.call(u"Swap", byRef(old));
//   board.call(u"Scale", named(u"factor", 3.0)); // named arguments
//
// Arguments are given in their natural order. Every failure (an unknown
// name, a refused argument, a member's own failure with its exception
// information) is thrown as one DispatchError carrying the result code and
// the texts. A Dispatch keeps one reference to the object and a small cache
// of member identifiers; use one Dispatch from one thread at a time.
#include "platform/com/iface/dispatch.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"

#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace plat::com {

// The failure of a late-bound call. what() is a UTF-8 line naming the
// member, the description (or a generic text of the code) and the code.
class DispatchError : public std::runtime_error {
public:
    struct Details {
        HRESULT code = E_FAIL;       // the member's result, or what the call itself returned
        HRESULT invokeResult = S_OK; // what GetIDsOfNames/Invoke returned (DISP_E_EXCEPTION for a member's failure)
        std::u16string member;
        std::u16string source;
        std::u16string description;
        std::u16string helpFile;
        DWORD helpContext = 0;
        // For a refused argument: its position in the call's argument list.
        std::optional<size_t> argument;
    };

    explicit DispatchError(Details d);

    HRESULT code() const { return d_.code; }
    HRESULT invokeResult() const { return d_.invokeResult; }
    const std::u16string& member() const { return d_.member; }
    const std::u16string& source() const { return d_.source; }
    const std::u16string& description() const { return d_.description; }
    const std::u16string& helpFile() const { return d_.helpFile; }
    DWORD helpContext() const { return d_.helpContext; }
    const std::optional<size_t>& argument() const { return d_.argument; }

    // Builds the error of a call that returned hr; excep (may be null) is
    // read when hr is DISP_E_EXCEPTION (its deferred fill-in is run first).
    static DispatchError fromInvoke(std::u16string_view member, HRESULT hr, EXCEPINFO* excep,
                                    std::optional<size_t> argument);

private:
    Details d_;
};

class Dispatch;

// One argument of a call: a value, a by-reference slot (out and in/out
// parameters), a named argument or a missing optional one. Values convert
// implicitly from the usual C++ types:
//   bool / VARIANT_BOOL      VT_BOOL          integers up to 32 bits   VT_I4 (unsigned: VT_UI4)
//   64-bit integers          VT_I8 / VT_UI8   float, double            VT_R4, VT_R8
//   const char16_t*, u16string(_view)  VT_BSTR (a null pointer: a null BSTR)
//   nullptr                  VT_NULL (a null BSTR for a text parameter)
//   IDispatch*, IUnknown*, ComPtr<T>, Dispatch   VT_DISPATCH / VT_UNKNOWN (counted)
//   ComVariant, VARIANT      a copy of the value
class Arg {
public:
    Arg(bool v) : value_(v) {}
    Arg(VARIANT_BOOL v) : value_(v != VARIANT_FALSE) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Arg(T v) {
        VARIANT& x = *value_.get();
        if constexpr (sizeof(T) <= 4 && std::is_signed_v<T>) {
            x.vt = VT_I4;
            x.lVal = static_cast<int32_t>(v);
        } else if constexpr (sizeof(T) <= 4) {
            x.vt = VT_UI4;
            x.ulVal = static_cast<uint32_t>(v);
        } else if constexpr (std::is_signed_v<T>) {
            x.vt = VT_I8;
            x.llVal = static_cast<int64_t>(v);
        } else {
            x.vt = VT_UI8;
            x.ullVal = static_cast<uint64_t>(v);
        }
    }
    Arg(float v) {
        value_.get()->vt = VT_R4;
        value_.get()->fltVal = v;
    }
    Arg(double v) : value_(v) {}
    Arg(const char16_t* s);
    Arg(std::u16string_view s) : value_(s) {}
    Arg(const std::u16string& s) : value_(std::u16string_view(s)) {}
    Arg(std::nullptr_t) { value_.get()->vt = VT_NULL; }
    Arg(IDispatch* p);
    Arg(IUnknown* p);
    template <class T>
    Arg(const ComPtr<T>& p) : Arg(static_cast<std::conditional_t<std::is_base_of_v<IDispatch, T>, IDispatch*, IUnknown*>>(p.get())) {}
    Arg(const Dispatch& d);
    Arg(const ComVariant& v) : value_(v) {}
    Arg(ComVariant&& v) : value_(std::move(v)) {}
    Arg(const VARIANT& v) : value_(v) {}

    // An out or in/out argument: passed as a reference to target, which
    // holds the parameter's value after the call (its old value is the in
    // value of an in/out parameter).
    friend Arg byRef(ComVariant& target);
    // A named argument (the name of the member's parameter).
    friend Arg named(std::u16string_view name, Arg value);
    // An optional argument left out in its place (the member's default).
    friend Arg missing();

    const ComVariant& value() const { return value_; }
    ComVariant* target() const { return target_; }
    const std::u16string& name() const { return name_; }

private:
    Arg() = default;
    ComVariant value_;
    ComVariant* target_ = nullptr;
    std::u16string name_;
};

Arg byRef(ComVariant& target);
Arg named(std::u16string_view name, Arg value);
Arg missing();

class Dispatch {
public:
    Dispatch() = default;
    // Keeps a new reference to the object (null is allowed; calls then
    // throw E_POINTER).
    explicit Dispatch(IDispatch* obj) : obj_(obj) {}
    explicit Dispatch(ComPtr<IDispatch> obj) : obj_(std::move(obj)) {}
    // Queries the object's IDispatch; throws DispatchError (E_NOINTERFACE)
    // when it has none.
    explicit Dispatch(IUnknown* obj);
    // The object a VARIANT holds (VT_DISPATCH or VT_UNKNOWN, also by
    // reference), e.g. a call's result; throws DispatchError
    // (DISP_E_TYPEMISMATCH) for any other value, E_POINTER for a null one.
    explicit Dispatch(const VARIANT& v);
    explicit Dispatch(const ComVariant& v) : Dispatch(*v.get()) {}

    IDispatch* get() const { return obj_.get(); }
    explicit operator bool() const { return static_cast<bool>(obj_); }

    // A property's value; index arguments for indexed properties.
    template <class... A>
    ComVariant get(std::u16string_view name, A&&... index) {
        Arg args[] = {Arg(std::forward<A>(index))..., Arg(nullptr)};
        return invoke(name, DISPATCH_PROPERTYGET, std::span<Arg>(args, sizeof...(A)));
    }
    // Sets a property: put(name, value) or put(name, index..., value).
    template <class... A>
        requires(sizeof...(A) >= 1)
    void put(std::u16string_view name, A&&... indexThenValue) {
        Arg args[] = {Arg(std::forward<A>(indexThenValue))...};
        invoke(name, DISPATCH_PROPERTYPUT, args);
    }
    // Sets an object property by reference (the putref form).
    template <class... A>
        requires(sizeof...(A) >= 1)
    void putRef(std::u16string_view name, A&&... indexThenValue) {
        Arg args[] = {Arg(std::forward<A>(indexThenValue))...};
        invoke(name, DISPATCH_PROPERTYPUTREF, args);
    }
    // Calls a method (or reads a property with arguments, as scripting
    // callers do) and gives its result (VT_EMPTY when it has none).
    template <class... A>
    ComVariant call(std::u16string_view name, A&&... args) {
        Arg list[] = {Arg(std::forward<A>(args))..., Arg(nullptr)};
        return invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::span<Arg>(list, sizeof...(A)));
    }

    // The general form. flags: DISPATCH_* kinds; for the put kinds the last
    // argument is the value. Named arguments may appear anywhere in args.
    ComVariant invoke(std::u16string_view name, WORD flags, std::span<Arg> args);
    // The member's identifier (cached per name).
    DISPID idOf(std::u16string_view name);

    // The locale passed to the object (LOCALE_USER_DEFAULT unless set).
    void setLocale(LCID lcid) { lcid_ = lcid; }

private:
    ComPtr<IDispatch> obj_;
    LCID lcid_ = LOCALE_USER_DEFAULT;
    std::vector<std::pair<std::u16string, DISPID>> ids_;
};

// Conveniences for results.
std::u16string toString(const VARIANT& v);   // VT_BSTR as is, others converted; throws DispatchError
int32_t toInt32(const VARIANT& v);           // converted; throws DispatchError
double toDouble(const VARIANT& v);           // converted; throws DispatchError
bool toBool(const VARIANT& v);               // converted; throws DispatchError
inline std::u16string toString(const ComVariant& v) { return toString(*v.get()); }
inline int32_t toInt32(const ComVariant& v) { return toInt32(*v.get()); }
inline double toDouble(const ComVariant& v) { return toDouble(*v.get()); }
inline bool toBool(const ComVariant& v) { return toBool(*v.get()); }

} // namespace plat::com
