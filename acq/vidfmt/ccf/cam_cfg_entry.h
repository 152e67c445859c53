#pragma once
// Typed values of camera configuration keys. An entry is a rep reached
// through counted handles; each concrete class holds one value type (or a
// list of timing points) and answers only the operations of that type:
// setters and list operations of another type throw cc_camCfgEntry::BadType,
// getters of another type answer false and leave the target unchanged.
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "acq/vidfmt/ccf/ccf_enums.h"
#include "acq/vidfmt/ccf/string_helper.h"
#include "std/except/ccf_errors.h"
#include "std/handle/ptr_handle.h"

class ccArchive;

// One timing point: the level, then the position in pels (horizontal) or
// lines (vertical).
struct cs_h_timingSpec {
    bool level = false;
    int32_t position = 0;
    friend bool operator==(const cs_h_timingSpec&, const cs_h_timingSpec&) = default;
};
struct cs_v_timingSpec {
    bool level = false;
    double position = 0.0;
    friend bool operator==(const cs_v_timingSpec&, const cs_v_timingSpec&) = default;
};

class cc_camCfgEntry : public ccRepBase, public cc_camCfgEntryDefs {
public:
    using ce_polarity = cc_ccfEnums::ce_polarity;
    using ce_strobeMode = cc_ccfEnums::ce_strobeMode;
    using ce_shutterLine = cc_ccfEnums::ce_shutterLine;
    using ce_shutterGranularity = cc_ccfEnums::ce_shutterGranularity;
    using ce_shutterMode = cc_ccfEnums::ce_shutterMode;
    using ce_interface = cc_ccfEnums::ce_interface;
    using ce_direction = cc_ccfEnums::ce_direction;
    using ce_pclkSource = cc_ccfEnums::ce_pclkSource;
    using ce_refType = cc_ccfEnums::ce_refType;
    using ce_sigReference = cc_ccfEnums::ce_sigReference;
    using ce_vdSignal = cc_ccfEnums::ce_vdSignal;
    using ce_hdSignal = cc_ccfEnums::ce_hdSignal;
    using ce_tapInterleave = cc_ccfEnums::ce_tapInterleave;
    using ce_vidEncode = cc_ccfEnums::ce_vidEncode;
    using ce_vidInterface = cc_ccfEnums::ce_vidInterface;

    ~cc_camCfgEntry() override = default;

    // With write clear: reads the value from the front of text (the value
    // parsers of cc_AcqStringHelper; BadVal on a malformed number, boolean or
    // string) and answers false for an unknown enumeration spelling. A list
    // appends one point. With write set: appends the value's text to text.
    virtual bool text(std::u16string& text, bool write) = 0;
    // Stores or loads the value (lists: the count, then each point).
    virtual void archive(ccArchive& ar, bool write) = 0;
    virtual bool isValid() const { return true; }
    // Same class and equal value.
    virtual bool equals(const cc_camCfgEntry& other) const = 0;

protected:
    virtual void reserved1() {}
    virtual void reserved2() {}
    virtual void reserved3() {}

public:
    // Setters: BadType unless the entry holds that type.
    virtual void set(ce_polarity) { badType(); }
    virtual void set(ce_strobeMode) { badType(); }
    virtual void set(ce_shutterLine) { badType(); }
    virtual void set(ce_shutterGranularity) { badType(); }
    virtual void set(ce_shutterMode) { badType(); }
    virtual void set(ce_interface) { badType(); }
    virtual void set(ce_direction) { badType(); }
    virtual void set(ce_pclkSource) { badType(); }
    virtual void set(ce_refType) { badType(); }
    virtual void set(ce_sigReference) { badType(); }
    virtual void set(ce_vdSignal) { badType(); }
    virtual void set(ce_hdSignal) { badType(); }
    virtual void set(ce_colorPlaneOrder) { badType(); }
    virtual void set(ce_tapInterleave) { badType(); }
    virtual void set(ce_pelType) { badType(); }
    virtual void set(ce_vidEncode) { badType(); }
    virtual void set(ce_vidInterface) { badType(); }
    virtual void set(const std::u16string&) { badType(); }
    virtual void set(bool) { badType(); }
    virtual void set(int32_t) { badType(); }
    virtual void set(double) { badType(); }
    // The same for literals, so set(u"x") does not pick set(bool).
    void set(const char16_t* s) { set(std::u16string(s)); }

    // Point i of a list (BadType for other entries; an index out of range
    // throws cc_CCFParameterMap::BadIndex).
    virtual cs_v_timingSpec vPoint(int32_t) const { badType(); }
    virtual cs_h_timingSpec hPoint(int32_t) const { badType(); }

    // Narrower views: of an int32 entry (the value cut to 16 or 8 bits) and of
    // a double entry. False and target unchanged for other entries.
    virtual bool getInt16(int16_t&) const { return false; }
    virtual bool getInt8(int8_t&) const { return false; }
    virtual bool getFloat(float&) const { return false; }

    // Getters: true and the value copied when the entry holds that type.
    virtual bool get(ce_polarity&) const { return false; }
    virtual bool get(ce_strobeMode&) const { return false; }
    virtual bool get(ce_shutterLine&) const { return false; }
    virtual bool get(ce_shutterGranularity&) const { return false; }
    virtual bool get(ce_shutterMode&) const { return false; }
    virtual bool get(ce_interface&) const { return false; }
    virtual bool get(ce_direction&) const { return false; }
    virtual bool get(ce_pclkSource&) const { return false; }
    virtual bool get(ce_refType&) const { return false; }
    virtual bool get(ce_sigReference&) const { return false; }
    virtual bool get(ce_vdSignal&) const { return false; }
    virtual bool get(ce_hdSignal&) const { return false; }
    virtual bool get(ce_colorPlaneOrder&) const { return false; }
    virtual bool get(ce_tapInterleave&) const { return false; }
    virtual bool get(ce_pelType&) const { return false; }
    virtual bool get(ce_vidEncode&) const { return false; }
    virtual bool get(ce_vidInterface&) const { return false; }
    virtual bool get(std::u16string&) const { return false; }
    virtual bool get(bool&) const { return false; }
    virtual bool get(int32_t&) const { return false; }
    virtual bool get(double&) const { return false; }

    // Lists: the number of points (0 for other entries), appending and
    // replacing points (BadType for other entries; BadIndex for an index out
    // of range).
    virtual int32_t pointCount() const { return 0; }
    virtual void append(const cs_v_timingSpec&) { badType(); }
    virtual void append(const cs_h_timingSpec&) { badType(); }
    virtual void replace(int32_t, const cs_v_timingSpec&) { badType(); }
    virtual void replace(int32_t, const cs_h_timingSpec&) { badType(); }

protected:
    [[noreturn]] static void badType() { throw BadType(); }
};

using cc_camCfgEntryPH = ccPtrHandle<cc_camCfgEntry>;

// Text and archive forms of the value types.
namespace cc_camCfgText {
void write(std::u16string& out, int32_t v);
void write(std::u16string& out, double v);
void write(std::u16string& out, bool v);
void write(std::u16string& out, const std::u16string& v);
void write(std::u16string& out, const cs_h_timingSpec& v);
void write(std::u16string& out, const cs_v_timingSpec& v);
template <class E>
    requires std::is_enum_v<E>
void write(std::u16string& out, E v) {
    out.append(cfCcfSpellingOf(v));
}

void read(std::u16string& in, int32_t& v);
void read(std::u16string& in, double& v);
void read(std::u16string& in, bool& v);
void read(std::u16string& in, std::u16string& v);
void read(std::u16string& in, cs_h_timingSpec& v);
void read(std::u16string& in, cs_v_timingSpec& v);

void archive(ccArchive& ar, int32_t& v);
void archive(ccArchive& ar, double& v);
void archive(ccArchive& ar, bool& v);
void archive(ccArchive& ar, std::u16string& v);
void archive(ccArchive& ar, cs_h_timingSpec& v);
void archive(ccArchive& ar, cs_v_timingSpec& v);
template <class E>
    requires std::is_enum_v<E>
void archive(ccArchive& ar, E& v) {
    auto n = static_cast<int32_t>(v);
    archive(ar, n);
    v = static_cast<E>(n);
}
// Loading a list: checks that count points of pointBytes each can be there.
void requireListBytes(ccArchive& ar, int32_t count, uint64_t pointBytes);
} // namespace cc_camCfgText

// An entry holding one value of type T.
template <class T>
class cc_camCfgElement : public cc_camCfgEntry {
    using Param = std::conditional_t<std::is_same_v<T, std::u16string>, const T&, T>;

public:
    using ValueType = T;
    cc_camCfgElement() = default;
    explicit cc_camCfgElement(T v) : value_(std::move(v)) {}

    const T& value() const noexcept { return value_; }

    bool text(std::u16string& text, bool write) override {
        if (write) {
            cc_camCfgText::write(text, value_);
            return true;
        }
        if constexpr (std::is_enum_v<T>) {
            return cc_AcqStringHelper::parseEnum(text, value_);
        } else {
            T v{};
            cc_camCfgText::read(text, v);
            value_ = std::move(v);
            return true;
        }
    }
    void archive(ccArchive& ar, bool write) override {
        (void)write; // the archive's own mode decides
        cc_camCfgText::archive(ar, value_);
    }
    bool equals(const cc_camCfgEntry& other) const override {
        if (typeid(other) != typeid(*this)) return false;
        return static_cast<const cc_camCfgElement&>(other).value_ == value_;
    }

    using cc_camCfgEntry::get;
    using cc_camCfgEntry::set;
    void set(Param v) override { value_ = v; }
    bool get(T& v) const override {
        v = value_;
        return true;
    }

protected:
    T value_{};
};

// A list of timing points; each configuration line of its key appends one.
template <class P>
class cc_camCfgList : public cc_camCfgEntry {
public:
    const std::vector<P>& points() const noexcept { return points_; }

    bool text(std::u16string& text, bool write) override {
        if (write) {
            for (size_t i = 0; i < points_.size(); ++i) {
                if (i != 0) text.append(u"; ");
                cc_camCfgText::write(text, points_[i]);
            }
            return true;
        }
        P p{};
        cc_camCfgText::read(text, p);
        points_.push_back(p);
        return true;
    }
    void archive(ccArchive& ar, bool write) override {
        (void)write;
        auto n = static_cast<int32_t>(points_.size());
        cc_camCfgText::archive(ar, n);
        cc_camCfgText::requireListBytes(ar, n, 1 + sizeof(P::position));
        points_.resize(static_cast<size_t>(n));
        for (P& p : points_) cc_camCfgText::archive(ar, p);
    }
    bool equals(const cc_camCfgEntry& other) const override {
        if (typeid(other) != typeid(*this)) return false;
        return static_cast<const cc_camCfgList&>(other).points_ == points_;
    }

    int32_t pointCount() const override { return static_cast<int32_t>(points_.size()); }
    using cc_camCfgEntry::append;
    using cc_camCfgEntry::hPoint;
    using cc_camCfgEntry::replace;
    using cc_camCfgEntry::vPoint;
    void append(const P& p) override { points_.push_back(p); }
    void replace(int32_t i, const P& p) override { points_[checked(i)] = p; }
    P point(int32_t i) const { return points_[checked(i)]; }

private:
    size_t checked(int32_t i) const {
        if (i < 0 || static_cast<size_t>(i) >= points_.size()) throw cc_CCFParameterMapDefs::BadIndex();
        return static_cast<size_t>(i);
    }
    std::vector<P> points_;
};

class cc_CamConfigHList : public cc_camCfgList<cs_h_timingSpec> {
public:
    cs_h_timingSpec hPoint(int32_t i) const override { return point(i); }
};
class cc_CamConfigVList : public cc_camCfgList<cs_v_timingSpec> {
public:
    cs_v_timingSpec vPoint(int32_t i) const override { return point(i); }
};

#define CC_CAMCONFIG_CLASS(Name, T)                                              \
    class Name : public cc_camCfgElement<T> {                                    \
    public:                                                                      \
        using cc_camCfgElement<T>::cc_camCfgElement;                             \
    }

CC_CAMCONFIG_CLASS(cc_CamConfigVidInterface, cc_ccfEnums::ce_vidInterface);
CC_CAMCONFIG_CLASS(cc_CamConfigVidEncode, cc_ccfEnums::ce_vidEncode);
CC_CAMCONFIG_CLASS(cc_CamConfigPelType, ce_pelType);
CC_CAMCONFIG_CLASS(cc_CamConfigInterleave, cc_ccfEnums::ce_tapInterleave);
CC_CAMCONFIG_CLASS(cc_CamConfigColorPlaneOrder, ce_colorPlaneOrder);
CC_CAMCONFIG_CLASS(cc_CamConfigHdSignal, cc_ccfEnums::ce_hdSignal);
CC_CAMCONFIG_CLASS(cc_CamConfigVdSignal, cc_ccfEnums::ce_vdSignal);
CC_CAMCONFIG_CLASS(cc_CamConfigSigReference, cc_ccfEnums::ce_sigReference);
CC_CAMCONFIG_CLASS(cc_CamConfigRefType, cc_ccfEnums::ce_refType);
CC_CAMCONFIG_CLASS(cc_CamConfigPclkSource, cc_ccfEnums::ce_pclkSource);
CC_CAMCONFIG_CLASS(cc_CamConfigDirection, cc_ccfEnums::ce_direction);
CC_CAMCONFIG_CLASS(cc_CamConfigInterface, cc_ccfEnums::ce_interface);
CC_CAMCONFIG_CLASS(cc_CamConfigShutterMode, cc_ccfEnums::ce_shutterMode);
CC_CAMCONFIG_CLASS(cc_CamConfigShutterGranularity, cc_ccfEnums::ce_shutterGranularity);
CC_CAMCONFIG_CLASS(cc_CamConfigShutterLine, cc_ccfEnums::ce_shutterLine);
CC_CAMCONFIG_CLASS(cc_CamConfigStrobeMode, cc_ccfEnums::ce_strobeMode);
CC_CAMCONFIG_CLASS(cc_CamConfigPolarity, cc_ccfEnums::ce_polarity);
CC_CAMCONFIG_CLASS(cc_CamConfigString, std::u16string);
CC_CAMCONFIG_CLASS(cc_CamConfigBool, bool);

#undef CC_CAMCONFIG_CLASS

class cc_CamConfigInt32 : public cc_camCfgElement<int32_t> {
public:
    using cc_camCfgElement<int32_t>::cc_camCfgElement;
    bool getInt16(int16_t& v) const override {
        v = static_cast<int16_t>(value_);
        return true;
    }
    bool getInt8(int8_t& v) const override {
        v = static_cast<int8_t>(value_);
        return true;
    }
};

class cc_CamConfigDouble : public cc_camCfgElement<double> {
public:
    using cc_camCfgElement<double>::cc_camCfgElement;
    bool getFloat(float& v) const override {
        v = static_cast<float>(value_);
        return true;
    }
};
