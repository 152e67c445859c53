#pragma once
// The keys of camera configuration files: each a (section, name) pair of
// words with an id and the type of its value. Lookup compares both words
// exactly.
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "acq/vidfmt/ccf/cam_cfg_entry.h"

namespace cc_ccfKey {
enum : int32_t {
    name = 0, width, height, video_interface, input_width, video_encoding, bits_per_pel, peltype, taps,
    tap_interleave, color_plane_order, hd_direction, hd_interface, hd_signal, hd_polarity, horiz_reference,
    horiz_reference_type, hlock_position, vd_direction, vd_interface, vd_signal, vd_polarity, vertical_reference,
    vertical_reference_type, vlock_position, ctrl1_direction, ctrl1_interface, ctrl1_polarity, ctrl2_direction,
    ctrl2_interface, ctrl2_polarity, pclk_direction, pclk_source, pclk_interface, pclk_frequency, htotal, vtotal,
    number_of_fields, aoi_per_field, x_subsampling, interlace,
    hdrive, hsync, heq, hvsync, hsample, hctrl1, hctrl2,
    vdrive, vsync, vsample, vaoi, vstrobe, vctrl1, vctrl2,
    active_start, rapid_reset, rapid_reset_min_position, shutter_mode, shutter_min_exposure, shutter_max_exposure,
    shutter_adjustment_granularity, shutter_line, shutter_per_field, cti_end_field0, cti_end_field1, cti_width_min,
    settling_time, strobe_mode, init_acq_count, origin_in_field0, camera_manufacturer, camera_model,
    format_resolution, format_drive_type, format_options, format_alias, im_shutter_capable,
    dcam_format, dcam_mode, dcam_topy, dcam_fps, dcam_triggermode, dcam_colorcoding, dcam_bytesperpacket,
    dcam_shutter_rel_adj_value, dcam_match_exact_manufacturer, dcam_match_exact_model,
    camlink_vfalias, vs_version, vs_revision, ccf_version, ccf_build_number,
    count
};
} // namespace cc_ccfKey

class cc_ccfKeyTable {
public:
    using Factory = cc_camCfgEntryPH (*)();
    struct Row {
        int32_t id;
        std::u16string_view section;
        std::u16string_view name;
        Factory factory;
    };
    static constexpr size_t kRows = cc_ccfKey::count;

    // The table, built on first use.
    static const cc_ccfKeyTable& instance();

    // The row of (section, name); null when the pair is no key.
    const Row* find(std::u16string_view section, std::u16string_view name) const;
    // The row of an id (0..92).
    const Row& row(int32_t id) const { return rows_.at(static_cast<size_t>(id)); }
    const std::array<Row, kRows>& rows() const noexcept { return rows_; }

private:
    cc_ccfKeyTable();
    std::array<Row, kRows> rows_;
    // section word -> (name word -> row)
    std::unordered_map<std::u16string_view, std::unordered_map<std::u16string_view, const Row*>> index_;
};
