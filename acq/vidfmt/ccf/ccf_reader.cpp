/*
 * Reads camera configuration files into logical lines, parses those lines into a cc_camCfgStore
 * and checks the stored checksum. When the checksum holds and a build is requested, it also builds
 * a video format from the store. readFile and readBytes produce a cc_ccfFileInfo; parse or
 * parseAll turn it into a store; processFile drives these steps and turns recorded errors and
 * thrown exceptions into cc_ccfIssue values. cfReadCameraConfigFiles runs this for each file
 * found, logs each issue, and keeps the set under a mutex for cfLastCameraConfigIssues. A
 * namespace-scope object registers that function as the reader during static initialization.
 */
#include "acq/vidfmt/ccf/ccf_reader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <span>

#include "acq/vidfmt/ccf/cam_cfg_entry.h"
#include "acq/vidfmt/ccf/ccf_enums.h"
#include "acq/vidfmt/ccf/checksum.h"
#include "acq/vidfmt/ccf/key_table.h"
#include "acq/vidfmt/ccf/string_helper.h"
#include "acq/vidfmt/ccf/vf_storage.h"
#include "acq/vidfmt/video_format.h"
#include "platform/eventlog/eventlog.h"
#include "platform/fs/paths.h"
#include "platform/text/number.h"
#include "platform/text/utf.h"
#include "std/module/search_path.h"

namespace {

// This is the source name under which every issue is sent to the event log.
constexpr std::u16string_view kEventSource = u"Vexora";

// Splits bytes into physical lines at '\n'.
class PhysicalLines {
public:
    // Only a view is held, so the bytes must outlive this object.
    explicit PhysicalLines(std::string_view bytes) : bytes_(bytes) {}

    // The next physical line, or false at the end. tooLong is set for a line
    // over the limit (its line end, "\n" or "\r\n", not counted).
    bool next(std::string_view& line, bool& tooLong) {
        // A file ending in '\n' yields no trailing empty line, because pos_ then equals the size.
        if (pos_ >= bytes_.size()) return false;
        const size_t nl = bytes_.find('\n', pos_);
        const size_t end = nl == std::string_view::npos ? bytes_.size() : nl;
        line = bytes_.substr(pos_, end - pos_);
        pos_ = nl == std::string_view::npos ? bytes_.size() : nl + 1;
        size_t counted = line.size();
        // Only one final '\r' is discounted, so a CRLF line of exactly kMaxLineBytes content bytes
        // is not too long.
        if (counted > 0 && line.back() == '\r') --counted;
        tooLong = counted > cc_ccfReader::kMaxLineBytes;
        // Numbering starts at 1 and counts every physical line, including blank and comment lines,
        // so issue line numbers match the file as stored.
        ++number_;
        return true;
    }
    int32_t number() const noexcept { return number_; }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
    int32_t number_ = 0;
};

// A physical line cut at its first carriage return, each byte widened.
std::u16string widenedLine(std::string_view line) {
    // Everything from the first '\r' is dropped, not just a trailing one. Each byte becomes one
    // char16_t, with no multi-byte decoding.
    const size_t cr = line.find('\r');
    return plat::widenBytes(cr == std::string_view::npos ? line : line.substr(0, cr));
}

// Example: path "a.ccf" and "(too large)" give "File: a.ccf(too large)"; no space is inserted.
std::u16string fileError(const std::u16string& path, std::u16string_view what) {
    std::u16string text = u"File: ";
    text.append(path).append(what);
    return text;
}

// The mutex guards lastIssues, which is written by the loader and read by
// cfLastCameraConfigIssues.
struct LoadState {
    std::mutex mutex;
    std::vector<cc_ccfIssue> lastIssues;
};
LoadState& loadState() {
    // The state is never freed, so it stays usable during static destruction.
    static auto* s = new LoadState; // read by tests and tools up to the end
    return *s;
}

// Issue reasons of the store's recorded errors: the section and name words,
// then the message (": Parse error on Line [n]: ...").
void collectStoreErrors(const cc_camCfgStore& store, const std::u16string& path, std::vector<cc_ccfIssue>& out,
                        bool checksumFailed) {
    // Sections come in the map's sorted order, not file order; processFile sorts by line only in
    // the check mode.
    for (const auto& [section, list] : store.errors()) {
        for (const cc_camCfgStore::Error& e : list) {
            cc_ccfIssue issue{path, e.line, {}, false};
            // The checksum record already holds the complete message with the path, so it is used
            // unchanged. It marks the file skipped only when checksumFailed is set.
            if (section == kCcfChecksumWord) {
                issue.reason = e.message;
                issue.fileSkipped = checksumFailed;
            } else {
                issue.reason = section;
                // Example: section "S", name "K" and message ": Parse error on Line [4]: Mapping
                // Error" give "S K: Parse error on Line [4]: Mapping Error".
                if (!e.name.empty()) issue.reason.append(u" ").append(e.name);
                issue.reason.append(e.message);
            }
            out.push_back(std::move(issue));
        }
    }
}

struct ReaderInstaller {
    // This runs before main, so the reader is registered without any call from the client.
    ReaderInstaller() { cfSetCameraConfigReader(&cfReadCameraConfigFiles); }
};
const ReaderInstaller installer;

} // namespace

// --- Discovery ------------------------------------------------------------------

std::vector<std::u16string> cc_ccfReader::findFiles() {
    // Directories are tried in search-path order, and the first one with at least one match wins;
    // later directories are not searched. Each path is the directory string followed directly by
    // the name, with nothing inserted.
    for (const std::u16string& dir : cfModuleSearchPath()) {
        if (dir.empty()) continue; // no implicit search of the working folder
        std::vector<std::u16string> found;
        for (std::u16string& name : plat::listMatching(dir, u"**.ccf")) {
            // The suffix test ignores case, so ".CCF" is accepted.
            if (!plat::endsWithNoCase(name, u".ccf")) continue; // ".ccfx" and longer are not ours
            found.push_back(dir + name);
        }
        if (!found.empty()) return found;
    }
    return {};
}

// --- Reading ----------------------------------------------------------------------

cc_ccfFileInfoPH cc_ccfReader::readFile(const std::u16string& path, bool keepComments) {
    // The length is checked before opening, so an overlong path throws without touching the file
    // system.
    if (path.size() > kMaxPathLength) throw GeneralError(fileError(path, u"(path too long)"));
    std::FILE* f = plat::openBinary(path);
    if (f == nullptr) throw GeneralError(fileError(path, u"(couldn't be opened)"));
    // Closes the file on every exit, including the throws below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    std::string bytes;
    char buffer[8192];
    bool failed = false;
    while (true) {
        // A short read ends the loop, and ferror then separates a read failure from end of file.
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        bytes.append(buffer, n);
        // The size is checked after each chunk, so reading stops at most one buffer past the limit
        // instead of loading the whole file.
        if (bytes.size() > kMaxFileBytes) throw GeneralError(fileError(path, u"(too large)"));
        if (n < sizeof buffer) {
            failed = std::ferror(f) != 0;
            break;
        }
    }
    if (failed) throw GeneralError(fileError(path, u"(couldn't be read)"));
    return readBytes(bytes, path, keepComments);
}

cc_ccfFileInfoPH cc_ccfReader::readBytes(std::string_view bytes, std::u16string path, bool keepComments) {
    cc_ccfFileInfoPH info(new cc_ccfFileInfo);
    info->path = std::move(path);
    PhysicalLines physical(bytes);
    // An odd total means a quoted value is still open, and the next content line is joined to it.
    size_t quotes = 0; // double quotes over the content lines so far
    std::string_view raw;
    bool tooLong = false;
    while (physical.next(raw, tooLong)) {
        const int32_t number = physical.number();
        // The lines before an overlong line are kept; processFile reports it as a non-fatal issue.
        if (tooLong) {
            info->overlongLine = number;
            break;
        }
        std::u16string line = widenedLine(raw);
        // Blank lines are skipped and leave the quote count unchanged.
        if (line.empty()) continue;

        if (const size_t slashes = line.find(u"//"); slashes != std::u16string::npos) {
            // comments is keyed by physical line number, and the text is stored without the
            // slashes.
            if (keepComments) info->comments[number] = line.substr(slashes + 2);
            line.resize(slashes);
        } else if (const size_t open = line.find(u"/*"); open != std::u16string::npos) {
            // The comment runs to the next "*/"; the rest of that line goes too.
            std::u16string comment;
            size_t close = line.find(u"*/", open + 2);
            comment = line.substr(open + 2, close == std::u16string::npos ? std::u16string::npos : close - open - 2);
            line.resize(open);
            while (close == std::u16string::npos) {
                std::string_view more;
                bool moreTooLong = false;
                // A file that ends inside a block comment is only flagged here; it is not reported
                // as an issue.
                if (!physical.next(more, moreTooLong)) {
                    info->endedInBlockComment = true;
                    break;
                }
                if (moreTooLong) { // ends the reading once the text before the comment is taken
                    info->overlongLine = physical.number();
                    break;
                }
                const std::u16string inside = widenedLine(more);
                close = inside.find(u"*/");
                comment.push_back(u'\n');
                comment.append(inside.substr(0, close));
            }
            // The whole block comment is keyed by the line on which it opened.
            if (keepComments) info->comments[number] = std::move(comment);
        }
        if (line.empty()) {
            // A line left empty must still end the loop if its block comment ran into an overlong
            // line.
            if (info->overlongLine != -1) break;
            continue;
        }

        // The checksum line is recognized wherever the word appears and is kept out of lines, so
        // it never enters the computed checksum. A later checksum line overwrites an earlier one.
        if (const size_t word = line.find(kCcfChecksumWord); word != std::u16string::npos) {
            const auto value = plat::scanHex32(std::u16string_view(line).substr(word + kCcfChecksumWord.size()));
            // An unreadable value stores 0 with checksumReadable false, and checksumHolds then
            // fails.
            info->storedChecksum = value.value_or(0);
            info->checksumReadable = value.has_value();
            info->checksumLine = number;
            info->checksumLineText = line;
        } else {
            if (quotes % 2 == 0 || info->lines.empty()) {
                info->lines.push_back(line);
                info->lineNumbers.push_back(number);
            } else {
                // Example: a line ending in "ab and the next line cd" become one logical line
                // holding "abcd". lineNumbers keeps only the first line's number.
                info->lines.back().append(line); // a quoted value still open: joined without separator
            }
            // Quotes are counted after joining, so a continuation that closes the quote makes the
            // total even again.
            quotes += static_cast<size_t>(std::count(line.begin(), line.end(), u'"'));
        }
        if (info->overlongLine != -1) break;
    }
    return info;
}

// --- Parsing ------------------------------------------------------------------------

namespace {

// The spellings an enumeration entry takes; empty for other entries.
template <class... E>
std::span<const std::u16string_view> spellingsOf(const cc_camCfgEntry& entry) {
    std::span<const std::u16string_view> out;
    // Each listed enumeration is tried in turn and the first match is kept. The macro-made classes
    // derive from cc_camCfgElement<T>, so the dynamic_cast finds them.
    auto tryOne = [&]<class T>() {
        if (out.empty() && dynamic_cast<const cc_camCfgElement<T>*>(&entry) != nullptr) out = cfCcfSpellings<T>();
    };
    (tryOne.template operator()<E>(), ...);
    return out;
}

std::u16string allowedSpellings(const cc_camCfgEntry& entry) {
    using namespace cc_ccfEnums;
    const auto all =
        spellingsOf<ce_vidInterface, ce_vidEncode, ce_tapInterleave, ce_hdSignal, ce_vdSignal, ce_sigReference,
                    ce_refType, ce_pclkSource, ce_direction, ce_interface, ce_shutterMode, ce_shutterGranularity,
                    ce_shutterLine, ce_strobeMode, ce_polarity, ce_pelType, ce_colorPlaneOrder>(entry);
    std::u16string text;
    // Example: a ce_refType entry gives "drive, sync".
    for (const std::u16string_view word : all) text.append(text.empty() ? u"" : u", ").append(word);
    return text;
}

// One content line into the store. Unknown keys and spellings are recorded;
// a missing "=" or a malformed value throws. With listAllowed, an unknown
// spelling's record names the spellings the key takes.
void parseLine(cc_camCfgStore& store, const cc_ccfKeyTable& table, const std::u16string& line, int32_t lineNumber,
               bool listAllowed) {
    std::u16string rest = line;
    const std::u16string section = cc_AcqStringHelper::nextWord(rest);
    // A line with no first word is ignored.
    if (section.empty()) return;
    const std::u16string name = cc_AcqStringHelper::nextWord(rest);
    const cc_ccfKeyTable::Row* row = table.find(section, name);
    // An unknown section or name is recorded as a Mapping Error and the line is skipped, with no
    // exception.
    if (row == nullptr) {
        store.addParseError(section, name, lineNumber, u"Mapping Error");
        return;
    }
    cc_camCfgEntryPH existing = store.entry(row->id);
    // A key given again reuses its entry: a list gains another point, and a single value is
    // overwritten.
    cc_camCfgEntryPH entry = existing ? existing : row->factory();

    size_t eq = 0;
    while (eq < rest.size() && cc_AcqStringHelper::isBlank(rest[eq])) ++eq;
    // Only blanks may stand between the name and "=". Anything else throws, which ends parse and
    // becomes a fatal issue in parseAll.
    if (eq == rest.size() || rest[eq] != u'=') throw cc_AcqStringHelper::EqualsNotFound();
    size_t value = eq + 1;
    while (value < rest.size() && cc_AcqStringHelper::isBlank(rest[value])) ++value;
    // With nothing after it, the "=" itself (and its blanks) is the value.
    rest.erase(0, value < rest.size() ? value : eq);

    // A false result comes only from an enumeration spelling that is not in the table; malformed
    // numbers, booleans and strings throw instead.
    if (!entry->text(rest, false)) {
        std::u16string reason = u"Bad Enum Value";
        // The allowed list is empty for entries that are not enumerations, and then nothing is
        // added.
        if (listAllowed) {
            if (const std::u16string allowed = allowedSpellings(*entry); !allowed.empty())
                reason.append(u" (allowed: ").append(allowed).append(u")");
        }
        store.addParseError(section, name, lineNumber, reason);
        return;
    }
    // A new entry is stored only after its value parsed, so a line that throws or has a bad
    // spelling leaves no entry for the key.
    if (!existing) store.setEntry(row->id, entry);
}

cc_camCfgStorePH newStore(const cc_ccfFileInfo& info) {
    cc_camCfgStorePH store(new cc_camCfgStore);
    if (!info.comments.empty()) {
        // With no content lines, every comment belongs to the header.
        const int32_t firstContent = info.lineNumbers.empty() ? INT32_MAX : info.lineNumbers.front();
        for (const auto& [line, text] : info.comments) {
            // The map is ordered by line, so the loop stops at the first comment at or after the
            // first content line. A comment on that content line is not part of the header.
            if (line >= firstContent) break;
            if (!store->headerComment.empty()) store->headerComment.push_back(u'\n');
            store->headerComment.append(text);
        }
    }
    return store;
}

} // namespace

// Stops at the first line that throws and lets the exception out. failedLine then names that line,
// and it is reset to -1 only when every line parsed.
cc_camCfgStorePH cc_ccfReader::parse(const cc_ccfFileInfo& info, int32_t* failedLine) {
    cc_camCfgStorePH store = newStore(info);
    const cc_ccfKeyTable& table = cc_ccfKeyTable::instance();
    for (size_t i = 0; i < info.lines.size(); ++i) {
        // The guard gives -1 if lineNumbers is ever shorter than lines.
        const int32_t lineNumber = i < info.lineNumbers.size() ? info.lineNumbers[i] : -1;
        if (failedLine) *failedLine = lineNumber;
        parseLine(*store, table, info.lines[i], lineNumber, false);
    }
    if (failedLine) *failedLine = -1;
    return store;
}

// Unlike parse, each line's exception is caught as a fatal issue and the loop goes on, so all of
// the file's problems are listed. Entries from the lines that parsed stay in the store.
cc_camCfgStorePH cc_ccfReader::parseAll(const cc_ccfFileInfo& info, std::vector<cc_ccfIssue>& fatal) {
    cc_camCfgStorePH store = newStore(info);
    const cc_ccfKeyTable& table = cc_ccfKeyTable::instance();
    for (size_t i = 0; i < info.lines.size(); ++i) {
        const int32_t lineNumber = i < info.lineNumbers.size() ? info.lineNumbers[i] : -1;
        try {
            parseLine(*store, table, info.lines[i], lineNumber, true);
        } catch (const ccExceptionWithString& e) {
            fatal.push_back(cc_ccfIssue{info.path, lineNumber, e.text(), true});
        } catch (const ccException& e) {
            fatal.push_back(cc_ccfIssue{info.path, lineNumber, e.message(), true});
        }
    }
    return store;
}

// The checksum covers only the logical lines as joined; comments and the checksum line are
// excluded.
uint32_t cc_ccfReader::computedChecksum(const cc_ccfFileInfo& info) { return cfCcfChecksum(info.lines); }

bool cc_ccfReader::checksumHolds(const cc_ccfFileInfo& info) {
    if (!info.checksumReadable) return false;
    // The skip value accepts the file without computing anything.
    if (info.storedChecksum == kCcfSkipChecksum) return true;
    // Acceptance is decided by cfCcfChecksumAccepts, not by plain equality.
    return cfCcfChecksumAccepts(info.storedChecksum, computedChecksum(info));
}

// --- Processing and loading ---------------------------------------------------------

std::u16string cc_ccfIssue::describe() const {
    std::u16string text = u"File ";
    text.append(path);
    if (line != -1) text.append(u", line ").append(plat::toU16(line));
    text.append(u": ").append(reason);
    return text;
}

bool cc_ccfFileResult::skipped() const {
    // The file counts as skipped as soon as any one issue is fatal.
    return std::any_of(issues.begin(), issues.end(), [](const cc_ccfIssue& i) { return i.fileSkipped; });
}

namespace {

// build requests a format when the checksum holds, and everyProblem selects parseAll and line
// sorting. line tracks where parse stopped, so a thrown exception's issue names that line.
cc_ccfFileResult processFile(const std::u16string& path, bool build, bool everyProblem) {
    cc_ccfFileResult result;
    result.path = path;
    int32_t line = -1;
    try {
        result.info = cc_ccfReader::readFile(path);
        const cc_ccfFileInfo& info = *result.info;
        if (info.overlongLine != -1) {
            plat::U16Builder reason;
            reason << u"line longer than " << static_cast<unsigned>(cc_ccfReader::kMaxLineBytes)
                   << u" bytes; the rest of the file is not read";
            result.issues.push_back(cc_ccfIssue{path, info.overlongLine, std::move(reason).str(), false});
        }
        std::vector<cc_ccfIssue> fatal;
        result.store = everyProblem ? cc_ccfReader::parseAll(info, fatal) : cc_ccfReader::parse(info, &line);
        // Reset after parsing so that exceptions from later steps are not tied to a content line.
        line = -1;
        result.computedChecksum = cc_ccfReader::computedChecksum(info);
        result.checksumOk = cc_ccfReader::checksumHolds(info);
        // The failure is recorded in the store under the checksum word, so collectStoreErrors
        // turns it into a fatal issue.
        if (!result.checksumOk) {
            std::u16string message = path;
            message.append(u": Invalid Checksum");
            result.store->addError(std::u16string(kCcfChecksumWord),
                                   cc_camCfgStore::Error{{}, std::move(message), info.checksumLine});
        }
        collectStoreErrors(*result.store, path, result.issues, !result.checksumOk);
        // Every problem in the order of the file's lines (a line that stops
        // the loading among them).
        result.issues.insert(result.issues.end(), fatal.begin(), fatal.end());
        if (everyProblem)
            std::stable_sort(result.issues.begin(), result.issues.end(),
                         [](const cc_ccfIssue& a, const cc_ccfIssue& b) {
                             // Issues without a line sort last. The stable sort keeps the earlier
                             // relative order of issues on the same line.
                             return (a.line == -1 ? INT32_MAX : a.line) < (b.line == -1 ? INT32_MAX : b.line);
                         });
        // Parse errors recorded in the store do not prevent building; only the checksum and build
        // decide.
        if (result.checksumOk && build) result.formatBuilt = cfBuildFormatFromStore(*result.store);
    } catch (const ccExceptionWithString& e) {
        result.issues.push_back(cc_ccfIssue{path, line, e.text(), true});
    } catch (const ccException& e) {
        result.issues.push_back(cc_ccfIssue{path, line, e.message(), true});
    } catch (const std::exception& e) {
        // Other standard exceptions are also turned into a fatal issue instead of leaving the
        // loader.
        std::u16string reason = u"unexpected failure: ";
        reason.append(plat::utf8ToUtf16(e.what()));
        result.issues.push_back(cc_ccfIssue{path, line, std::move(reason), true});
    }
    return result;
}

} // namespace

// This is the loading path: it stops at the first line that throws.
cc_ccfFileResult cfProcessCameraConfigFile(const std::u16string& path, bool build) {
    return processFile(path, build, false);
}

// This never builds a format and lists every problem, sorted by line.
cc_ccfFileResult cfCheckCameraConfigFile(const std::u16string& path) { return processFile(path, false, true); }

void cfReadCameraConfigFiles() {
    std::vector<cc_ccfIssue> issues;
    // findFiles answers the files of one directory only.
    for (const std::u16string& path : cc_ccfReader::findFiles()) {
        cc_ccfFileResult result = cfProcessCameraConfigFile(path, true);
        for (cc_ccfIssue& issue : result.issues) {
            // Fatal issues are logged as errors, the others as warnings.
            plat::reportEvent(issue.fileSkipped ? plat::EventType::Error : plat::EventType::Warning, kEventSource,
                              issue.describe());
            issues.push_back(std::move(issue));
        }
    }
    LoadState& state = loadState();
    // The set is replaced as a whole under the lock, so cfLastCameraConfigIssues sees either the
    // old set or the new one.
    std::lock_guard lock(state.mutex);
    state.lastIssues = std::move(issues);
}

std::vector<cc_ccfIssue> cfLastCameraConfigIssues() {
    LoadState& state = loadState();
    std::lock_guard lock(state.mutex);
    // Returns a copy taken under the lock.
    return state.lastIssues;
}
