#pragma once
// Results of late-bound calls as vexcom shows them: one line of text, or a
// JSON value with its type.
#include <string>

#include "platform/com/base/variant.h"
#include "tools/common/output.h"

namespace plat::com {
struct IUnknown;
}

namespace vexcom {

// The text form: text as it is (line breaks as \n), numbers, true/false,
// "(nothing)" for an empty result, "null", "(object IName)" for an object
// (the name of its dispatch interface when it gives one), "[a, b]" for a
// one-dimensional array, result codes in hex.
std::string showValue(const plat::com::VARIANT& v);

// The JSON form: numbers, strings, true/false, null for empty and null
// values, an array for a one-dimensional array, and {"object": "IName"}
// (null for a null object) for an object.
void writeValue(vextool::JsonWriter& json, const plat::com::VARIANT& v);

// A short name of the value's type ("i4", "r8", "bstr", "bool", "dispatch",
// "unknown", "empty", "null", "array of i4", ...).
std::string typeName(plat::com::VARTYPE vt);

// The name of the object's dispatch interface, from its type information;
// empty when it gives none.
std::string interfaceNameOf(plat::com::IUnknown* object);

} // namespace vexcom
