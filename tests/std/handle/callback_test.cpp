/*
 * Checks that callbacks from cfMakeCallback and cfMakeCallback1 run through their handles, outlive
 * the handle they were made in while a copy is held, and throw ccBadPointer through a null handle.
 */
#include <gtest/gtest.h>

#include "std/handle/callback.h"

TEST(Callback, RepsCallThroughHandlesAndLiveWhileHeld) {
    int calls = 0;
    ccCallbackPtrh cb = cfMakeCallback([&] { ++calls; });
    ccCallbackPtrh held = cb; // e.g. an adapter's local copy during a call
    cb = nullptr;
    (*held)();
    (*held)();
    EXPECT_EQ(calls, 2);

    int sum = 0;
    ccCallback1Ptrh<const int&> one = cfMakeCallback1<const int&>([&](const int& v) { sum += v; });
    (*one)(5);
    (*one)(7);
    EXPECT_EQ(sum, 12);

    ccCallbackPtrh none;
    EXPECT_THROW((*none)(), ccBadPointer);
}
