// The property set of FIFOs made over the simulating module: bound at
// construction, changes reaching the module as records, refused changes
// leaving the old value, the group query giving the FIFO's own members, and
// a set restored onto another FIFO. Each test is a scenario (the board list
// is read once per process).
#include <gtest/gtest.h>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/fifo/acq_fifo.h"
#include "acq/hyper/prop/acq_property_query.h"
#include "acq/vidfmt/video_format.h"
#include "std/persist/archive.h"
#include "tests/acq/support/sim_rig.h"

namespace {

using simrig::kSimFile;

std::string control(const std::string& command) { return simrig::simControl(kSimFile, command); }

ccAcqFifoPtrh makeFifo() {
    ccFrameGrabber& fg = dynamic_cast<ccFrameGrabber&>(ccBoard::board(0));
    return cfGetVideoFormat(u"Sim Mono 640x480").newAcqFifo(fg, 1);
}

void useSim() {
    const std::string dir = simrig::freshDir("modules");
    simrig::installModule(dir, kSimFile, kSimFile);
    simrig::setSearchPath(dir);
    simrig::setSimConfig("");
}

} // namespace

TEST(SimAcqProps, TheSetIsBoundAtConstructionAndPushesToTheModule) {
    SIMRIG_SCENARIO();
    useSim();
    ccAcqFifoPtrh fifo = makeFifo();
    ccAnalogAcqProps& props = fifo->props();
    EXPECT_EQ(&fifo->trigger(), static_cast<ccTriggerProp*>(&props));
    EXPECT_DOUBLE_EQ(props.exposure(), fifo->impl().exposure());

    control("log clear");
    props.setExposure(0.5);
    const std::string log = control("log get setSetting");
    EXPECT_NE(log.find("code 1000 index -1 value 0.5"), std::string::npos) << log;
    EXPECT_DOUBLE_EQ(fifo->impl().exposure(), 0.5);

    // A value the module refuses leaves the set as it was.
    const cc_SettingInfo* info = fifo->settingInfo(1000);
    ASSERT_NE(info, nullptr);
    EXPECT_THROW(props.setExposure(info->maximum * 2), ccBoard::BadParams);
    EXPECT_DOUBLE_EQ(props.exposure(), 0.5);

    // The group query gives this FIFO's members for the groups offered.
    ccAcqPropertyQuery* query = fifo->propertyQuery();
    ASSERT_NE(query, nullptr);
    if (fifo->impl().offersGroup(4)) {
        EXPECT_EQ(query->hasExposureProp(), static_cast<ccExposureProp*>(&props));
        EXPECT_EQ(query->getExposureProp(), static_cast<ccExposureProp*>(&props));
    } else {
        EXPECT_EQ(query->hasExposureProp(), nullptr);
        EXPECT_THROW(query->getExposureProp(), std::bad_cast);
    }
}

TEST(SimAcqProps, ASetRestoredOntoAnotherFifoReachesItsModule) {
    SIMRIG_SCENARIO();
    useSim();
    ccAcqFifoPtrh source = makeFifo();
    ccAcqFifoPtrh target = makeFifo();
    source->props().setExposure(0.25);
    source->props().setTimeout(3);
    source->props().setCameraTestPattern(2);
    ccMemoryOutArchive out(true);
    out.archiveObject(source->props());
    const std::vector<uint8_t> bytes = out.finish();

    control("log clear");
    ccMemoryArchive in(bytes.data(), bytes.size(), true);
    in.archiveObject(target->props());
    EXPECT_DOUBLE_EQ(target->props().exposure(), 0.25);
    EXPECT_DOUBLE_EQ(target->props().timeout(), 3);
    EXPECT_EQ(target->props().cameraTestPattern(), 2);
    EXPECT_DOUBLE_EQ(target->impl().exposure(), 0.25);
    const std::string log = control("log get setSetting");
    for (const char* rec : {"code 1000 index -1 value 0.25", "code 1003 index -1 value 3", "code 3004 index -1 value 2"})
        EXPECT_NE(log.find(rec), std::string::npos) << rec << "\n" << log;
}
