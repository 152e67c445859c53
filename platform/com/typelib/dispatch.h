#pragma once
// The generic late binding over an interface's table: what every IDispatch
// of the runtime (and every ITypeInfo::Invoke) runs.
#include "platform/com/typelib/type_model.h"

namespace plat::com {

// names[0] is a member name, further names are its parameters; all are
// compared without regard to ASCII case. Unknown names get DISPID_UNKNOWN
// and the result is DISP_E_UNKNOWNNAME. A parameter's DISPID is its
// position among the member's parameters.
HRESULT dispatchGetIDsOfNames(const InterfaceDesc& d, OLECHAR** names, UINT count, DISPID* ids);

// Calls the member id of the interface d through itf (a pointer of that
// interface; for a dispatch-only interface, the object's IDispatch).
//  - the member is found by DISPID and by the call's kind flags (a flag set
//    of method|get finds either); none: DISP_E_MEMBERNOTFOUND.
//  - a put takes its value as the named argument DISPID_PROPERTYPUT (else
//    DISP_E_PARAMNOTFOUND). Other named arguments name a parameter by its
//    position (the DISPIDs GetIDsOfNames gives for parameter names); one
//    that names no parameter, or one already passed, is DISP_E_PARAMNOTFOUND
//    with *argErr = its index in rgvarg.
//  - positional arguments come last first, after the named ones. More than
//    the member takes, or a required parameter left out:
//    DISP_E_BADPARAMCOUNT. A missing optional argument (or one passed as
//    VT_ERROR / DISP_E_PARAMNOTFOUND) gets its default,
//    or for a VARIANT without default VT_ERROR / DISP_E_PARAMNOTFOUND; such
//    an argument in a required place is DISP_E_PARAMNOTOPTIONAL.
//  - in arguments are converted to the parameter's type (by-reference ones
//    read through); VT_NULL passes as a null BSTR to a BSTR parameter; a failure returns the conversion's result
//    (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW) with *argErr = the argument's
//    index in rgvarg. An object that does not answer the parameter's
//    interface is DISP_E_TYPEMISMATCH the same way.
//  - out arguments must be VT_BYREF of the parameter's type or of
//    VT_VARIANT; the value they referred to is released when replaced.
//  - the result goes to *result (cleared first) when result is non-null.
//  - the thread's error object is cleared before the member runs. A failing
//    member: with excep non-null, excep->scode is the member's result, the
//    texts come from the thread's error object (taken out of the thread)
//    only when it was set for the invoked interface (d, the included
//    interface declaring the member, or a base on the way to the member's
//    own) and are empty otherwise, and DISP_E_EXCEPTION is returned;
//    without excep the member's result is returned and the error object
//    stays for the caller.
HRESULT dispatchInvoke(const InterfaceDesc& d, void* itf, DISPID id, LCID lcid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* argErr);

// The dispatch entry of a DISPID (the first one declared), or null.
const DispatchEntry* findDispatchEntry(const InterfaceDesc& d, DISPID id);

} // namespace plat::com
