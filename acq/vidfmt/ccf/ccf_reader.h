#pragma once
// Camera configuration files (".ccf"): finding them along the module search
// path, reading their lines (comments removed, quoted values joined, the
// checksum line taken apart), parsing the lines into a cc_camCfgStore, and
// checking the checksum.
//
// Loading reads every file found; a file that cannot be read or parsed is
// reported (event log, and the list of the last loading's issues) and
// skipped, and the other files still load.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "acq/vidfmt/ccf/cam_cfg_store.h"
#include "std/except/ccf_errors.h"
#include "std/handle/ptr_handle.h"

// What was read from one file.
class cc_ccfFileInfo : public ccRepBase {
public:
    std::u16string path;
    // Content lines after comment removal and quote joining, each with the
    // physical line (from 1) where it begins.
    std::vector<std::u16string> lines;
    std::vector<int32_t> lineNumbers;
    // Comment texts by the physical line where they begin (only when asked).
    std::map<int32_t, std::u16string> comments;
    // The value of the last checksum line; 0 without one.
    uint32_t storedChecksum = 0;
    // False when the last checksum line held no hexadecimal number; such a
    // file fails the checksum.
    bool checksumReadable = true;
    // The physical line of the last checksum line (-1: none) and its text
    // after comment removal (a prefix of the physical line).
    int32_t checksumLine = -1;
    std::u16string checksumLineText;
    // The physical line longer than the limit that ended the reading (-1: none).
    int32_t overlongLine = -1;
    // The file ended inside a block comment.
    bool endedInBlockComment = false;
};
using cc_ccfFileInfoPH = ccPtrHandle<cc_ccfFileInfo>;

struct cc_ccfIssue;

class cc_ccfReader : public cc_ccfReaderDefs {
public:
    static constexpr size_t kMaxLineBytes = 255;   // a physical line, its line end not counted
    static constexpr size_t kMaxPathLength = 260;  // code units
    static constexpr size_t kMaxFileBytes = 1u << 20;

    // The files to read, in reading order: the ".ccf" files (extension in any
    // case, nothing after it) of the first folder on the module search path
    // that has any, in the folder listing's stable order.
    static std::vector<std::u16string> findFiles();

    // Reads a file. GeneralError "File: <path>(path too long)",
    // "File: <path>(couldn't be opened)" or "File: <path>(too large)".
    static cc_ccfFileInfoPH readFile(const std::u16string& path, bool keepComments = false);
    // The same over bytes already in memory (no size limit applied).
    static cc_ccfFileInfoPH readBytes(std::string_view bytes, std::u16string path, bool keepComments = false);

    // Parses the content lines. Unknown keys ("Mapping Error") and unknown
    // spellings ("Bad Enum Value") are recorded in the store; a missing "="
    // throws cc_AcqStringHelper::EqualsNotFound and a malformed value
    // cc_AcqStringHelper::BadVal. failedLine (when given) receives the
    // physical line being parsed, so a caller can name it after a throw.
    static cc_camCfgStorePH parse(const cc_ccfFileInfo& info, int32_t* failedLine = nullptr);
    // Parses as parse does, for a check that reports every problem: a line
    // that would throw is recorded in fatal (its line and the reason) and
    // the parsing goes on with the next; an unknown spelling's record names
    // the spellings the key takes.
    static cc_camCfgStorePH parseAll(const cc_ccfFileInfo& info, std::vector<cc_ccfIssue>& fatal);

    // The checksum of the content lines.
    static uint32_t computedChecksum(const cc_ccfFileInfo& info);
    // Whether the stored checksum accepts the content lines.
    static bool checksumHolds(const cc_ccfFileInfo& info);
};

// One problem found in a file.
struct cc_ccfIssue {
    std::u16string path;
    int32_t line = -1;     // physical line, -1 when it concerns the whole file
    std::u16string reason;
    bool fileSkipped = false; // the file yields no format because of it
    // "File <path>, line <n>: <reason>" (the line part left out for -1).
    std::u16string describe() const;
};

// The outcome of processing one file.
struct cc_ccfFileResult {
    std::u16string path;
    std::vector<cc_ccfIssue> issues;
    cc_ccfFileInfoPH info;   // null when the file could not be read
    cc_camCfgStorePH store;  // null when parsing failed
    uint32_t computedChecksum = 0;
    bool checksumOk = false;
    bool formatBuilt = false;
    bool skipped() const;
};

// Reads, parses and checks one file as the loading does; with build set it
// also builds and registers the format when the checksum holds. Never
// throws for bad file content: every problem becomes an issue.
cc_ccfFileResult cfProcessCameraConfigFile(const std::u16string& path, bool build);

// The same for a check (nothing built): every problem of the file, in line
// order, a line that stops the loading included (issues after it too; the
// file is then marked skipped), and an unknown spelling with the spellings
// its key takes.
cc_ccfFileResult cfCheckCameraConfigFile(const std::u16string& path);

// Reads every file that findFiles names (the reader that video format
// lookups install); each issue goes to the event log and to the list below.
void cfReadCameraConfigFiles();

// The issues of the most recent cfReadCameraConfigFiles.
std::vector<cc_ccfIssue> cfLastCameraConfigIssues();
