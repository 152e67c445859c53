// The simulating module's failures reach the library's caller as the
// exception the module archived in its error object: class, text and system
// error number; a timeout status as ccTimeout::Expired; and, with error
// objects switched off in the module, ccUnknownFG::MissingFunctionality.
// Each test is a scenario (the board list is read once per process).
#include <gtest/gtest.h>

#include <functional>

#include "acq/board/board_classes.h"
#include "acq/board/unknown_fg.h"
#include "std/except/errors.h"
#include "tests/acq/support/sim_rig.h"

namespace {

using simrig::kSimFile;

using simrig::useRig;

ccUnknownFG& fg(int32_t i) { return dynamic_cast<ccUnknownFG&>(ccBoard::board(i)); }

// Runs the unique-id read of board 0 with one run-time fault on it.
void withFault(const std::string& words, const std::function<void()>& check) {
    simrig::simControl(kSimFile, "fault clear");
    simrig::simControl(kSimFile, "fault add board0.116.2 " + words);
    check();
    simrig::simControl(kSimFile, "fault clear");
}

TEST(SimModuleErrors, FaultsReachTheCallerAsTheArchivedException) {
    SIMRIG_SCENARIO();
    useRig("");
    ASSERT_GE(ccBoard::boardCount(), 1);
    ccUnknownFG& board = fg(0);

    withFault("exception=\"ccBoard::BadParams\" text=\"camera port 7 does not exist\"", [&] {
        try {
            board.uniqueId();
            ADD_FAILURE() << "no exception";
        } catch (const ccBoardDefs::BadParams& e) {
            EXPECT_EQ(e.text(), u"camera port 7 does not exist");
            EXPECT_EQ(e.lastError(), 0);
        }
    });
    withFault("exception=\"ccBoard::HardwareInUse\" text=\"in use by another process\" lasterror=16", [&] {
        try {
            board.uniqueId();
            ADD_FAILURE() << "no exception";
        } catch (const ccBoardDefs::HardwareInUse& e) {
            EXPECT_EQ(e.text(), u"in use by another process");
            EXPECT_EQ(e.lastError(), 16);
        }
    });
    // Classes without a payload and one with a message text.
    withFault("exception=\"ccAcqFifo::StartNotAllowed\"",
              [&] { EXPECT_THROW(board.uniqueId(), ccAcqFifoDefs::StartNotAllowed); });
    withFault("exception=\"ccAcqImage::NotSupported\" text=\"Invalid Image Width\"", [&] {
        try {
            board.uniqueId();
            ADD_FAILURE() << "no exception";
        } catch (const ccAcqImageDefs::NotSupported& e) {
            EXPECT_EQ(e.text(), u"Invalid Image Width");
        }
    });
    // Non-ASCII text survives the archive.
    withFault("exception=\"ccBoard::NotSupported\" text=\"gr\\xC3\\xB6\\xC3\\x9Fe\"", [&] {
        try {
            board.uniqueId();
            ADD_FAILURE() << "no exception";
        } catch (const ccBoardDefs::NotSupported& e) {
            EXPECT_EQ(e.text(), u"gr\u00F6\u00DFe");
        }
    });
}

TEST(SimModuleErrors, CompletionTimeoutStatusReadsAsExpired) {
    SIMRIG_SCENARIO();
    useRig("");
    ccUnknownFG& board = fg(0);
    // The timeout status without a class: the module archives ccTimeout::Expired.
    withFault("status=0x80000061", [&] { EXPECT_THROW(board.uniqueId(), ccTimeoutDefs::Expired); });
    withFault("status=0x80000061 exception=\"ccTimeout::Expired\"",
              [&] { EXPECT_THROW(board.uniqueId(), ccTimeoutDefs::Expired); });
    // After a failure the next call succeeds again.
    EXPECT_EQ(board.uniqueId(), u"sim-board-0");
}

TEST(SimModuleErrors, WithoutErrorObjectsFailuresAreMissingFunctionality) {
    SIMRIG_SCENARIO();
    useRig("[module]\nerror_objects = 0\n");
    ccUnknownFG& board = fg(0);
    withFault("exception=\"ccBoard::BadParams\" text=\"no object\"",
              [&] { EXPECT_THROW(board.uniqueId(), ccUnknownFGDefs::MissingFunctionality); });
}

} // namespace
