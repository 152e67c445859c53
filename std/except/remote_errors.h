/*
 * Declares the error classes of remote objects and remote calls; RuntimeError uses the stored-code
 * macro of the included header instead of CC_DECLARE_ERROR.
 */
#pragma once
// Failures of remote objects (facility 0x26) and remote calls (facility 0x34).
#include "std/except/stored_code_error.h"

class ccRemoteObjectDefs {
public:
    // Derives from ccException directly, so ccRPC::Errors handlers do not catch it, and its code
    // differs from that of ccRPCDefs::ObjectMismatch.
    CC_DECLARE_ERROR(ObjectMismatch, ccException, 0x10002600);
};

class ccRPCDefs {
public:
    CC_DECLARE_ERROR_GROUP(ccExceptionWithString);
    CC_DECLARE_ERROR(ObjectMismatch, Errors, 0x10003400);
    CC_DECLARE_ERROR(UnknownCommunicator, Errors, 0x10003402);
    CC_DECLARE_ERROR(UnsupportedFunction, Errors, 0x10003403);
    CC_DECLARE_ERROR(CouldNotStartService, Errors, 0x10003405);
    CC_DECLARE_ERROR(NestedRPC, Errors, 0x10003406);
    CC_DECLARE_STORED_CODE_ERROR(RuntimeError, Errors, 0);
};
using ccRPC = ccRPCDefs;

class ccRPCHandlerDefs {
public:
    CC_DECLARE_ERROR(DuplicateHandler, ccRPCDefs::Errors, 0x10003404);
};
