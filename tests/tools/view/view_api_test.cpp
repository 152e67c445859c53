// The viewer's JSON API over HTTP on 127.0.0.1, served in the test's process
// over the simulating module: live frames only when asked, settings with the
// camera's ranges, the snapshot at full depth, the stream and its limits,
// and clear errors for bad input while the acquisition goes on.
#include <turbojpeg.h>

#include <atomic>

#include "tests/tools/support/frames.h"
#include "tests/tools/view/view_fixture.h"
#include "tools/vexacq/view/frame_encoder.h"

namespace {

using viewtest::eventually;
using viewtest::json;
using viewtest::ViewFixture;

// Holds what a JPEG header declares; the defaults (0, 0, -1) stand for a header that could not be
// read, and -1 equals no TJSAMP value, so a subsampling check on such bytes fails.
struct JpegSize {
    int width = 0, height = 0, subsampling = -1;
};

// Reads only the JPEG header through TurboJPEG, without decoding any pixels; on a failed read the
// result goes back to the defaults, so width and height then compare as 0.
JpegSize jpegSize(const std::string& bytes) {
    JpegSize s;
    tjhandle h = tjInitDecompress();
    int colourspace = 0;
    if (tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &s.width,
                            &s.height, &s.subsampling, &colourspace) != 0)
        s = JpegSize{};
    // There is no early return, so the handle from tjInitDecompress is released whether the header
    // read succeeded or not.
    tjDestroy(h);
    return s;
}

// Searches the "controls" array linearly by "name"; the pointer it answers points into `settings`
// and lives only as long as that document; nullptr when no control has the name.
const json* control(const json& settings, const std::string& name) {
    for (const json& c : settings["controls"])
        if (c["name"] == name) return &c;
    return nullptr;
}

using ViewApi = ViewFixture;

// With after=0 the first request takes any available frame; the second asks for one newer than the
// first's number, so its number must be larger. The 640x480 grey header matches the mono format
// the fixture opens.
TEST_F(ViewApi, FramesAreLiveJpegsNumberedInOrder) {
    int64_t first = 0, second = 0;
    const std::string a = nextJpeg(0, &first);
    const std::string b = nextJpeg(first, &second);
    EXPECT_GT(second, first);
    const JpegSize size = jpegSize(a);
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 480);
    EXPECT_EQ(size.subsampling, TJSAMP_GRAY);
    EXPECT_NE(a, b) << "two frames of a live camera differ (the module stamps each)";
}

TEST_F(ViewApi, NothingIsEncodedWhileNoClientAsks) {
    // The encode counters are process-wide, so the test compares against values read now, not
    // against zero.
    const int64_t jpegBefore = vexacq::view::encodeCounters().jpeg.load();
    const int64_t pngBefore = vexacq::view::encodeCounters().png.load();
    const int64_t published = camera->frames().published();
    // Waiting for ten more published frames shows the acquisition running while the unchanged
    // counters show that no frame was encoded for it.
    ASSERT_TRUE(eventually([&] { return camera->frames().published() >= published + 10; }))
        << "the acquisition runs without clients";
    EXPECT_EQ(vexacq::view::encodeCounters().jpeg.load(), jpegBefore);
    EXPECT_EQ(vexacq::view::encodeCounters().png.load(), pngBefore);
    const json status = get("/api/status");
    EXPECT_TRUE(status["running"].get<bool>());
    EXPECT_GE(status["acquired"].get<int64_t>(), 10);
    EXPECT_EQ(status["framesSent"].get<int64_t>(), 0);
    // One request, one encode.
    int64_t n = 0;
    nextJpeg(0, &n);
    EXPECT_EQ(vexacq::view::encodeCounters().jpeg.load(), jpegBefore + 1);
}

// Reads the settings the fixture's freshly opened camera reports, changes three controls in one
// PUT, and then sets a region with the manual trigger model.
TEST_F(ViewApi, SettingsCarryTheCamerasRangesAndChangesTakeEffect) {
    const json before = get("/api/settings");
    EXPECT_EQ(before["format"], "Sim Mono 640x480");
    EXPECT_EQ(before["trigger"], "freerun");
    EXPECT_EQ(before["window"]["width"], 640);
    const json* exposure = control(before, "exposure");
    ASSERT_NE(exposure, nullptr);
    EXPECT_EQ((*exposure)["unit"], "ms");
    EXPECT_DOUBLE_EQ((*exposure)["minimum"].get<double>(), 0.01);
    EXPECT_DOUBLE_EQ((*exposure)["maximum"].get<double>(), 10000);
    EXPECT_EQ(before["pixels"], json::array({"grey8", "grey16"}));

    // The reply to a successful PUT is the whole new settings document; a true strobe reads back
    // as "on".
    auto r = put("/api/settings", R"({"exposure": 12.5, "brightness": 0.25, "strobe": true})");
    const json after = body(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_DOUBLE_EQ((*control(after, "exposure"))["current"].get<double>(), 12.5);
    EXPECT_DOUBLE_EQ((*control(after, "brightness"))["current"].get<double>(), 0.25);
    EXPECT_EQ((*control(after, "strobe"))["current"], "on");
    // A fresh GET confirms that the change held beyond the PUT's own reply.
    EXPECT_DOUBLE_EQ((*control(get("/api/settings"), "exposure"))["current"].get<double>(), 12.5);

    // A region and the manual model (the viewer starts each acquisition):
    // the frames that follow have the region's size.
    r = put("/api/settings", R"({"roi": {"x": 64, "y": 32, "width": 320, "height": 240}, "trigger": "manual"})");
    const json region = body(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(region["roi"], json({{"x", 64}, {"y", 32}, {"width", 320}, {"height", 240}}));
    EXPECT_EQ(region["trigger"], "manual");
    int64_t n = 0;
    // Asking with after=0 still waits for a frame taken under the new region, which is 320x240
    // rather than 640x480.
    const JpegSize size = jpegSize(nextJpeg(0, &n));
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 240);
}

// Each row sends one bad request and expects its status and a fragment of the error text;
// afterwards the settings must be those from before, and frames must still be arriving.
TEST_F(ViewApi, BadInputGetsAClearErrorAndChangesNothing) {
    const struct {
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char* error; // a part of the message
    } cases[] = {
        {"PUT", "/api/settings", R"({"exposure": )", 400, "malformed JSON: "},
        {"PUT", "/api/settings", "[1, 2]", 400, "want a JSON object, got array"},
        {"PUT", "/api/settings", "{}", 400, "no settings given"},
        {"PUT", "/api/settings", R"({"gain2": 1})", 400, "unknown setting 'gain2'"},
        {"PUT", "/api/settings", R"({"exposure": 20000})", 400,
         "exposure=20000 is outside the camera's range 0.01 to 10000 ms"},
        {"PUT", "/api/settings", R"({"exposure": "fast"})", 400, "bad value 'fast' for exposure"},
        {"PUT", "/api/settings", R"({"exposure": null})", 400, "bad value for exposure: want a number or a text"},
        {"PUT", "/api/settings", R"({"exposure": 20, "bogus": 1})", 400, "unknown setting 'bogus'"},
        {"PUT", "/api/settings", R"({"roi": {"x": 600, "y": 0, "width": 100, "height": 10}})", 400,
         "outside the image window 640x480"},
        {"PUT", "/api/settings", R"({"roi": {"x": 0, "y": 0, "width": 1.5, "height": 10}})", 400, "whole numbers"},
        {"PUT", "/api/settings", R"({"trigger": "sometimes"})", 400, "unknown trigger model 'sometimes'"},
        {"PUT", "/api/settings", R"({"timeout": 3})", 400, "timeout is the viewer's own"},
        {"PUT", "/api/settings", R"({"pixel": "rgb32"})", 400, "cannot deliver pixel layout 'rgb32'"},
        {"PUT", "/api/source", R"({"format": "No Such Format"})", 400, "unknown video format 'No Such Format'"},
        {"PUT", "/api/source", R"({"board": 7})", 400, "no board 7"},
        {"PUT", "/api/source", R"({"lens": 1})", 400, "unknown source field 'lens'"},
        {"GET", "/api/pixel?x=700&y=0", nullptr, 400, "outside the frame (640x480)"},
        {"GET", "/api/pixel?x=abc&y=1", nullptr, 400, "bad x 'abc'"},
        {"GET", "/api/pixel", nullptr, 400, "want x and y"},
        {"GET", "/api/frame.jpg?after=zz", nullptr, 400, "bad after 'zz'"},
        {"GET", "/api/stream?frames=-1", nullptr, 400, "bad frames"},
        {"GET", "/api/nothing", nullptr, 404, "no such page or API: GET /api/nothing"},
    };
    // The baseline for the check at the end that the acquisition kept going through all the
    // refused requests.
    const int64_t published = camera->frames().published();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + (c.body ? c.body : ""));
        // A plain client().Get is used because the fixture's get() treats any status other than
        // 200 as a failure.
        auto r = std::string(c.method) == "GET" ? client().Get(c.path) : put(c.path, c.body);
        // body() reports a missing reply itself, so it may run before the ASSERT on the reply.
        const json doc = body(r);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        ASSERT_TRUE(doc.contains("error")) << r->body;
        // The check is a substring match, so a row lists only the stable part of a message (for
        // example "whole numbers").
        EXPECT_NE(doc["error"].get<std::string>().find(c.error), std::string::npos) << doc["error"];
    }
    // A body past the limit is refused before it is read.
    auto big = put("/api/settings", std::string(100 * 1024, ' '));
    // 100 KiB of spaces is more than the server's body limit, so the reply is 413 and no settings
    // error is given.
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    // Nothing of a refused change reached the camera (the valid exposure of
    // the change with a bad key neither), and the acquisition went on.
    const json now = get("/api/settings");
    // 5 is the exposure of the camera the fixture opened for this test; the refused {"exposure":
    // 20, "bogus": 1} would have changed it had any part of it been applied.
    EXPECT_DOUBLE_EQ((*control(now, "exposure"))["current"].get<double>(), 5);
    EXPECT_EQ(now["roi"]["width"], 640);
    EXPECT_EQ(now["format"], "Sim Mono 640x480");
    // The count must rise by more than 5 past the baseline taken before the first bad request.
    EXPECT_TRUE(eventually([&] { return camera->frames().published() > published + 5; }));
}

TEST_F(ViewApi, SnapshotIsThePngOfTheFrameAtItsFullDepth) {
    // Switches to a 12-bit mono format delivered as grey16, so the snapshot carries more than 8
    // bits.
    auto r = put("/api/source", R"({"format": "Sim Mono12 640x480", "pixel": "grey16"})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto png = client().Get("/api/frame.png");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->status, 200) << png->body;
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    EXPECT_NE(png->get_header_value("Content-Disposition").find("attachment; filename=\"vexacq-frame-"), std::string::npos);
    toolrig::Png decoded;
    ASSERT_TRUE(toolrig::decodePng(png->body, &decoded));
    EXPECT_EQ(decoded.width, 640);
    EXPECT_EQ(decoded.height, 480);
    // The PNG is 16 bits per sample, with significantBits recording that only 12 of them are used.
    EXPECT_EQ(decoded.depth, 16);
    EXPECT_EQ(decoded.significantBits, 12);
    // The pel read-out gives the same full-depth values (of the newest frame:
    // the scene fill is the same in every frame away from the stamp).
    const json pel = get("/api/pixel?x=320&y=240");
    EXPECT_EQ(pel["bits"], 12);
    // The pixel read-out and the PNG may come from different frames; they agree at (320, 240)
    // because the scene fill is the same there in every frame.
    EXPECT_EQ(pel["value"][0].get<int>(), decoded.sample16(320, 240));
    const json histogram = get("/api/histogram");
    int64_t total = 0;
    for (const json& n : histogram["bins"]) total += n.get<int64_t>();
    EXPECT_EQ(histogram["bins"].size(), 256u);
    // 640 * 480 = 307200: the histogram counts each pixel of the frame exactly once across its 256
    // bins, even at 12 bits.
    EXPECT_EQ(total, 640 * 480);
}

TEST_F(ViewApi, ColourFramesStreamAsColourJpegs) {
    auto r = put("/api/source", R"({"format": "Sim RGB32 640x480", "pixel": "rgb32"})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    int64_t n = 0;
    const JpegSize size = jpegSize(nextJpeg(0, &n));
    EXPECT_EQ(size.width, 640);
    // Colour frames are encoded with 4:2:0 chroma subsampling, where mono frames gave TJSAMP_GRAY.
    EXPECT_EQ(size.subsampling, TJSAMP_420);
    const json pel = get("/api/pixel?x=10&y=100");
    // A colour pixel answers three values, a mono one a single value.
    EXPECT_EQ(pel["value"].size(), 3u);
}

TEST_F(ViewApi, StopHoldsTheFramesAndStartResumes) {
    json s = body(client().Post("/api/stop"));
    EXPECT_FALSE(s["running"].get<bool>());
    // Frame numbers follow the published count, so asking for one after `held` asks for a frame
    // newer than any taken before the stop.
    const int64_t held = camera->frames().published();
    // wait=0.3 bounds how long the server holds the request; with no new frame it answers 204
    // instead of an image.
    auto r = client().Get("/api/frame.jpg?after=" + std::to_string(held) + "&wait=0.3");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204) << "no new frame while stopped";
    s = body(client().Post("/api/start"));
    EXPECT_TRUE(s["running"].get<bool>());
    int64_t n = 0;
    // nextJpeg waits up to 3 s, so resumption only has to produce one frame within that time.
    nextJpeg(held, &n);
    EXPECT_GT(n, held);
}

// Reads a multipart stream; answers the frame numbers of its parts.
struct StreamReader {
    // Unscanned text of the stream; headers can be split across chunks, so text is kept until a
    // full header line has arrived.
    std::string bytes;
    std::vector<int64_t> numbers;
    void add(const char* data, size_t size) {
        bytes.append(data, size);
        const std::string key = "X-Frame-Number: ";
        // For "X-Frame-Number: 42\r\n" the number text runs from the end of the key to the CR,
        // giving 42.
        for (size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key)) {
            const size_t end = bytes.find("\r\n", at);
            // An incomplete header line stays in `bytes` until the next chunk completes it.
            if (end == std::string::npos) break;
            numbers.push_back(std::stoll(bytes.substr(at + key.size(), end - at - key.size())));
            // Dropping everything before the CR removes the header just read, so the next find
            // moves on to the following part.
            bytes.erase(0, end);
        }
    }
};

TEST_F(ViewApi, StreamSendsJpegPartsAndEndsAfterTheFramesAsked) {
    StreamReader reader;
    std::string type;
    // frames=3 makes the server end the response after three parts, so this Get returns instead of
    // streaming until the read timeout.
    auto r = client().Get(
        "/api/stream?frames=3", httplib::Headers{},
        [&](const httplib::Response& res) {
            type = res.get_header_value("Content-Type");
            return true;
        },
        [&](const char* data, size_t size) {
            reader.add(data, size);
            return true;
        });
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(type, "multipart/x-mixed-replace; boundary=vexframe");
    ASSERT_EQ(reader.numbers.size(), 3u);
    EXPECT_LT(reader.numbers[0], reader.numbers[1]);
    EXPECT_LT(reader.numbers[1], reader.numbers[2]);
    // Once the response has ended, the server gives back its stream slot, though not necessarily
    // before Get returns.
    EXPECT_TRUE(eventually([&] { return server->counters().streams.load() == 0; }));
}

TEST_F(ViewApi, ASecondStreamBeyondTheLimitIsRefusedAndADisconnectFreesTheSlot) {
    // Reopens with a limit of one stream, so a second stream is beyond the limit.
    open("Sim Mono 640x480", "grey8", 1);
    // The first client reads two parts and goes away mid-stream.
    std::atomic<int> parts{0};
    std::atomic<bool> leave{false};
    std::thread first([&] {
        StreamReader reader;
        client().Get("/api/stream", httplib::Headers{}, [&](const char* data, size_t size) {
            reader.add(data, size);
            parts = static_cast<int>(reader.numbers.size());
            // Returning false from the content receiver makes the client abort the read, which is
            // how the first client goes away.
            return !leave.load();
        });
    });
    // Two parts prove that the first stream holds the only slot before the second request is made.
    const bool streaming = eventually([&] { return parts.load() >= 2; });
    auto second = client().Get("/api/stream");
    leave = true; // the first client goes away (its read timeout ends it at the latest)
    // Joined before the asserts, so that an early return cannot leave the thread using locals it
    // captured by reference.
    first.join();
    ASSERT_TRUE(streaming) << "the first stream sent no parts";
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 503);
    const json refused = body(second);
    EXPECT_NE(refused["error"].get<std::string>().find("too many streams open (1)"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return server->counters().streams.load() == 0; }))
        << "the slot of a client that went away is given back";
    const json status = get("/api/status");
    // Exactly one refusal is counted: the second stream's.
    EXPECT_EQ(status["streamsRefused"], 1);
    // The acquisition went on, and a new stream is served.
    StreamReader again;
    // frames=2 ends this stream by itself, so it only needs the slot the first client gave back.
    auto r = client().Get("/api/stream?frames=2", httplib::Headers{}, [&](const char* data, size_t size) {
        again.add(data, size);
        return true;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(again.numbers.size(), 2u);
}

// Each static file must come with its exact Content-Type and contain a marker that ties it to the
// page.
TEST_F(ViewApi, ThePageAndItsFilesAreServed) {
    const struct {
        const char* path;
        const char* type;
        const char* holds;
    } cases[] = {
        {"/", "text/html; charset=utf-8", "<canvas id=\"live\""},
        {"/index.html", "text/html; charset=utf-8", "<script src=\"/viewer.js\">"},
        {"/viewer.js", "text/javascript; charset=utf-8", "/api/frame.jpg?after="},
        {"/viewer.css", "text/css; charset=utf-8", "#histogram"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = client().Get(c.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), c.type);
        EXPECT_NE(r->body.find(c.holds), std::string::npos);
    }
}

TEST(ViewAddresses, OnlyLoopbackAddressesCountAsLocal) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {{"127.0.0.1", true},     {"127.1.2.3", true},          {"localhost", true},
                 {"::1", true},           {"[::1]", true},              {"0.0.0.0", false},
                 {"::", false},           {"127.view.invalid", false},  {"127.0.0", false},
                 {"127.0.0.1.5", false},  {"127.0.0.256", false},       {"view.invalid", false}};
    // The check reads the text only: no name is resolved, no address contacted.
    for (const auto& c : cases) EXPECT_EQ(vexacq::view::isLoopback(c.host), c.loopback) << c.host;
}

} // namespace
