/*
 * Builds the one table of camera configuration keys from kDefs and answers lookups by exact
 * section and name. A row's id is its position in kDefs, which follows the order of the cc_ccfKey
 * ids. Each row carries a factory that creates an empty entry of the key's value type. The
 * constructor copies kDefs into rows_ and indexes the rows by section, then by name; instance
 * builds this once, and find walks the two levels.
 */
#include "acq/vidfmt/ccf/key_table.h"

namespace {

// Each entry type gets its own instantiation, a plain function that fits cc_ccfKeyTable::Factory;
// every call allocates a new default-constructed entry and wraps it in a handle.
template <class Entry>
cc_camCfgEntryPH make() {
    return cc_camCfgEntryPH(new Entry());
}

using S = cc_CamConfigString;
using I = cc_CamConfigInt32;
using D = cc_CamConfigDouble;
using B = cc_CamConfigBool;
using H = cc_CamConfigHList;
using V = cc_CamConfigVList;
using Dir = cc_CamConfigDirection;
using If = cc_CamConfigInterface;
using Pol = cc_CamConfigPolarity;

// The string views point at string literals, which live for the whole program, so rows and index
// keys built from them stay valid.
struct Def {
    std::u16string_view section;
    std::u16string_view name;
    cc_ccfKeyTable::Factory factory;
};

// In id order.
constexpr Def kDefs[] = {
    {u"format", u"name", make<S>},
    {u"format", u"width", make<I>},
    {u"format", u"height", make<I>},
    {u"format", u"video_interface", make<cc_CamConfigVidInterface>},
    {u"format", u"input_width", make<I>},
    {u"format", u"video_encoding", make<cc_CamConfigVidEncode>},
    {u"format", u"bits_per_pel", make<I>},
    {u"format", u"peltype", make<cc_CamConfigPelType>},
    {u"format", u"taps", make<I>},
    {u"format", u"tap_interleave", make<cc_CamConfigInterleave>},
    {u"format", u"color_plane_order", make<cc_CamConfigColorPlaneOrder>},
    {u"format", u"hd_direction", make<Dir>},
    {u"format", u"hd_interface", make<If>},
    {u"format", u"hd_signal", make<cc_CamConfigHdSignal>},
    {u"format", u"hd_polarity", make<Pol>},
    {u"format", u"horiz_reference", make<cc_CamConfigSigReference>},
    {u"format", u"horiz_reference_type", make<cc_CamConfigRefType>},
    {u"format", u"hlock_position", make<I>},
    {u"format", u"vd_direction", make<Dir>},
    {u"format", u"vd_interface", make<If>},
    {u"format", u"vd_signal", make<cc_CamConfigVdSignal>},
    {u"format", u"vd_polarity", make<Pol>},
    {u"format", u"vertical_reference", make<cc_CamConfigSigReference>},
    {u"format", u"vertical_reference_type", make<cc_CamConfigRefType>},
    {u"format", u"vlock_position", make<D>},
    {u"format", u"ctrl1_direction", make<Dir>},
    {u"format", u"ctrl1_interface", make<If>},
    {u"format", u"ctrl1_polarity", make<Pol>},
    {u"format", u"ctrl2_direction", make<Dir>},
    {u"format", u"ctrl2_interface", make<If>},
    {u"format", u"ctrl2_polarity", make<Pol>},
    {u"format", u"pclk_direction", make<Dir>},
    {u"format", u"pclk_source", make<cc_CamConfigPclkSource>},
    {u"format", u"pclk_interface", make<If>},
    {u"format", u"pclk_frequency", make<D>},
    {u"format", u"htotal", make<I>},
    {u"format", u"vtotal", make<I>},
    {u"format", u"number_of_fields", make<I>},
    {u"format", u"aoi_per_field", make<I>},
    {u"format", u"x_subsampling", make<I>},
    {u"format", u"interlace", make<B>},
    {u"format", u"hdrive", make<H>},
    {u"format", u"hsync", make<H>},
    {u"format", u"heq", make<H>},
    {u"format", u"hvsync", make<H>},
    {u"format", u"hsample", make<H>},
    {u"format", u"hctrl1", make<H>},
    {u"format", u"hctrl2", make<H>},
    {u"format", u"vdrive", make<V>},
    {u"format", u"vsync", make<V>},
    {u"format", u"vsample", make<V>},
    {u"format", u"vaoi", make<V>},
    {u"format", u"vstrobe", make<V>},
    {u"format", u"vctrl1", make<V>},
    {u"format", u"vctrl2", make<V>},
    {u"format", u"active_start", make<I>},
    {u"format", u"rapid_reset", make<B>},
    {u"format", u"rapid_reset_min_position", make<I>},
    {u"format", u"shutter_mode", make<cc_CamConfigShutterMode>},
    {u"format", u"shutter_min_exposure", make<D>},
    {u"format", u"shutter_max_exposure", make<D>},
    {u"format", u"shutter_adjustment_granularity", make<cc_CamConfigShutterGranularity>},
    {u"format", u"shutter_line", make<cc_CamConfigShutterLine>},
    {u"format", u"shutter_per_field", make<B>},
    {u"format", u"cti_end_field0", make<D>},
    {u"format", u"cti_end_field1", make<D>},
    {u"format", u"cti_width_min", make<D>},
    {u"format", u"settling_time", make<D>},
    {u"format", u"strobe_mode", make<cc_CamConfigStrobeMode>},
    {u"format", u"init_acq_count", make<I>},
    {u"format", u"origin_in_field0", make<B>},
    {u"format", u"camera_manufacturer", make<S>},
    {u"format", u"camera_model", make<S>},
    {u"format", u"format_resolution", make<S>},
    {u"format", u"format_drive_type", make<S>},
    {u"format", u"format_options", make<S>},
    {u"format", u"format_alias", make<S>},
    {u"format", u"im_shutter_capable", make<B>},
    {u"1394dcam", u"format", make<I>},
    {u"1394dcam", u"mode", make<I>},
    {u"1394dcam", u"topy", make<I>},
    {u"1394dcam", u"fps", make<I>},
    {u"1394dcam", u"triggermode", make<I>},
    {u"1394dcam", u"colorcoding", make<I>},
    {u"1394dcam", u"bytesperpacket", make<I>},
    {u"1394dcam", u"shutter_rel_adj_value", make<D>},
    {u"1394dcam", u"match_exact_manufacturer", make<I>},
    {u"1394dcam", u"match_exact_model", make<I>},
    {u"camlink", u"vfalias", make<S>},
    {u"vs", u"version", make<I>},
    {u"vs", u"revision", make<I>},
    {u"ccf", u"version", make<D>},
    {u"ccf", u"build_number", make<I>},
};
static_assert(std::size(kDefs) == cc_ccfKeyTable::kRows, "one definition per key id");

} // namespace

cc_ccfKeyTable::cc_ccfKeyTable() {
    // The row's id is set from i, so row(id) and rows_[id] are the same row.
    for (size_t i = 0; i < kRows; ++i) {
        rows_[i] = Row{static_cast<int32_t>(i), kDefs[i].section, kDefs[i].name, kDefs[i].factory};
        // index_ holds pointers into this object's rows_. The same name under two sections, such
        // as "version" under "vs" and under "ccf", stays two separate rows. A repeated (section,
        // name) pair would leave the index pointing at the later row.
        index_[rows_[i].section][rows_[i].name] = &rows_[i];
    }
}

const cc_ccfKeyTable& cc_ccfKeyTable::instance() {
    // A function-local static is initialized once, even when the first calls run concurrently, so
    // every caller gets the same table.
    static const auto* table = new cc_ccfKeyTable(); // used during exit too; never destroyed
    return *table;
}

const cc_ccfKeyTable::Row* cc_ccfKeyTable::find(std::u16string_view section, std::u16string_view name) const {
    const auto s = index_.find(section);
    // A missing section and a missing name both give null. Words are compared exactly, without
    // case folding or trimming, so "Format" or " width" finds nothing.
    if (s == index_.end()) return nullptr;
    const auto n = s->second.find(name);
    return n == s->second.end() ? nullptr : n->second;
}
