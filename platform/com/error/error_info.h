#pragma once
// Error objects and the thread's current error. A member that fails makes an
// error object (CreateErrorInfo), fills it and sets it as its thread's
// current error (SetErrorInfo); the caller takes it out (GetErrorInfo). The
// slot holds one reference and is released when the thread ends.
#include "platform/com/iface/errinfo.h"

namespace plat::com {

// A new, empty error object (answers ICreateErrorInfo and IErrorInfo).
HRESULT CreateErrorInfo(ICreateErrorInfo** out);

// Replaces the thread's current error object (null clears it). The slot
// takes its own reference; the old object is released.
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);

// Moves the current error object out (the slot becomes empty). S_FALSE and
// null when there is none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** out);

// Convenience for members: makes an error object with these fields and sets
// it as the current error. Returns hr unchanged.
HRESULT reportError(HRESULT hr, REFIID iid, const OLECHAR* source, const OLECHAR* description,
                    DWORD helpContext = 0, const OLECHAR* helpFile = nullptr);

} // namespace plat::com
