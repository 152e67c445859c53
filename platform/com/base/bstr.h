#pragma once
// BSTR: a counted UTF-16 string. The pointer addresses the first character;
// a 32-bit byte length sits just before it and a 0 unit just after the last
// character. A null BSTR is a valid, empty-looking value that still differs
// from an allocated empty one.
#include "platform/com/base/types.h"

#include <string>
#include <string_view>

namespace plat::com {

using BSTR = OLECHAR*;

// Null in, null out. Allocation failure also gives null.
BSTR SysAllocString(const OLECHAR* s);
// len characters from s (s may be null: the characters are then zero).
BSTR SysAllocStringLen(const OLECHAR* s, UINT len);
// len bytes (odd lengths allowed) from a narrow buffer, which may be null.
BSTR SysAllocStringByteLen(const char* s, UINT len);
// Freeing null is harmless.
void SysFreeString(BSTR s);
// Character count; 0 for null.
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);
// Replaces *p with a copy of s. False on allocation failure (old kept).
BOOL SysReAllocString(BSTR* p, const OLECHAR* s);
BOOL SysReAllocStringLen(BSTR* p, const OLECHAR* s, UINT len);

// Conveniences for code that holds std::u16string text.
BSTR allocBstr(std::u16string_view s);
inline std::u16string_view bstrView(BSTR s) { return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view(); }

// Number of BSTRs currently allocated in the process (diagnostics, tests).
long long liveBstrCount();

} // namespace plat::com
