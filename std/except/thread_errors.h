#pragma once
// Failures of timeouts (facility 0x15), resources and threads (facility 0x21).
#include "std/except/exception.h"

class ccTimeoutDefs {
public:
    CC_DECLARE_ERROR(Expired, ccException, 0x10001500);
    CC_DECLARE_ERROR(InternalExpired, Expired, 0x10001501);
    CC_DECLARE_ERROR(Cancel, Expired, 0x10001502);
};

class cc_ResourceDefs {
public:
    CC_DECLARE_ERROR_GROUP(ccException);
    CC_DECLARE_ERROR(Timeout, Errors, 0x10002100);
    CC_DECLARE_ERROR(NamedObjectExists, Errors, 0x10002102);
    CC_DECLARE_ERROR(NameConflict, Errors, 0x10002104);
    CC_DECLARE_ERROR(CreateFailed, Errors, 0x10002105);
    // A wait interrupted by a stop request of the waiting thread.
    CC_DECLARE_ERROR(BrokenLock, Errors, 0);
};

class ccThreadIDDefs {
public:
    CC_DECLARE_ERROR(CouldNotRegister, ccException, 0x10002101);
    CC_DECLARE_ERROR(CreateFailed, ccException, 0x10002103);
};

// Thread-local storage was not available (internal; not a ccException).
class cc_InternalTLSNotAvailable {};
