/*
 * Declares the board objects and the channel objects of their link ports. Each object keeps one
 * Face member per interface, bound to the owner and a face id. face() maps a requested id to one
 * of those members, and of() casts a face's owner back to the object type. Both object kinds read
 * their definition and state through an index into the rig's board list on each call instead of
 * caching them. A channel is identified by its board index and a port 0..2.
 */
#pragma once
// Board objects (one identity per board: the probe id of its model, the
// frame-grabber interface and the board faces) and the channel objects of
// the 2400d link ports.
#include <map>
#include <memory>
#include <vector>

#include "sim/src/core.h"
#include "sim/src/rig.h"

namespace vexsim {

using namespace vexmod;

// A simulated board. Its faces are the members below plus presence-only faces chosen by model in
// the constructor.
class BoardObject : public SimObject {
public:
    BoardObject(std::shared_ptr<Rig> rig, int32_t index);
    ~BoardObject() override;

    // The face handed out by the board enumeration.
    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override;
    void lastReleased() override;
    // Mutable state of this board (NV bytes, disconnected flag, feature values); callers lock the
    // rig mutex around it.
    BoardState& state() { return rig_->boards()[static_cast<size_t>(index_)]; }
    // The board's definition from the config, read without a lock by the face methods.
    const BoardDef& def() const { return rig_->boards()[static_cast<size_t>(index_)].def; }
    // The id filter consulted by face() before any member is returned.
    bool answers(int32_t id) const;

    // Format support shared by interfaces 23 and 49.
    Status supportTest(Call& c, const cc_VidFmtRecord* format, int32_t kind, int32_t* out);

    // Operation 1 reports whether the model is a 2400c or 3304.
    struct ProbeFlagFace : Face<ccIModProbeFlag> {
        using Face::Face;
        Status flag(int32_t* out) override;
    };
    // Operation 1 hands out the channel object of a port.
    struct LinkFace : Face<ccIMod2400d> {
        using Face::Face;
        Status channel(int32_t port, ccIUnknown** out) override;
    };
    struct FrameGrabberFace : Face<ccIModFrameGrabber> {
        using Face::Face;
        Status numCameraPorts(int32_t* out) override;
        Status isSupported(const cc_VidFmtRecord* format, int32_t* out) override;
        Status newFifo(ccIUnknown** out, const cc_VidFmtRecord* format) override;
        Status numCameraPortsFor(const cc_VidFmtRecord* format, int32_t* out) override;
        Status boardFormatFlag(int32_t* out) override;
        Status serialNumber(int32_t* length, char16_t* buffer) override;
    };
    struct FifoFactoryFace : Face<ccIModFifoFactory> {
        using Face::Face;
        Status newFifo(ccIUnknown** out, const cc_VidFmtRecord* format, int32_t pixelKind) override;
        Status isSupported(const cc_VidFmtRecord* format, int32_t pixelKind, int32_t* out) override;
    };
    struct BoardKindFace : Face<ccIModBoardKind> {
        using Face::Face;
        Status kind(int32_t* out) override;
    };
    struct IdentityFace : Face<ccIModBoardIdentity> {
        using Face::Face;
        Status disconnect(int32_t on) override;
        Status uniqueId(int32_t* length, char16_t* buffer) override;
    };
    struct NVSizeFace : Face<ccIModNVSize> {
        using Face::Face;
        Status size(int32_t* bytes) override;
    };
    struct NVMemoryFace : Face<ccIModNVMemory> {
        using Face::Face;
        Status read(int32_t offset, int32_t count, uint8_t* buffer) override;
        Status write(int32_t offset, int32_t count, const uint8_t* buffer) override;
    };
    struct LinesFace : Face<ccIModLines> { // lines.cpp
        using Face::Face;
        Status counts(int32_t* inputs, int32_t* outputs) override;
        Status line(ccIUnknown** out, int32_t direction, int32_t number) override;
    };
    struct IOConfigFace : Face<ccIModIOConfig> {
        using Face::Face;
        Status setConfig(int32_t configurationId) override;
    };

    struct FeaturesFace : Face<ccIModFeatures> {
        using Face::Face;
        Status run(const char* name) override;
        Status value(const char* name, int32_t* length, char* buffer) override;
        Status set(const char* a, const char* b) override;
    };
    struct FeatureListsFace : Face<ccIModFeatureLists> {
        using Face::Face;
        Status item(const char16_t* text, int32_t i, int32_t* length, char16_t* buffer) override;
        Status kind(const char16_t* text, int32_t* out) override;
        Status secondItem(const char16_t* text, int32_t i, int32_t* length, char16_t* buffer) override;
        Status text(const char16_t* text, int32_t which, int32_t* length, char16_t* buffer) override;

    private:
        // Common body of item, secondItem and text; `op` and `opName` label the Call.
        Status listItem(int32_t op, const char* opName, const std::map<std::string, std::vector<std::string>>& lists,
                        const char16_t* text, int32_t i, int32_t* length, char16_t* buffer);
    };
    // The failure class of named features for this board's model.
    const char* featureError() const;

    // Assumes the SimObject is a BoardObject, which holds because each face here is constructed
    // with `this` as owner.
    static BoardObject& of(SimObject* o) { return *static_cast<BoardObject*>(o); }

    // Shared ownership keeps the rig alive for as long as the board exists.
    std::shared_ptr<Rig> rig_;
    int32_t index_;
    // Id 0 is the identity face handed out by primary().
    PlainFace unknown_{this, 0};
    // Built in the constructor with the model's probe id, which is why it has no default
    // initializer here.
    ProbeFlagFace probeFlag_;
    LinkFace link_{this, kIdProbe2400d};
    FrameGrabberFace frameGrabber_{this, kIdFrameGrabber};
    FifoFactoryFace fifoFactory_{this, kIdFifoFactory};
    BoardKindFace boardKind_{this, kIdBoardKind};
    IdentityFace identity_{this, kIdBoardIdentity};
    NVSizeFace nvSize_{this, kIdNVSize};
    NVMemoryFace nvMemory_{this, kIdNVMemory};
    IOConfigFace ioConfig_{this, kIdIOConfig};
    LinesFace lines_{this, kIdLines};
    FeaturesFace features_{this, kIdFeatures};
    FeatureListsFace featureLists_{this, kIdFeatureLists};
    // Filled once in the constructor; face() searches it after the fixed members.
    std::vector<std::unique_ptr<PlainFace>> presence_; // presence-only ids of the model
};

// One link port of a board. It answers only the identity face and the camera face.
class ChannelObject : public SimObject {
public:
    ChannelObject(std::shared_ptr<Rig> rig, int32_t board, int32_t port);
    ~ChannelObject() override;
    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override;
    void lastReleased() override;
    // The camera definition of this channel's board and port.
    const CameraDef& camera() const;

    struct CameraFace : Face<ccIModLinkCamera> {
        using Face::Face;
        Status present(int32_t* out) override;
        Status reserved2() override;
        Status name(int32_t* length, char16_t* buffer) override;
        Status accepts(const cc_VidFmtRecord* format, int32_t* out) override;
    };
    // Same cast as BoardObject::of, valid because camera_ and unknown_ name this object as owner.
    static ChannelObject& of(SimObject* o) { return *static_cast<ChannelObject*>(o); }

    std::shared_ptr<Rig> rig_;
    // Index into the rig's board list and port 0..2; they form the name "boardB.portP".
    int32_t board_, port_;
    PlainFace unknown_{this, 0};
    CameraFace camera_{this, kIdLinkCamera};
};

// "name" kind K, for the call log; checks the record.
bool describeFormat(const cc_VidFmtRecord* format, std::string* text);
// Whether a camera accepts a format: exact, case-sensitive name match; the
// null format (kind 4097) is never accepted.
bool cameraAccepts(const CameraDef& c, const cc_VidFmtRecord* format);

} // namespace vexsim
