#pragma once
// Video formats: one way of acquiring images from one camera. Every listed
// format joins the process-wide registry, keyed by its exact name, whose two
// views (all formats, standard formats) are sorted by UTF-16 code units.
// Formats come from the built-in table (present from library load), the
// acquisition module (at board enumeration) and camera configuration files
// (read once, at the first lookup that loads them); a newer format replaces
// a registered one of the same name. The registry does not own formats.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "acq/module/module_interface.h"
#include "acq/vidfmt/extensions.h"
#include "std/except/acq_errors.h"
#include "std/handle/ptr_handle.h"

using cc_VidFmtBasics = vexmod::cc_VidFmtBasics;
using cc_VidFmtRecord = vexmod::cc_VidFmtRecord;

class ccFrameGrabber;
class ccStdVideoFormat;
class ccAcqFifo;

class ccVideoFormat : public ccVideoFormatDefs {
public:
    virtual ~ccVideoFormat();
    const cc_VidFmtRecord* record() const noexcept { return record_; }

protected:
    explicit ccVideoFormat(const cc_VidFmtRecord* record);

private:
    const cc_VidFmtRecord* record_;
};

class ccStdVideoFormat : public ccVideoFormat {
public:
    // Registers itself when the record's basics are listed. The record (and
    // what it points at) must outlive the format.
    explicit ccStdVideoFormat(const cc_VidFmtRecord* record);
    ~ccStdVideoFormat() override;

    std::u16string name() const { return record()->basics->name; }
    // The own record, or with followAlias the record at the end of the
    // camera information's alias chain (ccVideoFormat::NotFound when an alias
    // names no format; aliases must not loop).
    const cc_VidFmtRecord* resolvedRecord(bool followAlias) const;
    // The library pixel code: from the resolved record's signal information
    // (its peltype), else 1 for pixel kind -1, else the code of the kind.
    int32_t defaultPelFormat() const;
    // The frame grabber's support test: false without implementation, when
    // the per-board registry limits reject the name, or when the alias
    // chain breaks; else the implementation's test for the resolved record
    // and the pixel kind of pelFormat (-1: any).
    bool isSupported(ccFrameGrabber& grabber, int32_t pelFormat) const;
    bool isHidden(ccFrameGrabber& grabber) const;
    // A FIFO for this format on the grabber delivering pelFormat (-1: the
    // default pixel format, support tested for any): codes 1, 3, 4 and 12
    // give the typed FIFOs, any other code a ccStdAcqFifo. Unsupported:
    // ccVideoFormat::NotSupported; no implementation: ccAcqFifo::CouldNotCreate.
    ccPtrHandle<ccAcqFifo> newAcqFifo(ccFrameGrabber& grabber, int32_t pelFormat) const;
    // A grey FIFO when the grabber supports the format as 8-bit grey or
    // 8-bit raw; else ccVideoFormat::NotSupported.
    ccPtrHandle<ccAcqFifo> newAcqFifo(ccFrameGrabber& grabber) const;
    bool fromCameraConfigFile() const;

    // Camera information fields; null when absent or empty.
    const char16_t* cameraManufacturer() const;
    const char16_t* cameraModel() const;
    const char16_t* formatResolution() const;
    const char16_t* formatDriveType() const;
    const char16_t* formatOptions() const;
};

using ccVideoFormatList = std::vector<ccStdVideoFormat*>;

// Every lookup, list and support test below first brings the acquisition
// modules up (cfBringUpAcqModules), so that the modules' formats are known
// to the first of them, whatever else the process did before.

// Exact lookup; does not read configuration files.
ccStdVideoFormat* cfFindVideoFormat(std::u16string_view name);
// The same over the registry as it stands, without bringing the modules up
// (for the built-in table, made during static initialisation).
ccStdVideoFormat* cfFindRegisteredVideoFormat(std::u16string_view name);
// Reads configuration files once, then looks up; ccVideoFormat::NotFound.
ccStdVideoFormat& cfGetVideoFormat(std::u16string_view name);
ccVideoFormatList cfAllVideoFormats();
ccVideoFormatList cfStdVideoFormats();
// The members of list, in order, that the grabber supports in pelFormat.
ccVideoFormatList cfVideoFormatsFor(const ccVideoFormatList& list, ccFrameGrabber& grabber, int32_t pelFormat);
// The formats a frame grabber without link cameras lists (registry order).
ccVideoFormatList cfFrameGrabberFormats(ccFrameGrabber& grabber);

// Brings the modules up, then reads every camera configuration file the
// first time it succeeds; false
// without reading while VEXORA_DISALLOW_CCF_READING is set (consulted on
// every call until a reading has been done). Under the global lock.
bool cfLoadCameraConfigFiles();
// The reader of configuration files, installed by the camera configuration
// subsystem; without one there is nothing to read.
using ccCameraConfigReader = void (*)();
void cfSetCameraConfigReader(ccCameraConfigReader reader);

// The per-board registry limits (keys "board%d" and "board_%s_%d" under
// HKLM "SOFTWARE\Vexora\QVL\utconfig"): whether the board of registration
// index and name may use the format name.
bool cfBoardAllowsFormat(int32_t boardIndex, std::u16string_view boardName, std::u16string_view formatName);
// The same for a frame grabber: a board's limits apply; a frame grabber that
// is no board has none.
bool cfFrameGrabberAllowsFormat(ccFrameGrabber& grabber, std::u16string_view formatName);

// A format reported by the acquisition module; owns its record and texts.
// Made at board enumeration and kept to the end of the process.
void cfRegisterModuleFormat(std::u16string_view name, int32_t width, int32_t height, int32_t bitsPerPel,
                            int32_t pixelKind);
