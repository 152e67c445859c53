// Every dispatch surface of the server gives each DISPID to one member only:
// a duplicate would silently route a late-bound call to another member.
#include <gtest/gtest.h>

#include <map>

#include "automation/server_ids.h"
#include "platform/text/utf.h"

namespace {

using namespace plat::com;

// The members a surface reaches, by DISPID; a DISPID named twice is a fault
// (a get and a put of one property share theirs legitimately).
std::vector<std::string> clashes(const std::vector<const InterfaceDesc*>& surface) {
    std::map<DISPID, std::u16string> byId;
    std::vector<std::string> found;
    for (const InterfaceDesc* d : surface)
        for (const DispatchEntry& e : d->dispatchMembers) {
            auto [it, fresh] = byId.emplace(e.member->id, e.member->name);
            if (!fresh && it->second != e.member->name)
                found.push_back(plat::utf16ToUtf8(d->name + u": " + it->second + u" and " + e.member->name));
        }
    return found;
}

TEST(Dispids, NoDispatchFormGivesOneDispidToTwoMembers) {
    const InterfaceDesc* forms[] = {&vexauto::IVexFrameGrabber2400ds_Disp::typeDesc(),
                                    &vexauto::IVexFrameGrabber2400d_Disp::typeDesc(),
                                    &vexauto::IVexAcqFifo2400d_Disp::typeDesc(),
                                    &vexauto::IVexLinkCamera2400d_Disp::typeDesc(),
                                    &vexauto::IVexLinkCamera2400ds_Disp::typeDesc()};
    for (const InterfaceDesc* d : forms) {
        SCOPED_TRACE(plat::utf16ToUtf8(d->name));
        EXPECT_FALSE(d->dispatchMembers.empty());
        EXPECT_EQ(clashes({d}), std::vector<std::string>{});
    }
}

TEST(Dispids, TheCheckFindsAClash) {
    // Two surfaces of hand-made members: a get/put pair shares a DISPID, two
    // names on one DISPID clash.
    MemberDesc get, put, other;
    get.name = put.name = u"Level";
    other.name = u"Gain";
    get.id = put.id = other.id = 7;
    InterfaceDesc a, b;
    a.name = u"A";
    b.name = u"B";
    a.dispatchMembers = {DispatchEntry{&get}, DispatchEntry{&put}};
    b.dispatchMembers = {DispatchEntry{&other}};
    EXPECT_TRUE(clashes({&a}).empty());
    EXPECT_EQ(clashes({&a, &b}).size(), 1u);
}

TEST(Dispids, TheBoardFormReachesEveryMemberOfItsInterfacesByName) {
    const InterfaceDesc& d = vexauto::IVexFrameGrabber2400d_Disp::typeDesc();
    std::vector<std::u16string> names;
    for (const DispatchEntry& e : d.dispatchMembers) names.push_back(e.member->name);
    for (const char16_t* n : {u"Name", u"SerialNumber", u"UniqueID", u"InputLines", u"NumVexLinkChannels", u"Address",
                              u"DeviceName", u"Tag", u"Clone", u"GetLocalComputerName", u"CreateAcqFifo"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << plat::utf16ToUtf8(n);
}

} // namespace
