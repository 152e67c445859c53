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
    // The "peltype" value: the module's pixel kind (0..15), -1 when the
    // file gave none.
    int32_t pelType = -1;

    static const cc_VidFmtSignalInfo* find(std::u16string_view name);
};

// Sync, timing and shutter parameters of a configuration file (replaces an
// older one of the same name).
class cc_VidFmtTimingInfo : public cc_VidFormatExtension {
public:
    explicit cc_VidFmtTimingInfo(std::u16string name);
    ~cc_VidFmtTimingInfo() override;
    static const cc_VidFmtTimingInfo* find(std::u16string_view name);
};

// Camera Link video format alias (replaces an older one of the same name).
class cc_VidFmtCamLinkInfo : public cc_VidFormatExtension {
public:
    explicit cc_VidFmtCamLinkInfo(std::u16string name);
    ~cc_VidFmtCamLinkInfo() override;
    std::u16string videoFormatAlias;
    static const cc_VidFmtCamLinkInfo* find(std::u16string_view name);
};
