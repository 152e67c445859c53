#pragma once
// Extensions of a video format record: information that comes with a format
// by name (camera description, and the signal, timing and Camera Link
// parameters of camera configuration files). Each kind has its own
// process-wide registry in registration order; lookup is by exact name and
// gives the first match. Every extension removes itself when destroyed.
#include <cstdint>
#include <string>
#include <string_view>

class cc_VidFormatExtension {
public:
    virtual ~cc_VidFormatExtension() = default;
    const std::u16string& formatName() const noexcept { return name_; }

protected:
    explicit cc_VidFormatExtension(std::u16string name) : name_(std::move(name)) {}

private:
    std::u16string name_;
};

// Camera description and format alias. A new one is appended without
// removing an older one of the same name (the earliest one wins lookups).
class cc_VidFmtCameraInfo : public cc_VidFormatExtension {
public:
    // With parseName the name is split into the fields: words separated by
    // blank, tab or ';' (only words that begin before a '(' when the name
    // holds "(" and a later ")", whose enclosed text becomes formatOptions);
    // words 1-4 are manufacturer, model, resolution and drive type, parsing
    // stopping at the first missing word. A name without any separator gives
    // no fields.
    cc_VidFmtCameraInfo(std::u16string name, bool parseName);
    ~cc_VidFmtCameraInfo() override;

    std::u16string cameraManufacturer;
    std::u16string cameraModel;
    std::u16string formatResolution;
    std::u16string formatDriveType;
    std::u16string formatOptions;
    std::u16string formatAlias;
    bool fromConfigFile = false;

    static const cc_VidFmtCameraInfo* find(std::u16string_view name);
};

// Signal parameters of a configuration file. A new one replaces an older one
// of the same name in the registry.
class cc_VidFmtSignalInfo : public cc_VidFormatExtension {
public:
    explicit cc_VidFmtSignalInfo(std::u16string name);
    ~cc_VidFmtSignalInfo() override;
    // Enumerated fields hold the value of their configuration enumeration
    // (cc_ccfEnums); "not given" is the value one past the last spelling.
    int32_t videoInterface = 5;    // ce_vidInterface
    int32_t videoEncoding = 7;     // ce_vidEncode
    int32_t bitsPerPel = -1;
    // The "peltype" value: the module's pixel kind (0..15), -1 when the
    // file gave none.
    int32_t pelType = -1;
    int32_t taps = -1;
    int32_t horizReference = 3;    // ce_sigReference
    int32_t verticalReference = 3; // ce_sigReference
    int32_t pclkSource = 3;        // ce_pclkSource
    double pclkFrequency = -1.0;
    int32_t activeStart = -1;
    int32_t htotal = -1;
    int32_t vtotal = -1;
    int32_t numberOfFields = -1;
    int32_t xSubsampling = -1;
    int32_t shutterMode = 5;       // ce_shutterMode
    int32_t strobeMode = 4;        // ce_strobeMode
    double ctiWidthMin = -1.0;
    double ctiEndField0 = -1.0;
    double ccfVersion = 0.0;       // "version" of section "ccf"

    static const cc_VidFmtSignalInfo* find(std::u16string_view name);
};

// Sync, timing and shutter parameters of a configuration file (replaces an
// older one of the same name).
class cc_VidFmtTimingInfo : public cc_VidFormatExtension {
public:
    explicit cc_VidFmtTimingInfo(std::u16string name);
    ~cc_VidFmtTimingInfo() override;
    // Enumerated fields as in cc_VidFmtSignalInfo.
    int32_t inputWidth = -1;
    int32_t tapInterleave = 4;                 // ce_tapInterleave
    int32_t colorPlaneOrder = 0;               // ce_colorPlaneOrder: red_green_blue
    int32_t hdDirection = 1;                   // ce_direction: out
    int32_t horizReferenceType = 2;            // ce_refType
    int32_t hdInterface = 0;                   // ce_interface: ttl
    int32_t hdSignal = 0;                      // ce_hdSignal: hd
    int32_t hdPolarity = 2;                    // ce_polarity
    int32_t hlockPosition = -1;
    int32_t vdDirection = 1;                   // ce_direction: out
    int32_t verticalReferenceType = 2;         // ce_refType
    int32_t vdInterface = 0;                   // ce_interface: ttl
    int32_t vdSignal = 0;                      // ce_vdSignal: vd
    int32_t vdPolarity = 2;                    // ce_polarity
    double vlockPosition = -1.0;
    int32_t ctrl1Direction = 2;                // ce_direction: unused
    int32_t ctrl1Interface = 3;                // ce_interface
    int32_t ctrl1Polarity = 2;                 // ce_polarity
    int32_t ctrl2Direction = 2;                // ce_direction: unused
    int32_t ctrl2Interface = 3;                // ce_interface
    int32_t ctrl2Polarity = 2;                 // ce_polarity
    int32_t pclkDirection = 3;                 // ce_direction
    int32_t pclkInterface = 3;                 // ce_interface
    int32_t aoiPerField = 1;
    double shutterMinExposure = -1.0;
    double shutterMaxExposure = -1.0;
    int32_t shutterAdjustmentGranularity = 2;  // ce_shutterGranularity
    int32_t shutterLine = 3;                   // ce_shutterLine
    double ctiEndField0 = -1.0;
    bool rapidReset = false;
    int32_t rapidResetMinPosition = INT32_MIN;
    bool shutterPerField = false;
    int32_t initAcqCount = 1;
    bool originInField0 = true;
    bool imShutterCapable = false;

    static const cc_VidFmtTimingInfo* find(std::u16string_view name);
};

// Camera Link video format alias (replaces an older one of the same name).
class cc_VidFmtCamLinkInfo : public cc_VidFormatExtension {
public:
    explicit cc_VidFmtCamLinkInfo(std::u16string name);
    ~cc_VidFmtCamLinkInfo() override;
    // "vfalias" of section "camlink".
    std::u16string videoFormatAlias;
    static const cc_VidFmtCamLinkInfo* find(std::u16string_view name);
};
