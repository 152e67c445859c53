#pragma once
// The values that travel with one acquisition: what the client passes to a
// completion (CompleteArgs), what it learns about the acquisition
// (ccAcquireInfo), and the module's limits and defaults for one setting code
// (cc_SettingInfo).
#include <cstdint>
#include <limits>
#include <string>

// Information about one acquisition, filled from the module's information
// object.
struct ccAcquireInfo {
    int32_t ticket = 0;        // the whole 32-bit ticket given to start
    int32_t triggerNumber = 0; // the trigger that produced the image
    int32_t status = 0;        // 0: success, else failure bits
    int32_t statusDetail = 0;  // second failure word
    std::u16string statusText; // at most 255 characters
    int64_t extraValue = 0;    // 0 when the module gives none
};

// The names the FIFO front and its implementation share.
class ccAcqFifoTypes {
public:
    // The arguments of one completion call.
    struct CompleteArgs {
        bool localCopy = true;
        double timeout = std::numeric_limits<double>::infinity(); // seconds; +inf waits without limit
        bool secondFlag = false;
        int32_t* incompleteOut = nullptr; // 1 when the module reported the acquisition not completed
        ccAcquireInfo* infoOut = nullptr;
    };
};

// The module's limits and default for one setting code.
struct cc_SettingInfo {
    int32_t code = 0;
    double minimum = 0;
    double maximum = 0;
    double defaultValue = 0;
    int32_t kind = 0; // value kind as the module reports it
};
