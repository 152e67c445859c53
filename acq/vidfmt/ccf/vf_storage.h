#pragma once
// Video formats built from camera configuration files. A cc_vfStorage owns
// everything of one such format (its name, basics, extensions, record and
// the format itself); all storages live in one process-wide map by name, and
// putting a storage under a name already there releases the previous one,
// which unregisters its format and removes its extensions.
#include <memory>
#include <string>

#include "acq/vidfmt/ccf/cam_cfg_store.h"
#include "acq/vidfmt/video_format.h"

class cc_vfStorage : public ccRepBase {
public:
    // Basics: the storage's name, width/height/bitsPerPel -1, interlaced 0,
    // halfSize 0, listed 1, boardTimed 0.
    explicit cc_vfStorage(std::u16string name);
    ~cc_vfStorage() override;
    cc_vfStorage(const cc_vfStorage&) = delete;
    cc_vfStorage& operator=(const cc_vfStorage&) = delete;

    const std::u16string& name() const noexcept { return name_; }
    cc_VidFmtBasics& basics() noexcept { return basics_; }

    // Each created (and registered) on first request.
    cc_VidFmtSignalInfo& signalInfo();
    cc_VidFmtTimingInfo& timingInfo();
    cc_VidFmtCameraInfo& cameraInfo(); // with name parsing
    cc_VidFmtCamLinkInfo& camLinkInfo();
    bool hasSignalInfo() const noexcept { return signal_ != nullptr; }
    bool hasTimingInfo() const noexcept { return timing_ != nullptr; }
    bool hasCamLinkInfo() const noexcept { return camLink_ != nullptr; }

    // Builds the record (extensions found by name, as every record is) and
    // the format, which registers itself. Once.
    ccStdVideoFormat& makeFormat(int32_t pixelKind);
    const cc_VidFmtRecord& record() const noexcept { return record_; }
    ccStdVideoFormat* format() const noexcept { return format_.get(); }

private:
    std::u16string name_;
    cc_VidFmtBasics basics_{};
    std::unique_ptr<cc_VidFmtSignalInfo> signal_;
    std::unique_ptr<cc_VidFmtTimingInfo> timing_;
    std::unique_ptr<cc_VidFmtCameraInfo> camera_;
    std::unique_ptr<cc_VidFmtCamLinkInfo> camLink_;
    cc_VidFmtRecord record_{};
    std::unique_ptr<ccStdVideoFormat> format_; // destroyed first
};
using cc_vfStoragePH = ccPtrHandle<cc_vfStorage>;

// The process-wide storage map (under the global lock).
void cfPutVfStorage(const cc_vfStoragePH& storage);
cc_vfStoragePH cfFindVfStorage(std::u16string_view name);

// Builds and registers the format a parsed file describes; false (nothing
// built) when the store has no name or an empty one.
bool cfBuildFormatFromStore(const cc_camCfgStore& store);
