// libFuzzer target for the message catalogues: arbitrary bytes as a catalogue
// file, read by both readers of the format
//   - the acquisition library's (std/except/messages.h): the file loaded as
//     the catalogue of a registered library and read by cfLoadMessage;
//   - the automation layer's (core/dictionary/catalogue.h): parseCatalogue.
// Both must read exactly what the format says: a first line "VEXCAT 1",
// then "<decimal id>\t<text>" lines (ids 0..4294967295, the first line of an
// id wins, any other line is skipped), the text UTF-8; lines may end in
// "\r\n". The automation layer's reader also turns a written-out "\r\n" in a
// text into a line break. Every id the file names, and every id a sloppy
// reading of an id field could give, is looked up in both.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/dictionary/catalogue.h"
#include "platform/text/utf.h"
#include "std/except/messages.h"
#include "tests/fuzz/fuzz_support.h"

using vexfuzz::require;

namespace {

struct Model {
    bool valid = false;
    std::map<uint32_t, std::string> texts; // raw UTF-8 text
    std::set<uint32_t> probes;             // ids worth asking for
};

std::string_view withoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

Model model(std::string_view bytes) {
    Model m;
    m.probes = {0, 1, 5, 0xFFFFFFFFu};
    size_t end = bytes.find('\n');
    m.valid = withoutCr(bytes.substr(0, end)) == "VEXCAT 1";
    while (end != std::string_view::npos) {
        const size_t start = end + 1;
        end = bytes.find('\n', start);
        const std::string_view line =
            withoutCr(bytes.substr(start, end == std::string_view::npos ? end : end - start));
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        // Whatever digits the id field holds, read loosely (signs, blanks,
        // wrap-around): a reader that does so answers for these ids.
        uint32_t loose = 0;
        bool any = false;
        for (char c : line.substr(0, tab)) {
            if (c >= '0' && c <= '9') {
                loose = loose * 10 + uint32_t(c - '0');
                any = true;
            }
        }
        if (any) {
            m.probes.insert(loose);
            m.probes.insert(uint32_t(0) - loose);
        }
        if (tab == 0 || tab > 10) continue;
        uint64_t id = 0;
        bool digits = true;
        for (char c : line.substr(0, tab)) {
            digits = digits && c >= '0' && c <= '9';
            id = id * 10 + uint64_t(c - '0');
        }
        if (!digits || id > 0xFFFFFFFFu) continue;
        m.texts.emplace(uint32_t(id), std::string(line.substr(tab + 1)));
        m.probes.insert(uint32_t(id));
    }
    return m;
}

std::u16string lineBreaks(std::u16string text) {
    for (size_t at = 0; (at = text.find(u"\\r\\n", at)) != std::u16string::npos; at += 2) text.replace(at, 4, u"\r\n");
    return text;
}

std::string catalogueFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("VEXPLAT_LANGID", "0x0409", 1);
    vexfuzz::isolate();
    const std::string dir = vexfuzz::tempDir() + "/catalogues";
    ::mkdir(dir.c_str(), 0700);
    ::setenv("VEXORA_PATH", dir.c_str(), 1);
    catalogueFile = dir + "/fuzzENU.so";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Model m = model(bytes);

    // The automation layer's reader.
    const auto cat = vexcore::parseCatalogue(bytes);
    require(static_cast<bool>(cat) == m.valid, "parseCatalogue takes a header the format does not (or refuses one)");
    if (cat) {
        require(cat->texts.size() == m.texts.size(), "parseCatalogue holds other ids than the file");
        for (const auto& [id, text] : m.texts) {
            auto it = cat->texts.find(id);
            require(it != cat->texts.end() && it->second == lineBreaks(plat::utf8ToUtf16(text)),
                    "parseCatalogue gives another text than the file");
        }
    }

    // The acquisition library's reader, through a registered catalogue.
    vexfuzz::writeFile(catalogueFile, bytes);
    cfResetMessageCataloguesForTest();
    cfRegisterMessageCatalogue(u"fuzz");
    for (uint32_t id : m.probes) {
        std::u16string want;
        if (m.valid) {
            if (auto it = m.texts.find(id); it != m.texts.end()) want = plat::utf8ToUtf16(it->second);
        }
        require(cfLoadMessage(id) == want, "cfLoadMessage gives another text than the file holds for the id");
    }
    return 0;
}
