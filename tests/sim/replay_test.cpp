// Replay: a camera plays image files (PNG 8/16-bit grey and colour, raw
// files of a given size and kind) from a list or a folder, looping or once,
// pel for pel in the FIFO's pixel kind; files that do not fit the format are
// refused when the FIFO is made, with the file and the sizes named.
#include <png.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/sim/fifo_fakes.h"
#include "tests/support/temp_env.h"

namespace simtest {
namespace {

// Every test image is 64 x 48, the size of the "Rep Mono", "Rep Mono16" and "Rep RGB" formats in
// loadRig; only "Rep Small", at 32 wide, disagrees with it.
constexpr int32_t kW = 64, kH = 48;

// A PNG of W x H samples (channels 1 or 3, 8 or 16 bits) written by libpng.
void writePng(const std::string& path, int32_t w, int32_t h, int channels, int bits, const std::vector<uint16_t>& s) {
    png_image img;
    // libpng's simplified API expects the png_image to start zeroed before version and the other
    // fields are set.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    // With neither flag the PNG is 8-bit grey; the colour flag makes it RGB and the linear flag
    // makes each sample 16 bits. For example, channels 3 with bits 8 sets only
    // PNG_FORMAT_FLAG_COLOR.
    img.format = (channels == 3 ? PNG_FORMAT_FLAG_COLOR : 0) | (bits == 16 ? PNG_FORMAT_FLAG_LINEAR : 0);
    std::vector<uint8_t> bytes8;
    const void* buffer = s.data();
    // For 8 bits libpng reads one byte per sample, so the 16-bit samples are narrowed into bytes8.
    // samples() already masks them to 0..255, so no value changes. For 16 bits the uint16_t buffer
    // is passed as it is.
    if (bits == 8) {
        bytes8.assign(s.begin(), s.end());
        buffer = bytes8.data();
    }
    // A row stride of 0 lets libpng work the stride out from width and format. A failed ASSERT
    // here returns only from writePng, not from the calling test.
    ASSERT_NE(png_image_write_to_file(&img, path.c_str(), 0, buffer, 0, nullptr), 0) << img.message;
}

// Samples of frame f: distinct per frame, pel and channel.
std::vector<uint16_t> samples(int f, int channels, int bits) {
    // One entry per sample, e.g. 64 * 48 * 3 = 9216 for colour.
    std::vector<uint16_t> s(static_cast<size_t>(kW) * kH * channels);
    for (size_t i = 0; i < s.size(); ++i) {
        // v = i*7 + f*91 + 13, so frame 1, sample 0 gives 104 and frame 0, sample 0 gives 13.
        const uint32_t v = static_cast<uint32_t>(i * 7 + static_cast<size_t>(f) * 91 + 13);
        // For 16 bits, v*257 + f is kept to 16 bits, so frame 0, sample 0 gives 3341 (0x0D0D). For
        // 8 bits only the low byte of v is kept.
        s[i] = static_cast<uint16_t>(bits == 16 ? (v * 257u + static_cast<uint32_t>(f)) & 0xFFFF : v & 0xFF);
    }
    return s;
}

class SimReplay : public SimTest {
protected:
    void loadRig(const std::string& camera) {
        // The caller's camera text is appended after "[camera 0.0]", so its keys land in that
        // section and each must end with a newline.
        load("[format \"Rep Mono\"]\nwidth = 64\nheight = 48\nbits = 8\nkind = 0\n"
             "[format \"Rep Mono16\"]\nwidth = 64\nheight = 48\nbits = 16\nkind = 9\n"
             "[format \"Rep RGB\"]\nwidth = 64\nheight = 48\nbits = 24\nkind = 7\n"
             "[format \"Rep Small\"]\nwidth = 32\nheight = 48\nbits = 8\nkind = 0\n"
             "[board 0]\n[camera 0.0]\n" + camera);
    }
    // Asks board 0's FIFO factory for a FIFO with the named format and kind. When a status pointer
    // is given, the status is handed back unchecked so refusal tests can inspect it. Otherwise a
    // non-ok status fails the test and prints the simulator's last error.
    Ref<ccIUnknown> fifo(const std::u16string& format, int32_t kind, Status* status = nullptr) {
        auto factory = query<ccIModFifoFactory>(board(0).get(), kIdFifoFactory);
        FormatRecord rec(format, kind);
        Ref<ccIUnknown> f;
        const Status st = factory->newFifo(f.out(), rec.get(), kind);
        if (status != nullptr) *status = st;
        else EXPECT_EQ(st, kModOk) << sim().run("lasterror");
        return f;
    }
    // One started frame; the bytes of its image past the stamp (rowBytes x H), or empty when none came.
    static std::vector<uint8_t> grab(ccIUnknown* f, int32_t ticket, size_t rowBytes, double timeout = 20.0) {
        int32_t started = 0;
        auto m = query<ccIModFifo>(f, kIdFifo);
        EXPECT_EQ(m->start(ticket, &started), kModOk);
        // FakeArgs carries the timeout in seconds that complete waits for the frame.
        FakeArgs args(timeout);
        Ref<ccIUnknown> result;
        if (m->complete(&args, result.out()) != kModOk) return {};
        void* p = nullptr;
        auto data = query<ccIModImageData>(result.get(), kIdImageData);
        // Empty when the result has no image-data face or gives no pel address.
        if (!data || data->pelAddress(&p) != kModOk || p == nullptr) return {};
        const auto* b = static_cast<const uint8_t*>(p);
        // The copy spans rowBytes x kH bytes minus the first 16. For 8-bit grey that is 64*48 - 16
        // = 3056 bytes.
        return std::vector<uint8_t>(b + 16, b + rowBytes * kH);
    }
    // The expected bytes of samples in a kind, past the stamp.
    static std::vector<uint8_t> bytesOf(const std::vector<uint16_t>& s, int bytesPerSample) {
        std::vector<uint8_t> b;
        for (uint16_t v : s) {
            b.push_back(static_cast<uint8_t>(v));
            // Two-byte samples are laid out low byte first, so 3341 (0x0D0D) becomes 0x0D, 0x0D.
            if (bytesPerSample == 2) b.push_back(static_cast<uint8_t>(v >> 8));
        }
        // The same 16 leading bytes are dropped as in grab, so both vectors cover the same span.
        return std::vector<uint8_t>(b.begin() + 16, b.end());
    }
};

TEST_F(SimReplay, PngSequencesComeBackPelForPelAndLoop) {
    const std::string dir = vextest::makeSubDir("replay_png");
    struct Case {
        const char* name;
        const char16_t* format;
        int32_t kind;
        int channels, bits, bytesPerSample;
    };
    const Case cases[] = {
        {"grey 8", u"Rep Mono", 0, 1, 8, 1},
        {"grey 16", u"Rep Mono16", 9, 1, 16, 2},
        {"colour 8", u"Rep RGB", 7, 3, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each kind gets its own folder, so a folder holds only that case's three frames.
        const std::string sub = dir + "/" + std::to_string(c.kind);
        std::filesystem::create_directories(sub);
        std::vector<std::vector<uint16_t>> frames;
        for (int f = 0; f < 3; ++f) {
            frames.push_back(samples(f, c.channels, c.bits));
            // The expectations below compare grab i with frames[i % 3], so the folder must play in
            // the order frame-0, frame-1, frame-2.
            writePng(sub + "/frame-" + std::to_string(f) + ".png", kW, kH, c.channels, c.bits, frames.back());
        }
        loadRig("replay = \"" + sub + "\"\n");
        auto f = fifo(c.format, c.kind);
        ASSERT_TRUE(f);
        // Bytes per image row: 64*1*1 = 64 for grey 8, 64*2 = 128 for grey 16, 64*3 = 192 for
        // colour.
        const size_t rowBytes = static_cast<size_t>(kW) * c.channels * c.bytesPerSample;
        // Tickets 1..5 map to frames 0, 1, 2, 0, 1.
        for (int i = 0; i < 5; ++i) // two frames past the end: the sequence loops
            EXPECT_EQ(grab(f.get(), i + 1, rowBytes), bytesOf(frames[static_cast<size_t>(i % 3)], c.bytesPerSample))
                << "frame " << i;
        // The FIFO is dropped first and then the root, so the next case's loadRig starts from a
        // fresh root.
        f = Ref<ccIUnknown>();
        root_.reset();
    }
}

TEST_F(SimReplay, RawFilesFromAListPlayOnceAndThenNoFrameComes) {
    const std::string dir = vextest::makeSubDir("replay_raw");
    std::vector<std::vector<uint16_t>> frames;
    std::string list;
    for (int f = 0; f < 2; ++f) {
        frames.push_back(samples(f, 1, 16));
        std::string bytes;
        for (uint16_t v : frames.back()) {
            bytes.push_back(static_cast<char>(v & 0xFF));
            // Low byte first, the order bytesOf uses for two-byte samples.
            bytes.push_back(static_cast<char>(v >> 8));
        }
        const std::string path = dir + "/r" + std::to_string(f) + ".raw";
        vextest::writeFile(path, bytes);
        // Builds a list of quoted paths separated by commas: "a", "b".
        list += (f == 0 ? "\"" : ", \"") + path + "\"";
    }
    // Raw files carry no header, so replay_raw gives their width, height and kind. replay_loop = 0
    // plays the list once.
    loadRig("replay = " + list + "\nreplay_raw = 64, 48, 9\nreplay_loop = 0\n");
    auto f = fifo(u"Rep Mono16", 9);
    ASSERT_TRUE(f);
    EXPECT_EQ(grab(f.get(), 1, kW * 2), bytesOf(frames[0], 2));
    EXPECT_EQ(grab(f.get(), 2, kW * 2), bytesOf(frames[1], 2));
    // A 0.05 s timeout keeps the expected miss short instead of waiting 20 s.
    EXPECT_TRUE(grab(f.get(), 3, kW * 2, 0.05).empty()) << "played once: no third frame";
    EXPECT_EQ(sim().log("replay ended: ticket 3 dropped").size(), 1u);
}

TEST_F(SimReplay, FilesThatDoNotFitTheFormatAreRefusedWithTheReason) {
    const std::string dir = vextest::makeSubDir("replay_bad");
    writePng(dir + "/a.png", kW, kH, 1, 8, samples(0, 1, 8));
    // 100 zero bytes, far short of the 64*48 = 3072 bytes an 8-bit grey raw frame needs.
    vextest::writeFile(dir + "/short.raw", std::string(100, '\0'));
    vextest::writeFile(dir + "/junk.png", "not a png");
    struct Case {
        std::string camera;
        const char16_t* format;
        const char* reason;
    };
    // Each reason is a fragment of the expected error: a size mismatch, a short raw file, a raw
    // file without replay_raw, an undecodable PNG named by file, and a missing file.
    const Case cases[] = {
        {"replay = \"" + dir + "/a.png\"\n", u"Rep Small", "is 64 x 48, the format delivers 32 x 48"},
        {"replay = \"" + dir + "/short.raw\"\nreplay_raw = 64, 48, 0\n", u"Rep Mono", "100 bytes"},
        {"replay = \"" + dir + "/short.raw\"\n", u"Rep Mono", "needs replay_raw"},
        {"replay = \"" + dir + "/junk.png\"\n", u"Rep Mono", "junk.png"},
        {"replay = \"" + dir + "/missing.png\"\n", u"Rep Mono", "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        loadRig(c.camera);
        Status st = 0;
        // The status pointer keeps the expected refusal from failing the test inside fifo().
        auto f = fifo(c.format, 0, &st);
        EXPECT_NE(st, kModOk);
        const std::string err = sim().run("lasterror");
        // Every refusal is reported as ccBoard::BadParams.
        EXPECT_NE(err.find("ccBoard::BadParams"), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        root_.reset();
    }
    // With no replay key, a replay_raw whose third value is 5 is caught when the configuration
    // loads, not when a FIFO is made.
    loadRig("replay_raw = 64, 48, 5\n");
    EXPECT_NE(sim().configError(), "");
}

} // namespace
} // namespace simtest
