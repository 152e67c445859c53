// The automation interfaces of the core library: every declaration builds
// its table with the expected kind and base; the fixed dispatch identifiers
// sit on the members they belong to; members sit in the vtable slots
// clients were built against; no dispatch surface gives two different
// members one identifier; the setting interfaces' mask bits; and late-bound
// calls reach the members in the shapes scripting clients use (indexed array
// properties, in/out values, optional arguments, results).
#include <gtest/gtest.h>

#include "platform/com/base/safearray.h"
#include "platform/com/obj/holders.h"
#include "platform/com/typelib/dispatch.h"
#include "platform/text/utf.h"
#include "vexcore/archive.h"
#include "vexcore/board.h"
#include "vexcore/collections.h"
#include "vexcore/coordspace.h"
#include "vexcore/fifo.h"
#include "vexcore/ids.h"
#include "vexcore/image.h"
#include "vexcore/ioline.h"
#include "vexcore/services.h"
#include "vexcore/settings.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vexcore {
namespace {

using Desc = const InterfaceDesc& (*)();

// Names in the descriptors are UTF-16, so they are converted here before they go into assertion
// messages and SCOPED_TRACE, which print narrow strings.
std::string utf8(std::u16string_view s) {
    return plat::utf16ToUtf8(s);
}

// ---- every declaration -----------------------------------------------------------------

struct Declared {
    // Accessor that returns the interface's descriptor; calling it is what builds the table that
    // the test then inspects.
    Desc desc;
    InterfaceKind kind;
    Desc base; // null: directly over IDispatch / IUnknown (or no base at all)
    // Whether the declaration must have at least one member; only the two apartment-neutral rows
    // expect an empty table.
    bool members;
};

// One row per declaration the core library makes. A new interface is covered by the test below
// only once it has a row here, and the test checks the row against what the accessor builds.
const Declared allInterfaces[] = {
    // object.h, acqfifo.h, collections.h, board.h, services.h
    {&IVexObject::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexChangeEventConfiguration::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexComInternal::typeDesc, InterfaceKind::Custom, nullptr, true},
    {&IVexChangeEvent::typeDesc, InterfaceKind::Source, nullptr, true},
    {&IVexApartmentNeutral::typeDesc, InterfaceKind::Custom, nullptr, false},
    {&IVexApartmentNeutralAlt::typeDesc, InterfaceKind::Custom, nullptr, false},
    {&IVexAcqFifo::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexStringCollection::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexInputLines::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexOutputLines::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexLineCollectionAdd::typeDesc, InterfaceKind::Custom, nullptr, true},
    {&IVexLinkDevice::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexLinkCamera::typeDesc, InterfaceKind::Dual, &IVexLinkDevice::typeDesc, true},
    {&IVexLinkCameras::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexLinkChannels::typeDesc, InterfaceKind::Dual, &IVexLinkDevice::typeDesc, true},
    {&IVexDiscreteIO::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexFrameGrabber::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexFrameGrabbers::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexFrameGrabberModule::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexMessageDictionary::typeDesc, InterfaceKind::Dual, nullptr, true},
    // fifo.h
    {&IVexAcqSettingInfo::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqFifoInternal::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqFifoEvents::typeDesc, InterfaceKind::Source, nullptr, true},
    {&IVexAcqMovePartEvent::typeDesc, InterfaceKind::Source, nullptr, true},
    {&IVexAcqCompleteEvent::typeDesc, InterfaceKind::Source, nullptr, true},
    {&IVexAcqOverrunEvent::typeDesc, InterfaceKind::Source, nullptr, true},
    // settings.h
    {&IVexAcqBrightness::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqContrast::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqBrightnessMultiChannel::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqContrastMultiChannel::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqSync::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqLight::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqTrigger::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqHorizontalAdjustment::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqChargeTransferInterval::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqExposure::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqLookupTable::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqStrobe::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqStrobePulseDuration::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqSettlingTime::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqDigitalCameraGain::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqMasterClockFrequency::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqROI::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqSimultaneous::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqOffsetClamp::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqSample::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqReadoutDirection::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqTriggerFilter::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqStrobeDelay::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqCameraCalibration::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqLineScan::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcq1394DCAM::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexAcqCustomProperties::typeDesc, InterfaceKind::Dual, nullptr, true},
    // archive.h
    {&IVexArchive::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexPersistArchive::typeDesc, InterfaceKind::Custom, nullptr, true},
    // ioline.h
    {&IVexIOLine::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexInputLine::typeDesc, InterfaceKind::Dual, &IVexIOLine::typeDesc, true},
    {&IVexOutputLine::typeDesc, InterfaceKind::Dual, &IVexIOLine::typeDesc, true},
    {&IVexInputLineInternal::typeDesc, InterfaceKind::Custom, nullptr, true},
    {&IVexInputLineEvents::typeDesc, InterfaceKind::Source, nullptr, true},
    // image.h, coordspace.h
    {&IVexDisposable::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexPixelMemory::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexPixelMemoryInit::typeDesc, InterfaceKind::Custom, nullptr, true},
    {&IVexImage::typeDesc, InterfaceKind::Dual, nullptr, true},
    {&IVexImage16::typeDesc, InterfaceKind::Dual, &IVexImage::typeDesc, true},
    {&IVexImagePlanar::typeDesc, InterfaceKind::Dual, &IVexImage::typeDesc, true},
    {&IVexCoordSpaceTree::typeDesc, InterfaceKind::Dual, nullptr, true},
};

// Each row's accessor runs once. Name and IID are also checked for uniqueness across the whole
// table, so a copied declaration that keeps its source's IID is caught even when its name differs.
TEST(CoreInterfaces, EveryDeclarationBuildsItsTableWithItsKindAndBase) {
    std::set<std::u16string> names;
    std::map<std::string, std::u16string> iids;
    for (const Declared& d : allInterfaces) {
        const InterfaceDesc* desc = nullptr;
        // If building throws, ASSERT leaves the test before desc, still null, is dereferenced on
        // the next line.
        ASSERT_NO_THROW(desc = &d.desc());
        SCOPED_TRACE(utf8(desc->name));
        EXPECT_EQ(desc->kind, d.kind);
        // Pointers are compared, not names, so a declaration's base must be the very descriptor
        // that the base's own accessor returns.
        EXPECT_EQ(desc->base, d.base ? &d.base() : nullptr);
        EXPECT_EQ(!desc->members.empty(), d.members);
        // insert reports false when the name is already in the set, i.e. a second row or
        // declaration used it.
        EXPECT_TRUE(names.insert(desc->name).second) << "declared twice";
        // IIDs are keyed by their text form; emplace keeps the first holder, so the failure
        // message names the interface that claimed the identifier earlier.
        auto [at, fresh] = iids.emplace(plat::com::guidToUtf8(desc->iid), desc->name);
        EXPECT_TRUE(fresh) << "shares its identifier with " << utf8(at->second);
        for (const MemberDesc& m : desc->members) {
            // Each member must point back at the descriptor that holds it; fullName below relies
            // on owner to label clashes.
            EXPECT_EQ(m.owner, desc);
            // Every member but those of outgoing interfaces can be called.
            EXPECT_EQ(m.invoke != nullptr, d.kind != InterfaceKind::Source) << utf8(m.name);
        }
    }
}

// ---- fixed dispatch identifiers ------------------------------------------------------------

struct Fixed {
    // Accessor of the interface that must hold the member.
    Desc desc;
    // Compared with MemberDesc::name by exact, case-sensitive equality.
    const char16_t* member;
    DISPID id;
};

// The numbers clients have always used. For a setting property the number is
// also the DISPID of the change its setter fires.
const Fixed fixedIds[] = {
    {&IVexAcqSettingInfo::typeDesc, u"IsPresent", 0x60020000},
    {&IVexAcqSettingInfo::typeDesc, u"DefaultValue", 0x60020001},
    {&IVexAcqSettingInfo::typeDesc, u"MinValue", 0x60020002},
    {&IVexAcqSettingInfo::typeDesc, u"MaxValue", 0x60020003},
    {&IVexAcqFifoInternal::typeDesc, u"AddDotNetMovePartSink", 0x1001108},
    {&IVexAcqFifoInternal::typeDesc, u"AddDotNetCompleteSink", 0x1001109},
    {&IVexAcqFifoInternal::typeDesc, u"AddDotNetOverrunSink", 0x100110A},
    {&IVexAcqFifoInternal::typeDesc, u"RemoveDotNetMovePartSink", 0x100110B},
    {&IVexAcqFifoInternal::typeDesc, u"RemoveDotNetCompleteSink", 0x100110C},
    {&IVexAcqFifoInternal::typeDesc, u"RemoveDotNetOverrunSink", 0x100110D},
    {&IVexAcqFifoEvents::typeDesc, u"Change", 0x1D20},
    {&IVexAcqFifoEvents::typeDesc, u"Flushed", 0x1D21},
    {&IVexAcqMovePartEvent::typeDesc, u"MovePart", 1},
    {&IVexAcqCompleteEvent::typeDesc, u"Complete", 1},
    {&IVexAcqOverrunEvent::typeDesc, u"Overrun", 1},
    {&IVexAcqBrightness::typeDesc, u"Brightness", 0x1001820},
    {&IVexAcqContrast::typeDesc, u"Contrast", 0x1001830},
    {&IVexAcqBrightnessMultiChannel::typeDesc, u"BrightnessMultiChannel", 0x1001930},
    {&IVexAcqContrastMultiChannel::typeDesc, u"ContrastMultiChannel", 0x1001940},
    {&IVexAcqSync::typeDesc, u"SyncModel", 0x1001860},
    {&IVexAcqLight::typeDesc, u"LightPower", 0x1001810},
    {&IVexAcqLight::typeDesc, u"LightEnabled", 0x1001811},
    {&IVexAcqLight::typeDesc, u"LightBrightFieldPowerRatio", 0x1001812},
    {&IVexAcqLight::typeDesc, u"LightDelay", 0x1001813},
    {&IVexAcqLight::typeDesc, u"AuxLightEnabled", 0x1001814},
    {&IVexAcqLight::typeDesc, u"AuxLightPort", 0x1001815},
    {&IVexAcqLight::typeDesc, u"AuxLightPower", 0x1001816},
    {&IVexAcqLight::typeDesc, u"AuxLightBrightFieldPowerRatio", 0x1001817},
    {&IVexAcqTrigger::typeDesc, u"TriggerModel", 0x10018B0},
    {&IVexAcqTrigger::typeDesc, u"TriggerEnabled", 0x10018B1},
    {&IVexAcqTrigger::typeDesc, u"TriggerLowToHigh", 0x10018B2},
    {&IVexAcqHorizontalAdjustment::typeDesc, u"HorizontalAdjustment", 0x1001850},
    {&IVexAcqChargeTransferInterval::typeDesc, u"ChargeTransferInterval", 0x1001870},
    {&IVexAcqSettlingTime::typeDesc, u"SettlingTime", 0x10018C0},
    {&IVexAcqDigitalCameraGain::typeDesc, u"DigitalHighGainSelected", 0x10018F0},
    {&IVexAcqMasterClockFrequency::typeDesc, u"MasterClockFrequency", 0x10018F8},
    {&IVexAcqOffsetClamp::typeDesc, u"OffsetClampMode", 0x10010E6},
    {&IVexAcqStrobeDelay::typeDesc, u"StrobeDelay", 0x10010F2},
    {&IVexAcqStrobePulseDuration::typeDesc, u"StrobePulseDuration", 0x10018A1},
    {&IVexAcq1394DCAM::typeDesc, u"CameraBandwidth", 0x1001950},
    {&IVexAcqCustomProperties::typeDesc, u"CustomPropsAsString", 0x1001111},
    {&IVexAcqExposure::typeDesc, u"Exposure", 0x1001890},
    {&IVexAcqLookupTable::typeDesc, u"LookupTable", 0x1001880},
    {&IVexAcqStrobe::typeDesc, u"StrobeEnabled", 0x10018A0},
    {&IVexAcqStrobe::typeDesc, u"StrobePulsePolarityHigh", 0x10018A2},
    {&IVexAcqROI::typeDesc, u"SetROIXYWidthHeight", 0x1001910},
    {&IVexAcqSimultaneous::typeDesc, u"Slaves", 0x1001921},
    {&IVexAcqSample::typeDesc, u"SampleX", 0x10010E8},
    {&IVexAcqSample::typeDesc, u"SampleY", 0x10010E9},
    {&IVexAcqReadoutDirection::typeDesc, u"HorizontalReadoutReversed", 0x10010EB},
    {&IVexAcqReadoutDirection::typeDesc, u"VerticalReadoutReversed", 0x10010EC},
    {&IVexAcqTriggerFilter::typeDesc, u"MinTriggerWidth", 0x10010EE},
    {&IVexAcqTriggerFilter::typeDesc, u"MinTriggerPeriod", 0x10010EF},
    {&IVexAcqTriggerFilter::typeDesc, u"TriggerDelay", 0x10010F0},
    {&IVexAcqTriggerFilter::typeDesc, u"IgnoreMissedTrigger", 0x1001113},
    {&IVexAcqCameraCalibration::typeDesc, u"OutlierPixelCorrectionEnabled", 0x10010F3},
    {&IVexAcqCameraCalibration::typeDesc, u"RowColumnCalibrationEnabled", 0x10010F4},
    {&IVexAcqLineScan::typeDesc, u"TestEncoderEnabled", 0x1001840},
    {&IVexAcqLineScan::typeDesc, u"TestEncoderDirectionPositive", 0x1001841},
    {&IVexAcqLineScan::typeDesc, u"SetStepsPerLine", 0x1001842},
    {&IVexAcqLineScan::typeDesc, u"EncoderPort", 0x1001843},
    {&IVexAcqLineScan::typeDesc, u"AcquireDirectionPositive", 0x1001845},
    {&IVexAcqLineScan::typeDesc, u"ResetCounterOnHardwareTrigger", 0x1001847},
    {&IVexAcqLineScan::typeDesc, u"TriggerFromEncoder", 0x1001848},
    {&IVexAcqLineScan::typeDesc, u"EncoderOffset", 0x1001849},
    {&IVexAcqLineScan::typeDesc, u"UseSingleChannel", 0x100184A},
    {&IVexAcqLineScan::typeDesc, u"StartAcqOnEncoderCount", 0x1001038},
    {&IVexAcqLineScan::typeDesc, u"IgnoreBackwardsMotionBetweenAcquires", 0x100103A},
    {&IVexAcqLineScan::typeDesc, u"EncoderResolution", 0x100103B},
    {&IVexAcqLineScan::typeDesc, u"IgnoreTooFastEncoder", 0x1001112},
    {&IVexPersistArchive::typeDesc, u"HasChanged", 0x100B011},
    {&IVexIOLine::typeDesc, u"Enabled", 0x1001009},
    {&IVexInputLine::typeDesc, u"TriggerMode", 0x100100A},
    {&IVexInputLine::typeDesc, u"DebounceDuration", 0x1001012},
    {&IVexOutputLine::typeDesc, u"Value", 0x1001014},
    {&IVexOutputLine::typeDesc, u"PulseMode", 0x1001015},
    {&IVexOutputLine::typeDesc, u"PulseDuration", 0x1001016},
    {&IVexInputLineEvents::typeDesc, u"RisingEdge", 1},
    {&IVexInputLineEvents::typeDesc, u"FallingEdge", 2},
};

// For each row, every member with that name must carry the listed id, whatever its kind. For
// example, Brightness's get and put must both be 0x1001820.
TEST(CoreInterfaces, FixedDispatchIdentifiersSitOnTheirMembersInEveryForm) {
    for (const Fixed& f : fixedIds) {
        const InterfaceDesc& d = f.desc();
        SCOPED_TRACE(utf8(d.name) + "." + utf8(f.member));
        int forms = 0; // get and put of a property both carry the number
        for (const MemberDesc& m : d.members) {
            // Only an exact name match counts; a member with another spelling or case is skipped,
            // and then the check at the end fails.
            if (m.name != f.member) continue;
            ++forms;
            EXPECT_EQ(m.id, f.id) << "kind " << m.kind;
        }
        // Without this, a renamed member would match nothing and the row would pass silently.
        EXPECT_GT(forms, 0) << "no such member";
    }
}

// ---- vtable slots --------------------------------------------------------------------------

// The vtable slot of a declared member: after IUnknown's 3 (custom) or
// IDispatch's 7 (dual) slots and every member of the bases.
int slotOf(const InterfaceDesc& d, const MemberDesc& m) {
    // Only Custom starts after IUnknown's three slots; Dual, and any other kind, starts after
    // IDispatch's seven.
    int first = d.kind == InterfaceKind::Custom ? 3 : 7;
    // Walks the whole base chain, and each base adds its own member count. So a derived
    // interface's first member follows every member of every ancestor, whatever those ancestors'
    // own kinds.
    for (const InterfaceDesc* b = d.base; b; b = b->base)
        first += static_cast<int>(b->members.size());
    // Pointer difference gives m's index, so m must be an element of d.members itself, not of a
    // base or a copy. Worked: IVexPersistArchive is Custom with no base, so Persist at index 0
    // lands in slot 3 and HasChanged's put at index 4 in slot 7.
    return first + static_cast<int>(&m - d.members.data());
}

// One expected slot for a member of one interface.
struct Slot {
    Desc desc;
    // Absolute slot number, counting IUnknown's and IDispatch's slots.
    int slot;
    const char16_t* member;
    // Needed because a property's get and put share a name but each takes its own slot, so the
    // name alone does not identify one entry.
    INVOKEKIND kind;
};

// Expected positions for a sample of members. Some puts sit before their gets: IVexInputLine's
// TriggerMode put is slot 12 and its get slot 13, and IVexOutputLine's Value put is 11 and get 12.
// So reordering entries in a declaration moves slots that clients depend on.
const Slot slots[] = {
    {&IVexAcqBrightnessMultiChannel::typeDesc, 9, u"NumBrightnessChannels", INVOKE_PROPERTYGET},
    {&IVexAcqLight::typeDesc, 15, u"AuxLightEnabled", INVOKE_PROPERTYGET},
    {&IVexAcqLight::typeDesc, 22, u"AuxLightBrightFieldPowerRatio", INVOKE_PROPERTYPUT},
    {&IVexAcqTrigger::typeDesc, 12, u"TriggerLowToHigh", INVOKE_PROPERTYPUT},
    {&IVexAcqExposure::typeDesc, 9, u"MinExposure", INVOKE_PROPERTYGET},
    {&IVexAcqLookupTable::typeDesc, 7, u"NumLookupTables", INVOKE_PROPERTYGET},
    {&IVexAcqLookupTable::typeDesc, 9, u"LookupTable", INVOKE_PROPERTYPUT},
    {&IVexAcqStrobe::typeDesc, 9, u"StrobeEnabledSupported", INVOKE_PROPERTYGET},
    {&IVexAcqStrobe::typeDesc, 11, u"StrobePulsePolarityHigh", INVOKE_PROPERTYPUT},
    {&IVexAcqROI::typeDesc, 8, u"SetROIXYWidthHeight", INVOKE_FUNC},
    {&IVexAcqROI::typeDesc, 11, u"IsROIModeSupported", INVOKE_FUNC},
    {&IVexAcqSimultaneous::typeDesc, 9, u"Slaves", INVOKE_PROPERTYGET},
    {&IVexAcqSample::typeDesc, 13, u"SampleValuesLocked", INVOKE_PROPERTYGET},
    {&IVexAcqTriggerFilter::typeDesc, 14, u"IgnoreMissedTrigger", INVOKE_PROPERTYPUT},
    {&IVexAcqLineScan::typeDesc, 13, u"CurrentEncoderCount", INVOKE_PROPERTYGET},
    {&IVexAcqLineScan::typeDesc, 18, u"NumEncoderPorts", INVOKE_PROPERTYGET},
    {&IVexAcqLineScan::typeDesc, 21, u"GetStepsPerLine", INVOKE_FUNC},
    {&IVexAcqLineScan::typeDesc, 23, u"ResetCounter", INVOKE_FUNC},
    {&IVexAcqLineScan::typeDesc, 24, u"EncoderOffset", INVOKE_PROPERTYGET},
    {&IVexAcqLineScan::typeDesc, 35, u"IgnoreTooFastEncoder", INVOKE_PROPERTYPUT},
    {&IVexPersistArchive::typeDesc, 3, u"Persist", INVOKE_FUNC},
    {&IVexPersistArchive::typeDesc, 4, u"SuspendChangeDelivery", INVOKE_FUNC},
    {&IVexPersistArchive::typeDesc, 5, u"PostLoad", INVOKE_FUNC},
    {&IVexPersistArchive::typeDesc, 6, u"HasChanged", INVOKE_PROPERTYGET},
    {&IVexPersistArchive::typeDesc, 7, u"HasChanged", INVOKE_PROPERTYPUT},
    {&IVexIOLine::typeDesc, 10, u"LineNumber", INVOKE_PROPERTYGET},
    {&IVexInputLine::typeDesc, 11, u"Value", INVOKE_PROPERTYGET},
    {&IVexInputLine::typeDesc, 12, u"TriggerMode", INVOKE_PROPERTYPUT},
    {&IVexInputLine::typeDesc, 13, u"TriggerMode", INVOKE_PROPERTYGET},
    {&IVexInputLine::typeDesc, 15, u"DebounceDuration", INVOKE_PROPERTYPUT},
    {&IVexInputLine::typeDesc, 18, u"AddDotNetSink", INVOKE_FUNC},
    {&IVexInputLineInternal::typeDesc, 3, u"AddDotNetSink", INVOKE_FUNC},
    {&IVexOutputLine::typeDesc, 11, u"Value", INVOKE_PROPERTYPUT},
    {&IVexOutputLine::typeDesc, 12, u"Value", INVOKE_PROPERTYGET},
    {&IVexOutputLine::typeDesc, 15, u"PulseModeSupported", INVOKE_PROPERTYGET},
    {&IVexOutputLine::typeDesc, 17, u"PulseDuration", INVOKE_PROPERTYGET},
};

// Finds the member by name and kind, then recomputes its slot from the descriptor with slotOf.
TEST(CoreInterfaces, MembersSitInTheirVtableSlots) {
    for (const Slot& s : slots) {
        const InterfaceDesc& d = s.desc();
        SCOPED_TRACE(utf8(d.name) + "." + utf8(s.member) + " slot " + std::to_string(s.slot));
        const MemberDesc* found = nullptr;
        for (const MemberDesc& m : d.members)
            if (m.name == s.member && m.kind == s.kind) found = &m;
        // ASSERT ends the test here, so slotOf is never called with a null member.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(slotOf(d, *found), s.slot);
    }
}

// ---- dispatch surfaces ----------------------------------------------------------------------

std::string fullName(const MemberDesc& m) {
    // Produces labels such as "IVexStringCollection.Count", the form the expected clash messages
    // below spell out.
    return utf8(m.owner->name) + "." + utf8(m.name);
}

// Formats with "0x%X", uppercase and unpadded, so 1 becomes "0x1", matching the expected strings
// in the clash test.
std::string hex(DISPID id) {
    // Sixteen bytes hold "0x", up to eight hex digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
    return text;
}

// What a late-bound caller of one surface could not tell apart: two
// different members (by name) under one DISPID, and one name (compared as
// name lookup compares) under two DISPIDs.
std::vector<std::string> clashes(const std::vector<Desc>& surface) {
    // The first member seen for each DISPID and for each lowercased name is kept, and every later
    // member is compared against that first one only.
    std::map<DISPID, const MemberDesc*> byId;
    std::map<std::u16string, const MemberDesc*> byName;
    std::vector<std::string> found;
    for (Desc desc : surface)
        for (const DispatchEntry& e : desc().dispatchMembers) {
            const MemberDesc& m = *e.member;
            auto [id, newId] = byId.emplace(m.id, &m);
            // The same name under the same id is allowed, which lets a property's get and put, or
            // one member reached through two listed interfaces, pass.
            if (!newId && id->second->name != m.name)
                found.push_back(fullName(*id->second) + " and " + fullName(m) + " share " +
                                hex(m.id));
            // Lowercasing means that names differing only in case count as one name, such as Count
            // and count.
            auto [name, newName] = byName.emplace(plat::asciiLower(m.name), &m);
            if (!newName && name->second->id != m.id)
                found.push_back(fullName(*name->second) + " and " + fullName(m) +
                                " differ in number");
        }
    // Messages come in surface order, then member order; the clash test below compares the exact
    // sequence.
    return found;
}

// Each surface lists the interfaces one object answers through late binding, and clashes must find
// nothing on any of them.
TEST(CoreInterfaces, NoDispatchSurfaceGivesTwoMembersOneIdentifier) {
    std::vector<Desc> fifo;
    // The FIFO lookup list already carries the FIFO's own interface, the two common ones and every
    // setting interface, so with() is not applied to it.
    for (const FifoInterface& i : fifoInterfaceList)
        fifo.push_back(i.typeDesc);
    // The FIFO's own dispatch form adds the internal and persistence members.
    fifo.push_back(&IVexAcqFifoInternal::typeDesc);
    // IVexPersistArchive appears on both the FIFO and the coordinate space tree surfaces, so its
    // numbers are checked against both sets of neighbours.
    fifo.push_back(&IVexPersistArchive::typeDesc);

    // Interfaces every non-FIFO surface below also answers; with() appends them after the
    // surface's own.
    const std::vector<Desc> common = {&IVexObject::typeDesc,
                                      &IVexChangeEventConfiguration::typeDesc};
    // Takes its list by value and returns it extended, leaving common unchanged for the next
    // surface.
    auto with = [&](std::vector<Desc> own) {
        own.insert(own.end(), common.begin(), common.end());
        return own;
    };
    struct Surface {
        const char* name;
        std::vector<Desc> interfaces;
    } surfaces[] = {
        {"FIFO", fifo},
        {"input line", with({&IVexInputLine::typeDesc, &IVexInputLineInternal::typeDesc})},
        {"output line", with({&IVexOutputLine::typeDesc})},
        {"16-bit image", with({&IVexImage16::typeDesc})},
        {"planar image", with({&IVexImagePlanar::typeDesc})},
        {"pixel memory", with({&IVexPixelMemory::typeDesc, &IVexDisposable::typeDesc})},
        {"archive", with({&IVexArchive::typeDesc})},
        {"coordinate space tree",
         with({&IVexCoordSpaceTree::typeDesc, &IVexPersistArchive::typeDesc})},
    };
    // Comparing against an empty vector makes a failure print every clash message found.
    for (const Surface& s : surfaces) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(clashes(s.interfaces), std::vector<std::string>{});
    }
}

TEST(CoreInterfaces, ClashesAreFoundWhereALateBoundCallerCouldNotTellMembersApart) {
    // The check above is only worth something if it sees real clashes: the
    // acquisition events all use 1, and so does the rising edge; Count is
    // one number on a collection and another on a coordinate space tree.
    std::vector<std::string> found =
        clashes({&IVexAcqMovePartEvent::typeDesc, &IVexAcqCompleteEvent::typeDesc,
                 &IVexInputLineEvents::typeDesc, &IVexStringCollection::typeDesc,
                 &IVexCoordSpaceTree::typeDesc});
    // Each later holder is reported against the first holder of the number, so RisingEdge is
    // paired with MovePart, not with Complete. FallingEdge uses 2 and clashes with nothing, and
    // Count is reported once because the collection's Count was seen first.
    EXPECT_EQ(found,
              (std::vector<std::string>{
                  "IVexAcqMovePartEvent.MovePart and IVexAcqCompleteEvent.Complete share 0x1",
                  "IVexAcqMovePartEvent.MovePart and IVexInputLineEvents.RisingEdge share 0x1",
                  "IVexStringCollection.Count and IVexCoordSpaceTree.Count differ in number",
              }));
}

// ---- the interface mask -------------------------------------------------------------------------

TEST(CoreInterfaces, SettingTableMatchesTheDeclarationsAndTheirBits) {
    // Collects names so that a setting interface listed twice is caught and the total can be
    // counted.
    std::set<std::u16string> names;
    // Each row carries a name, a pointer to an IID, a descriptor accessor and a mask bit; all four
    // must agree with the declaration.
    for (const FifoInterface& s : settingInterfaces) {
        const InterfaceDesc& d = s.typeDesc();
        SCOPED_TRACE(utf8(d.name));
        EXPECT_EQ(d.name, s.name);
        EXPECT_EQ(d.iid, *s.iid);
        EXPECT_EQ(d.kind, InterfaceKind::Dual);
        // The lookup by IID must give the same bit the row stores, so the two ways of finding a
        // bit cannot drift apart.
        EXPECT_EQ(settingMaskBitOf(*s.iid), s.maskBit);
        // Tracks distinct names; a repeated name fails here.
        EXPECT_TRUE(names.insert(d.name).second);
    }
    // Every interface of settings.h but the setting information has a bit.
    EXPECT_EQ(names.size(), 27u);

    // Expected bit for one IID; zero marks an interface that has no bit.
    struct Bit {
        const IID& iid;
        uint32_t bit;
    } bits[] = {
        {IVexAcqBrightness::iid, 0x1},
        {IVexAcqContrast::iid, 0x2},
        {IVexAcqSync::iid, 0x8},
        {IVexAcqLight::iid, 0x10},
        {IVexAcqSettlingTime::iid, 0x2000},
        {IVexAcqROI::iid, 0x8000},
        {IVexAcqSimultaneous::iid, 0x10000},
        {IVexAcqLineScan::iid, 0x800000},
        {IVexAcqMasterClockFrequency::iid, 0x1000000},
        {IVexAcqStrobePulseDuration::iid, 0x2000000},
        {IVexAcqBrightnessMultiChannel::iid, 0x4000000},
        {IVexAcqContrastMultiChannel::iid, 0x8000000},
        {IVexAcq1394DCAM::iid, 0x10000000},
        {IVexAcqCustomProperties::iid, 0x20000000},
        // Answered whatever the mask.
        {IVexAcqSettingInfo::iid, 0},
        {IVexAcqFifo::iid, 0},
        {IVexObject::iid, 0},
    };
    // Each IID is looked up independently; a failure prints its text form, since IIDs have no
    // readable name of their own.
    for (const Bit& b : bits)
        EXPECT_EQ(settingMaskBitOf(b.iid), b.bit) << plat::com::guidToUtf8(b.iid);
    // The compile-time form for an interface type must agree with the runtime lookup;
    // TriggerFilter is checked here because it is absent from the IID list above.
    EXPECT_EQ(settingMaskBit<IVexAcqTriggerFilter>, 0x100000u);
    // 0x3FFFFFFF covers bits 0x1 to 0x20000000; removing 0x4, 0x800 and 0x1000 (0x1804 in all)
    // leaves 0x3FFFE7FB. That is 27 bits, the same count as the setting interfaces counted above.
    EXPECT_EQ(settingMaskBit<IVexAcqSettingInfo>, 0u);
    // Bits 0x4, 0x800 and 0x1000 belong to no interface.
    EXPECT_EQ(allSettingBits, 0x3FFFE7FBu);
}

// Checks the fixed head and tail of the FIFO lookup list, that no name repeats, and that each
// setting interface appears with the same bit as in the setting table.
TEST(CoreInterfaces, FifoLookupListHoldsItsOwnCommonAndEverySettingInterfaceOnce) {
    // Keeps list order, which the position checks below depend on.
    std::vector<std::u16string> order;
    // A map collapses repeated names, so its size falls below the list's length when any interface
    // is listed twice.
    std::map<std::u16string, uint32_t> bitByName;
    for (const FifoInterface& i : fifoInterfaceList) {
        order.push_back(i.name);
        bitByName[i.name] = i.maskBit;
        EXPECT_EQ(i.typeDesc().name, i.name);
    }
    // Guards the fixed-index reads of order[0] through order[2] and order[size - 2].
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], u"IVexAcqFifo");
    EXPECT_EQ(order[1], u"IVexObject");
    EXPECT_EQ(order[2], u"IVexChangeEventConfiguration");
    EXPECT_EQ(order.back(), u"IVexAcqCustomProperties");
    EXPECT_EQ(order[order.size() - 2], u"IVexAcqSettingInfo");
    // Compares distinct names with rows; any shortfall means a repeat.
    EXPECT_EQ(bitByName.size(), order.size()) << "an interface listed twice";
    // Every setting interface must be present in the lookup list, with its own bit.
    for (const FifoInterface& s : settingInterfaces) {
        ASSERT_TRUE(bitByName.count(s.name)) << utf8(s.name);
        EXPECT_EQ(bitByName[s.name], s.maskBit);
    }
    // With the 27 setting interfaces counted in the previous test, the list must hold exactly 31
    // rows.
    EXPECT_EQ(order.size(),
              std::size(settingInterfaces) + 4); // own, two common, setting information
}

// ---- late-bound calls --------------------------------------------------------------------------

// An implementation of I whose every member answers E_NOTIMPL; a test
// overrides the members it calls. It is not a counted object: calls go
// straight through the interface's table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define VEXTEST_NOT_IMPLEMENTED(kind, name, id, doc, params, ...)                                  \
    HRESULT VEXCOM_CXXNAME(kind, name)                                                             \
    params override {                                                                              \
        return E_NOTIMPL;                                                                          \
    }
// AddRef and Release always answer 1 and free nothing, so stubs live on the stack. The IDispatch
// methods answer E_NOTIMPL: late-bound calls in these tests go through dispatchInvoke and the
// descriptor, not through the stub's own Invoke.
template <class I> class Unimplemented : public I {
public:
    // Refuses every interface and clears the out pointer, so a caller never receives a stale
    // pointer.
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};
// The member-list macro stamps an E_NOTIMPL override for each member of the interface. The test
// structs below then override only the members they call.
class LookupTableStub : public Unimplemented<IVexAcqLookupTable> {
public:
    IVEXACQLOOKUPTABLE_MEMBERS(VEXTEST_NOT_IMPLEMENTED)
};
class ArchiveStub : public Unimplemented<IVexArchive> {
public:
    IVEXARCHIVE_MEMBERS(VEXTEST_NOT_IMPLEMENTED)
};
class ImageStub : public Unimplemented<IVexImage> {
public:
    IVEXIMAGE_MEMBERS(VEXTEST_NOT_IMPLEMENTED)
};
class SettingInfoStub : public Unimplemented<IVexAcqSettingInfo> {
public:
    IVEXACQSETTINGINFO_MEMBERS(VEXTEST_NOT_IMPLEMENTED)
};
#undef VEXTEST_NOT_IMPLEMENTED
#pragma GCC diagnostic pop

// Arguments in natural order (DISPPARAMS wants them reversed).
class Args {
public:
    // Only v_ is cleared: rev_ holds shallow copies, and clearing both would free each BSTR and
    // SAFEARRAY twice. Byref entries point at caller storage, and VariantClear does not free their
    // targets.
    ~Args() {
        for (VARIANT& x : v_)
            VariantClear(&x);
    }
    // The lambda captures by reference, which is safe because add calls it before returning.
    Args& i4(int32_t n) {
        return add(VT_I4, [&](VARIANT& x) { x.lVal = n; });
    }
    Args& str(std::u16string_view s) {
        // The BSTR allocated here belongs to this Args and is freed by the destructor.
        return add(VT_BSTR, [&](VARIANT& x) { x.bstrVal = allocBstr(s); });
    }
    // Takes ownership of the array; the destructor's VariantClear destroys it.
    Args& array(SAFEARRAY* a) {
        return add(VT_ARRAY | VT_UI1, [&](VARIANT& x) { x.parray = a; });
    }
    // The caller keeps ownership of p, so the callee's writes through it land in the caller's
    // variable.
    Args& byref(VARTYPE vt, void* p) {
        return add(VT_BYREF | vt, [&](VARIANT& x) { x.byref = p; });
    }
    // Names DISPID_PROPERTYPUT as the single named argument. DISPPARAMS applies it to rgvarg[0],
    // the last argument added, so the value to assign must be added last.
    Args& putValue() {
        named_ = DISPID_PROPERTYPUT;
        return *this;
    }
    // Rebuilds rev_ on every call. The result points into rev_ and named_, so it stays valid only
    // while this Args is alive and unchanged; with no arguments rgvarg is null.
    DISPPARAMS params() {
        rev_.assign(v_.rbegin(), v_.rend());
        return DISPPARAMS{rev_.empty() ? nullptr : rev_.data(), named_ ? &*named_ : nullptr,
                          static_cast<UINT>(rev_.size()), named_ ? 1u : 0u};
    }

private:
    // VariantInit clears the union before vt is set and fill writes one field; push_back then
    // copies the VARIANT struct, not what it points to.
    template <class F> Args& add(VARTYPE vt, F fill) {
        VARIANT x;
        VariantInit(&x);
        x.vt = vt;
        fill(x);
        v_.push_back(x);
        return *this;
    }
    std::vector<VARIANT> v_;
    std::vector<VARIANT> rev_; // shallow copies of v_
    // Set only by putValue; when empty, the call carries no named arguments.
    std::optional<DISPID> named_;
};

// Resolves the name through the descriptor, not through the object. The copy gives a writable
// OLECHAR buffer for the call. On failure the expectation records it and DISPID_UNKNOWN is
// returned.
template <class I> DISPID idOf(const char16_t* name) {
    std::u16string n = name;
    OLECHAR* names[] = {n.data()};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(dispatchGetIDsOfNames(I::typeDesc(), names, 1, &id), S_OK) << utf8(name);
    return id;
}

template <class I>
HRESULT invoke(I* itf, const char16_t* name, WORD flags, Args& args, VARIANT* result = nullptr) {
    DISPPARAMS p = args.params();
    UINT argErr = 0;
    return dispatchInvoke(I::typeDesc(), itf, idOf<I>(name), 0, flags, &p, result, nullptr,
                          &argErr);
}

// Values wrap modulo 256: bytes(256, 7) holds 7 through 255 and then 0 through 6. The SafeArray
// calls' results are not checked.
SAFEARRAY* bytes(ULONG n, uint8_t first) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, n);
    uint8_t* data = nullptr;
    SafeArrayAccessData(a, reinterpret_cast<void**>(&data));
    for (ULONG i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>(first + i);
    SafeArrayUnaccessData(a);
    return a;
}

// The index travels as an ordinary argument, and the table travels as the value of the put or
// comes back as the result of the get.
TEST(CoreInterfacesLateBound, IndexedLookupTableTakesTheIndexAndTheArrayAndGivesAnArrayBack) {
    struct Tables : LookupTableStub {
        // Reads the size from the array's bounds: bytes(256, 0) has bounds 0 and 255, giving 255 -
        // 0 + 1 = 256.
        HRESULT put_LookupTable(int32_t index, SAFEARRAY* table) override {
            putIndex = index;
            LONG lo = 0, hi = 0;
            SafeArrayGetLBound(table, 1, &lo);
            SafeArrayGetUBound(table, 1, &hi);
            putElements = hi - lo + 1;
            return S_OK;
        }
        HRESULT get_LookupTable(int32_t index, SAFEARRAY** table) override {
            getIndex = index;
            *table = bytes(256, 7);
            return S_OK;
        }
        // 99 is never passed by the test, so seeing it afterwards means the member was not
        // reached.
        int32_t putIndex = 99, getIndex = 99;
        LONG putElements = 0;
    } tables;

    Args put;
    // The index is added first and the array last, so putValue marks the array as the value being
    // assigned.
    put.i4(-1).array(bytes(256, 0)).putValue();
    EXPECT_EQ(invoke<IVexAcqLookupTable>(&tables, u"LookupTable", DISPATCH_PROPERTYPUT, put), S_OK);
    EXPECT_EQ(tables.putIndex, -1);
    EXPECT_EQ(tables.putElements, 256);

    Args get;
    get.i4(2);
    // r receives the array that get_LookupTable creates.
    ComVariant r;
    EXPECT_EQ(
        invoke<IVexAcqLookupTable>(&tables, u"LookupTable", DISPATCH_PROPERTYGET, get, r.get()),
        S_OK);
    EXPECT_EQ(tables.getIndex, 2);
    ASSERT_EQ(r.vt(), VT_ARRAY | VT_UI1);
    uint8_t second = 0;
    // Index 1 is the second element; with bytes(256, 7) it holds 7 + 1 = 8.
    LONG at = 1;
    EXPECT_EQ(SafeArrayGetElement(r->parray, &at, &second), S_OK);
    EXPECT_EQ(second, 8);
}

TEST(CoreInterfacesLateBound, ArchiveTypedMembersReadAndWriteTheCallersValue) {
    // A loading archive: it replaces the caller's value, or leaves it for a
    // name it does not hold (S_FALSE).
    struct Loading : ArchiveStub {
        // Records the value passed in before overwriting it, so the test can see both directions
        // of the in/out argument.
        HRESULT PersistI4(BSTR name, int32_t* value) override {
            if (bstrView(name) != u"Exposure") return S_FALSE;
            seen = *value;
            *value = 7;
            return S_OK;
        }
        HRESULT PersistString(BSTR name, BSTR* value) override {
            if (bstrView(name) != u"VideoFormat") return S_FALSE;
            seenText = std::u16string(bstrView(*value));
            // Following the in/out BSTR convention, the callee frees the incoming string before it
            // stores its replacement.
            SysFreeString(*value);
            *value = allocBstr(u"loaded");
            return S_OK;
        }
        int32_t seen = 0;
        std::u16string seenText;
    } archive;

    // Passed by reference, so the 7 written by the stub arrives in this local.
    int32_t exposure = 3;
    Args a;
    a.str(u"Exposure").byref(VT_I4, &exposure);
    EXPECT_EQ(invoke<IVexArchive>(&archive, u"PersistI4", DISPATCH_METHOD, a), S_OK);
    EXPECT_EQ(archive.seen, 3); // the value went in
    EXPECT_EQ(exposure, 7);     // and came back out

    // "Gain" is not a name the loading archive holds, so it answers S_FALSE without touching the
    // value.
    int32_t untouched = 5;
    Args missing;
    missing.str(u"Gain").byref(VT_I4, &untouched);
    EXPECT_EQ(invoke<IVexArchive>(&archive, u"PersistI4", DISPATCH_METHOD, missing), S_FALSE);
    EXPECT_EQ(untouched, 5);

    // The test owns this string; Args does not free byref targets. The stub frees "old" and stores
    // "loaded", which the test frees at the end.
    BSTR format = allocBstr(u"old");
    Args text;
    text.str(u"VideoFormat").byref(VT_BSTR, &format);
    EXPECT_EQ(invoke<IVexArchive>(&archive, u"PersistString", DISPATCH_METHOD, text), S_OK);
    EXPECT_EQ(archive.seenText, u"old");
    EXPECT_EQ(bstrView(format), u"loaded");
    SysFreeString(format);
}

TEST(CoreInterfacesLateBound, GetPixelTakesPlaneZeroWhenTheCallerLeavesItOut) {
    struct Pels : ImageStub {
        // Packs the arguments into one number: x = 5, y = 6 gives 560 when plane is 0, and 562
        // when plane is 2.
        HRESULT GetPixel(int32_t x, int32_t y, int32_t plane, int32_t* value) override {
            *value = x * 100 + y * 10 + plane;
            return S_OK;
        }
    } image;
    struct Case {
        std::vector<int32_t> args;
        int32_t result;
    } cases[] = {{{5, 6}, 560}, {{5, 6, 2}, 562}};
    for (const Case& c : cases) {
        Args a;
        for (int32_t v : c.args)
            a.i4(v);
        ComVariant r;
        EXPECT_EQ(invoke<IVexImage>(&image, u"GetPixel", DISPATCH_METHOD, a, r.get()), S_OK);
        ASSERT_EQ(r.vt(), VT_I4);
        EXPECT_EQ(r->lVal, c.result);
    }
}

TEST(CoreInterfacesLateBound, SettingInformationGivesItsAnswerAsTheResult) {
    struct Info : SettingInfoStub {
        // Only code 1000 counts as present.
        HRESULT IsPresent(int32_t code, VARIANT_BOOL* present) override {
            *present = code == 1000 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        // 1005 / 10.0 gives 100.5, the value the case below expects.
        HRESULT MaxValue(int32_t code, double* value) override {
            *value = code / 10.0;
            return S_OK;
        }
    } info;
    struct Case {
        const char16_t* member;
        int32_t code;
        VARTYPE vt;
        double value;
    } cases[] = {
        {u"IsPresent", 1000, VT_BOOL, -1}, // VARIANT_TRUE
        {u"IsPresent", 1001, VT_BOOL, 0},
        {u"MaxValue", 1005, VT_R8, 100.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.member) + " " + std::to_string(c.code));
        Args a;
        a.i4(c.code);
        ComVariant r;
        // The answer comes back as the call's result VARIANT, not as an argument.
        EXPECT_EQ(invoke<IVexAcqSettingInfo>(&info, c.member, DISPATCH_METHOD, a, r.get()), S_OK);
        ASSERT_EQ(r.vt(), c.vt);
        // A bool is compared as a double, so VARIANT_TRUE's -1 meets the -1 in the case.
        EXPECT_EQ(c.vt == VT_BOOL ? double(r->boolVal) : r->dblVal, c.value);
    }
}

// ---- outgoing interfaces' arguments
// ---------------------------------------------------------------

TEST(CoreInterfaces, EventArgumentsHaveTheTypesSinksReceive) {
    struct Event {
        Desc desc;
        const char16_t* member;
        // Parameter types in declaration order; an empty list means the event carries no
        // arguments.
        std::vector<VARTYPE> args;
    } events[] = {
        {&IVexAcqFifoEvents::typeDesc, u"Change", {VT_I4, VT_VARIANT, VT_I4}},
        {&IVexAcqFifoEvents::typeDesc, u"Flushed", {}},
        {&IVexAcqMovePartEvent::typeDesc,
         u"MovePart",
         {VT_I4, VT_UI4}}, // ticket with bit 31 cleared
        {&IVexAcqCompleteEvent::typeDesc, u"Complete", {VT_UI4, VT_UI4}},
        {&IVexAcqOverrunEvent::typeDesc, u"Overrun", {VT_UI4, VT_UI4}},
        {&IVexInputLineEvents::typeDesc, u"RisingEdge", {VT_I4}},
        {&IVexInputLineEvents::typeDesc, u"FallingEdge", {VT_I4}},
    };
    for (const Event& e : events) {
        SCOPED_TRACE(utf8(e.member));
        const InterfaceDesc& d = e.desc();
        const MemberDesc* m = nullptr;
        for (const MemberDesc& x : d.members)
            if (x.name == e.member) m = &x;
        ASSERT_NE(m, nullptr);
        std::vector<VARTYPE> got;
        for (const ParamDesc& p : m->params) {
            got.push_back(p.vt);
            // Every event parameter must be in-only.
            EXPECT_TRUE(p.isIn() && !p.isOut());
        }
        // Compares the whole sequence, so a missing, extra or reordered parameter fails.
        EXPECT_EQ(got, e.args);
    }
}

} // namespace
} // namespace vexcore
