#include "tools/ccftool/ccf_tool.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>

#include "acq/vidfmt/ccf/ccf_reader.h"
#include "acq/vidfmt/ccf/checksum.h"
#include "platform/fs/paths.h"
#include "platform/fs/write.h"
#include "platform/text/number.h"
#include "platform/text/utf.h"
#include "tools/common/output.h"

namespace vexccf {
namespace {

std::string utf8(std::u16string_view s) { return plat::utf16ToUtf8(s); }

std::string hex8(uint32_t v) { return utf8(plat::toU16Hex(v, 8, true)); }

// Narrows text whose code units are widened bytes back to those bytes.
std::string narrowBytes(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

// Text from a file for the console: control characters and the like
// written as escapes, so a binary file cannot garble the report.
std::string printable(std::u16string_view s) {
    std::u16string out;
    for (char16_t c : s) {
        if (plat::isPrintable(c)) {
            out.push_back(c);
        } else {
            out.append(c < 0x100 ? u"\\x" : u"\\u");
            out.append(plat::toU16Hex(c, c < 0x100 ? 2 : 4, true));
        }
    }
    return utf8(out);
}

// An issue's reason without the file's name at its front (the checksum's
// record carries it; the report names the file once).
std::string reasonOf(const cc_ccfIssue& issue) {
    std::u16string_view reason = issue.reason;
    const std::u16string prefix = issue.path + u": ";
    if (reason.substr(0, prefix.size()) == prefix) reason.remove_prefix(prefix.size());
    return printable(reason);
}

void writeIssue(std::ostream& out, const std::string& file, const cc_ccfIssue& issue) {
    out << file;
    if (issue.line != -1) out << ':' << issue.line;
    out << ": " << reasonOf(issue) << '\n';
}

// Why a file cannot be read ("" when it can).
std::string unreadable(const std::string& file) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(file, ec);
    if (ec) return ec.message();
    if (std::filesystem::is_directory(st)) return "it is a folder";
    if (!plat::readWholeFile(plat::utf8ToUtf16(file))) return "it cannot be read (no permission?)";
    return {};
}

} // namespace

namespace {

// What the check found in one file.
struct FileCheck {
    std::string file;
    std::string unreadable;        // why the file cannot be opened ("" when it can)
    cc_ccfFileResult result;
    std::optional<std::string> checksumNote; // stored and computed, when they differ
    std::u16string formatName;
    bool ok() const { return unreadable.empty() && result.issues.empty(); }
};

FileCheck checkOne(const std::string& file) {
    FileCheck c;
    c.file = file;
    c.unreadable = unreadable(file);
    if (!c.unreadable.empty()) return c;
    c.result = cfCheckCameraConfigFile(plat::utf8ToUtf16(file));
    const cc_ccfFileResult& r = c.result;
    if (r.info && !r.checksumOk && r.store)
        c.checksumNote = "checksum stored 0x" + hex8(r.info->storedChecksum) +
                         (r.info->checksumReadable ? "" : " (not a hexadecimal number)") + ", computed 0x" +
                         hex8(r.computedChecksum);
    if (r.store && !r.store->read(cc_ccfKey::name, c.formatName)) c.formatName.clear();
    return c;
}

void writeText(const FileCheck& c, std::ostream& out) {
    if (!c.unreadable.empty()) {
        out << c.file << ": cannot be opened: " << c.unreadable << '\n';
        return;
    }
    for (const cc_ccfIssue& issue : c.result.issues) writeIssue(out, c.file, issue);
    if (c.checksumNote) out << c.file << ": " << *c.checksumNote << '\n';
    if (!c.ok()) return;
    if (c.formatName.empty()) out << c.file << ": OK (no format name: the file describes no format)\n";
    else out << c.file << ": OK (format \"" << printable(c.formatName) << "\")\n";
}

void writeJson(const std::vector<FileCheck>& checks, std::ostream& out) {
    vextool::JsonWriter j(out);
    j.beginObject().key("files").beginArray();
    for (const FileCheck& c : checks) {
        j.beginObject().key("file").str(c.file).key("ok").boolean(c.ok());
        j.key("format");
        if (c.ok() && !c.formatName.empty()) j.str(printable(c.formatName));
        else j.null();
        j.key("problems").beginArray();
        if (!c.unreadable.empty())
            j.beginObject().key("line").null().key("message").str("cannot be opened: " + c.unreadable)
                .key("stopsLoading").boolean(true).endObject();
        for (const cc_ccfIssue& issue : c.result.issues) {
            j.beginObject().key("line");
            if (issue.line == -1) j.null();
            else j.num(int64_t{issue.line});
            j.key("message").str(reasonOf(issue)).key("stopsLoading").boolean(issue.fileSkipped).endObject();
        }
        j.endArray();
        j.key("checksum");
        if (c.result.info && c.unreadable.empty()) {
            j.beginObject().key("stored").str("0x" + hex8(c.result.info->storedChecksum));
            j.key("computed").str("0x" + hex8(c.result.computedChecksum)).key("holds").boolean(c.result.checksumOk);
            j.endObject();
        } else {
            j.null();
        }
        j.endObject();
    }
    j.endArray().endObject();
}

} // namespace

int checkFiles(const std::vector<std::string>& files, std::ostream& out, bool json) {
    std::vector<FileCheck> checks;
    int bad = 0;
    for (const std::string& file : files) {
        checks.push_back(checkOne(file));
        if (!checks.back().ok()) ++bad;
        if (!json) writeText(checks.back(), out);
    }
    if (json) writeJson(checks, out);
    return bad;
}

std::string signedBytes(std::string_view bytes, const std::u16string& path, std::vector<std::string>* notes) {
    const cc_ccfFileInfoPH info = cc_ccfReader::readBytes(bytes, path);
    if (info->overlongLine != -1) {
        throw SignError("line " + std::to_string(info->overlongLine) + " is longer than " +
                        std::to_string(cc_ccfReader::kMaxLineBytes) + " bytes; the file cannot be read whole");
    }
    int32_t failedLine = -1;
    cc_camCfgStorePH store;
    try {
        store = cc_ccfReader::parse(*info, &failedLine);
    } catch (const ccExceptionWithString& e) {
        throw SignError("line " + std::to_string(failedLine) + ": " + utf8(e.text()));
    }
    if (notes) {
        for (const auto& [section, list] : store->errors())
            for (const cc_camCfgStore::Error& e : list)
                notes->push_back(printable(section) + " " + printable(e.name) + printable(e.message));
    }
    const uint32_t sum = cc_ccfReader::computedChecksum(*info);
    const std::string line = narrowBytes(cfCcfChecksumLine(sum));
    const std::string compact = narrowBytes(kCcfChecksumWord) + " " + utf8(plat::toU16Hex(sum, 1, true));
    const std::string eol = bytes.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";

    // Candidates, most faithful first; the first that reads back signed with
    // the same content lines wins.
    std::vector<std::string> candidates;
    if (info->checksumLine != -1) {
        size_t start = 0;
        for (int32_t n = 1; n < info->checksumLine; ++n) start = bytes.find('\n', start) + 1;
        // The checksum line's text is a prefix of its physical line; what
        // follows it there (a comment, a carriage return) stays.
        const std::string kept = narrowBytes(info->checksumLineText);
        const std::string_view before = bytes.substr(0, start);
        const std::string_view after = bytes.substr(start + kept.size());
        const size_t word = kept.find(narrowBytes(kCcfChecksumWord));
        size_t valueEnd = word + kCcfChecksumWord.size();
        while (valueEnd < kept.size() && (kept[valueEnd] == ' ' || kept[valueEnd] == '\t')) ++valueEnd;
        while (valueEnd < kept.size() && kept[valueEnd] != ' ' && kept[valueEnd] != '\t') ++valueEnd;
        // 1. only the value replaced;
        candidates.push_back(std::string(before) + kept.substr(0, word) + line + kept.substr(valueEnd) +
                             std::string(after));
        // 2. the whole checksum text replaced (the reader ignores the rest of
        //    that text), if the line would otherwise grow too long;
        candidates.push_back(std::string(before) + line + std::string(after));
        candidates.push_back(std::string(before) + compact + std::string(after));
    }
    // 3. a new last checksum line, or a first one when the file ends inside a
    //    block comment.
    std::string appended(bytes);
    if (!appended.empty() && appended.back() != '\n') appended.append(eol);
    candidates.push_back(appended + line + eol);
    if (info->checksumLine == -1) candidates.push_back(line + eol + std::string(bytes));

    for (const std::string& out : candidates) {
        const cc_ccfFileInfoPH check = cc_ccfReader::readBytes(out, path);
        if (check->overlongLine == -1 && check->lines == info->lines && check->storedChecksum == sum &&
            cc_ccfReader::checksumHolds(*check))
            return out;
    }
    throw SignError("the checksum line cannot be placed without changing the content");
}

int signFile(const std::string& file, std::ostream& out) {
    try {
        const std::u16string path = plat::utf8ToUtf16(file);
        // Only a regular file is signed in place; a pipe or a device is
        // neither read (that could block) nor replaced.
        std::string refused;
        if (!plat::isReplaceable(path, &refused)) throw SignError(refused);
        const auto bytes = plat::readWholeFile(path);
        if (!bytes) throw SignError("cannot be read");
        if (bytes->size() > cc_ccfReader::kMaxFileBytes) throw SignError("too large");
        std::vector<std::string> notes;
        const std::string signedText = signedBytes(*bytes, path, &notes);
        for (const std::string& note : notes) out << file << ": warning: " << note << '\n';
        // Through a temporary file renamed over the target: a symbolic link
        // has its target replaced, the file keeps its permissions.
        std::string error;
        if (signedText != *bytes && !plat::writeFileAtomic(path, signedText.data(), signedText.size(), &error))
            throw SignError(error);
        const cc_ccfFileInfoPH info = cc_ccfReader::readBytes(signedText, path);
        out << file << ": signed, checksum 0x" << hex8(info->storedChecksum) << '\n';
        return 0;
    } catch (const std::exception& e) {
        out << file << ": not signed: " << e.what() << '\n';
        return 1;
    }
}

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Checks and signs camera configuration files (.ccf)", "vexccf"};
    app.require_subcommand(1);
    std::vector<std::string> checkList;
    bool json = false;
    CLI::App* check = app.add_subcommand("check", "parse each file as the library does and report every problem");
    check->add_option("files", checkList, "files to check")->required();
    check->add_flag("--json", json, "the report as JSON");
    std::string signTarget;
    CLI::App* sign = app.add_subcommand("sign", "rewrite the checksum line of a file in place");
    sign->add_option("file", signTarget, "file to sign")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help is no failure; every usage error exits with 2, as vexacq's.
        return app.exit(e, out, err) == 0 ? 0 : 2;
    }
    if (*check) return checkFiles(checkList, out, json) == 0 ? 0 : 1;
    return signFile(signTarget, out);
}

} // namespace vexccf
