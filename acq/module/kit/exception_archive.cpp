#include "acq/module/kit/exception_archive.h"

#include <cstring>

#include "std/persist/name_scramble.h"

namespace vexmodkit {

namespace {

constexpr uint8_t kTagMarker[4] = {0x4F, 0xE5, 0x70, 0x54};
constexpr uint8_t kTypeMarker[4] = {0x6F, 0x8B, 0x68, 0x44};
constexpr uint8_t kIndexMarker[4] = {0x61, 0x13, 0x4D, 0x6B};
constexpr uint8_t kNarrowMark = 0x22;
// Offsets inside records.
constexpr size_t kTagNext = 10;        // marker 4, version 1, id 4, kind 1
constexpr size_t kTypeLinkALow = 9;    // marker 4, version 1, id 4
constexpr size_t kTypeLength = 27;     // ... four links, reserved, length version

class Writer {
public:
    std::vector<uint8_t> bytes;

    size_t tell() const { return bytes.size(); }
    void u8(uint8_t v) { bytes.push_back(v); }
    void raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
    void i16(int16_t v) { i32part(static_cast<uint32_t>(static_cast<uint16_t>(v)), 2); }
    void i32(int32_t v) { i32part(static_cast<uint32_t>(v), 4); }
    void patch32(size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }
    void length(size_t n) {
        if (n < 128) {
            u8(static_cast<uint8_t>(n));
        } else {
            u8(static_cast<uint8_t>((n >> 8) | 0x80));
            u8(static_cast<uint8_t>(n & 0xFF));
        }
    }
    void narrow(const std::string& s) {
        length(s.size());
        u8(kNarrowMark);
        raw(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        u8(kNarrowMark);
    }
    void wide(std::u16string_view s) {
        length(s.size());
        u8(0xFF);
        u8(0xFE);
        for (char16_t c : s) {
            u8(static_cast<uint8_t>(c & 0xFF));
            u8(static_cast<uint8_t>(c >> 8));
        }
        u8(0xFF);
        u8(0xFE);
    }
    // A type record with 32-bit links; returns its start.
    size_t typeRecord(int32_t id, int32_t linkA, int32_t linkB, const std::string& name) {
        size_t start = tell();
        raw(kTypeMarker, 4);
        u8(0);
        i32(id);
        i32(linkA);
        i32(linkB);
        i32(linkA < 0 ? -1 : 0);
        i32(linkB < 0 ? -1 : 0);
        u8(0); // reserved
        u8(0); // length version: 32-bit fields
        i32(0); // record length (patched)
        i32(0);
        u8(0);
        u8(0);
        narrow(ccNameScramble::scramble(name));
        i16(0);
        return start;
    }
    size_t tag(int32_t id, uint8_t kind, int32_t previous) {
        size_t start = tell();
        raw(kTagMarker, 4);
        u8(0);
        i32(id);
        u8(kind);
        i32(0); // next (patched when another tag follows)
        i32(previous);
        return start;
    }

private:
    void i32part(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

ExceptionForm exceptionForm(const std::string& c) {
    for (const char* p : {"ccBoard::", "ccGigEVisionCamera::", "ccImagingDevice::", "ccAccelerator::"})
        if (startsWith(c, p)) return ExceptionForm::Board;
    for (const char* p : {"ccAcqImage::", "ccUnknownError", "ccCameraPort::", "ccVexLinkFrameGrabber::",
                          "cc_ParseError"})
        if (startsWith(c, p)) return ExceptionForm::WithString;
    return ExceptionForm::Plain;
}

std::vector<uint8_t> archiveException(const std::string& className, std::u16string_view text16, int32_t systemError) {
    Writer w;
    // Header: seekable, format version 1, little-endian.
    w.u8(3);
    w.u8(1);
    // Root index record.
    w.raw(kIndexMarker, 4);
    w.u8(0);
    for (int i = 0; i < 5; ++i) w.i32(0);
    w.u8(0);
    // Root type record (id 0, no type); its forward link is set below.
    const size_t rootType = w.typeRecord(0, 0, 0, "$nt");
    // Root tag and the completion word (0: the archive was closed properly).
    const size_t rootTag = w.tag(0, 0, 0);
    w.i32(0);
    // The exception: a defining tag, its type record linked back to the root
    // record, then the body.
    const size_t tag = w.tag(1, 1, static_cast<int32_t>(rootTag) - static_cast<int32_t>(w.tell()));
    w.patch32(rootTag + kTagNext, static_cast<int32_t>(tag - rootTag));
    const size_t start = w.tell();
    const size_t type = w.typeRecord(1, 0, static_cast<int32_t>(rootType) - static_cast<int32_t>(start), className);
    w.patch32(rootType + kTypeLinkALow, static_cast<int32_t>(type - rootType));

    const ExceptionForm form = exceptionForm(className);
    // One version byte per level: the payload level, ccException, ccPersistent.
    if (form != ExceptionForm::Plain) w.u8(0);
    w.u8(0);
    w.u8(0);
    if (form != ExceptionForm::Plain) w.wide(text16);
    if (form == ExceptionForm::Board) w.i32(systemError);
    w.patch32(type + kTypeLength, static_cast<int32_t>(w.tell() - type));
    return w.bytes;
}

} // namespace vexmodkit
