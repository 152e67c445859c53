// The GenICam module over Aravis's GigE Vision fake camera, served on the
// loopback interface and opened by its address (never discovered): frames
// over GVSP, a setting that reaches the camera's register, and a camera that
// goes away mid-stream. The suite moves its thread into a private network
// namespace with only lo up where the runner allows it, else it stays on
// 127.0.0.1.
#include <arv.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "tests/genicam/module_fixture.h"
#include "tests/support/temp_env.h"

namespace {

using namespace gctest;

// A private network namespace for this thread (and the threads it starts),
// with the loopback up; false when the runner does not allow it.
bool privateLoopback() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &r) == 0;
    r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &r) == 0;
    ::close(s);
    return ok;
}

// Nodes added to the fake camera's GenICam description for the lines and
// black level tests, over free registers of its memory: Line0 is an input
// whose LineStatus reads the register UserOutput0 writes (output Line1 is
// wired to it), and BlackLevel is a float in 0..255.
constexpr const char* kExtraNodes = R"(
  <Enumeration Name="LineSelector" NameSpace="Standard">
    <EnumEntry Name="Line0" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Line1" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <pValue>LineSelectorInteger</pValue>
  </Enumeration>
  <Integer Name="LineSelectorInteger" NameSpace="Custom"><Value>0</Value></Integer>
  <Enumeration Name="LineMode" NameSpace="Standard">
    <EnumEntry Name="Input" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Output" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <pValue>LineSelectorInteger</pValue>
  </Enumeration>
  <Boolean Name="LineStatus" NameSpace="Standard"><pValue>LineStatusRegister</pValue></Boolean>
  <IntReg Name="LineStatusRegister" NameSpace="Custom">
    <Address>0x400</Address><pIndex Offset="4">LineSelectorInteger</pIndex><Length>4</Length>
    <AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="UserOutputSelector" NameSpace="Standard">
    <EnumEntry Name="UserOutput0" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <pValue>UserOutputSelectorInteger</pValue>
  </Enumeration>
  <Integer Name="UserOutputSelectorInteger" NameSpace="Custom"><Value>0</Value></Integer>
  <Boolean Name="UserOutputValue" NameSpace="Standard"><pValue>UserOutputRegister</pValue></Boolean>
  <IntReg Name="UserOutputRegister" NameSpace="Custom">
    <Address>0x400</Address><pIndex Offset="4">UserOutputSelectorInteger</pIndex><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Float Name="BlackLevel" NameSpace="Standard"><pValue>BlackLevelRegister</pValue><Min>0</Min><Max>255</Max></Float>
  <FloatReg Name="BlackLevelRegister" NameSpace="Custom">
    <Address>0x410</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>
)";

// The fake camera's own description with kExtraNodes, written to a file.
std::string extendedDescription() {
    ArvFakeCamera* plain = arv_fake_camera_new("XMLSRC");
    size_t size = 0;
    const char* xml = arv_fake_camera_get_genicam_xml(plain, &size);
    std::string text(xml, size);
    g_object_unref(plain);
    const size_t end = text.rfind("</RegisterDescription>");
    if (end == std::string::npos) return {};
    text.insert(end, kExtraNodes);
    const std::string path = vextest::makeSubDir("gige-xml") + "/fake-with-lines.xml";
    vextest::writeFile(path, text);
    return path;
}

class GigEFake : public ::testing::Test {
protected:
    static void SetUpTestSuite() { namespaced_ = privateLoopback(); }
    // The GenICam description file of the served camera (empty: Aravis's own).
    virtual std::string description() { return {}; }

    void SetUp() override {
        if (!namespaced_) std::fprintf(stderr, "gige tests: no private namespace here; using 127.0.0.1\n");
        const std::string xml = description();
        camera_ = xml.empty() ? arv_gv_fake_camera_new("lo", "GV0042")
                              : arv_gv_fake_camera_new_full("lo", "GV0042", xml.c_str());
        ASSERT_NE(camera_, nullptr);
        // The camera answers once its threads run; bounded.
        for (int i = 0; i < 100 && !arv_gv_fake_camera_is_running(camera_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(arv_gv_fake_camera_is_running(camera_));
        module_ = std::make_unique<Module>("camera = gige 127.0.0.1\nbuffers = 4");
        ASSERT_TRUE(module_->loaded());
    }
    void TearDown() override {
        module_.reset();
        if (camera_ != nullptr) g_object_unref(camera_);
    }
    uint32_t cameraRegister(uint32_t address) {
        guint32 v = 0;
        arv_fake_camera_read_register(arv_gv_fake_camera_get_fake_camera(camera_), address, &v);
        return v;
    }

    static inline bool namespaced_ = false;
    ArvGvFakeCamera* camera_ = nullptr;
    std::unique_ptr<Module> module_;
};

TEST_F(GigEFake, CameraByAddressIsABoardThatAcquiresOverGvsp) {
    int32_t n = 0;
    ASSERT_EQ(module_->boardCount(&n), kModOk) << module_->lastError();
    ASSERT_EQ(n, 1);
    ccIUnknown* b = module_->board(0);
    auto grabber = query<ccIModFrameGrabber>(b, kIdFrameGrabber);
    int32_t length = 0;
    grabber->serialNumber(&length, nullptr);
    std::u16string serial(static_cast<size_t>(length), u'\0');
    grabber->serialNumber(&length, serial.data());
    EXPECT_EQ(narrow(serial), "GV0042");

    Status st = kModOk;
    Fifo f = makeFifo(b, "Fake Mono8 2048x2048", 0, &st);
    ASSERT_EQ(st, kModOk) << module_->lastError();
    // A small region keeps the loopback traffic small.
    ASSERT_EQ(query<ccIModGeometry>(f.unknown(), kIdGeometry)->setROI(0, 0, 640, 480), kModOk) << module_->lastError();
    // Starts queue: each software trigger goes once the frame before it is in.
    for (int32_t t : {7, 8, 9}) {
        int32_t started = 0;
        ASSERT_EQ(f.main->start(t, &started), kModOk) << module_->lastError();
    }
    for (int32_t t : {7, 8, 9}) {
        int32_t word = -1;
        auto a = f.complete(10.0, &st, &word);
        ASSERT_EQ(st, kModOk) << module_->lastError();
        const ImageFacts i = facts(a.get());
        EXPECT_EQ(i.ticket, t);
        EXPECT_EQ(i.width, 640);
        EXPECT_EQ(i.height, 480);
        EXPECT_EQ(word, 1);
    }
}

TEST_F(GigEFake, ExposureSetThroughTheModuleReachesTheCamera) {
    ccIUnknown* b = module_->board(0);
    ASSERT_NE(b, nullptr) << module_->lastError();
    Status st = kModOk;
    Fifo f = makeFifo(b, "Fake Mono8 2048x2048", 0, &st);
    ASSERT_EQ(st, kModOk) << module_->lastError();
    auto settings = query<ccIModSettings>(f.unknown(), kIdSettings);
    cc_SettingRecord r{kSetExposure, -1, 0.0125, 0, 0};
    ASSERT_EQ(settings->setSetting(&r), kModOk) << module_->lastError();
    // Read back from the camera's own register (microseconds).
    EXPECT_EQ(cameraRegister(ARV_FAKE_CAMERA_REGISTER_EXPOSURE_TIME_US), 12500u);
}

// Runs a command (no shell) with extra environment; its exit status, or -1
// when it did not end within the limit (it is killed then).
int runTool(const std::vector<std::string>& argv, const std::vector<std::string>& env, int seconds,
            const std::string& outFile) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::FILE* out = std::freopen(outFile.c_str(), "w", stdout);
        if (out != nullptr) ::dup2(::fileno(stdout), 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    for (int i = 0; i < seconds * 20; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

TEST_F(GigEFake, ExposureSetThroughTheAutomationServerReachesTheCamera) {
    // vexacq grabs through the automation server's objects; the module is
    // alone in a temporary module folder, the camera served by this process.
    if (!std::filesystem::exists(std::string(VEX_TEST_BIN_DIR) + "/vexacq")) GTEST_SKIP() << "vexacq is not built here";
    module_.reset(); // the tool takes control of the camera
    const std::string dir = vextest::makeSubDir("gige-server");
    std::filesystem::copy_file(modulePath(), dir + "/genicamvexnv2400d_.so");
    const std::string out = dir + "/vexacq.txt";
    const int rc = runTool({std::string(VEX_TEST_BIN_DIR) + "/vexacq", "grab", "--format", "Fake Mono8 2048x2048",
                            "--count", "2", "--exposure", "7", "--no-save", "--via", "server"},
                           {"VEXORA_SYSTEM_PATH=" + dir, "VEXGENICAM_CONFIG_TEXT=camera = gige 127.0.0.1"}, 120, out);
    EXPECT_EQ(rc, 0) << vextest::readFile(out);
    EXPECT_NE(vextest::readFile(out).find("2 of 2 frames"), std::string::npos) << vextest::readFile(out);
    // 7 ms, read back from the camera's register in microseconds.
    EXPECT_EQ(cameraRegister(ARV_FAKE_CAMERA_REGISTER_EXPOSURE_TIME_US), 7000u);
}

TEST_F(GigEFake, ModuleCheckPassesOverTheLoopbackCamera) {
    // vexmodcheck against the module with this process's GigE fake camera:
    // no failure (its Line0 is not wired to an output, so the hardware
    // trigger checks are "not offered").
    const std::string tool = std::string(VEX_TEST_BIN_DIR) + "/vexmodcheck";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "vexmodcheck is not built here";
    module_.reset(); // the tool takes control of the camera
    const std::string out = vextest::makeSubDir("gige-modcheck") + "/vexmodcheck.txt";
    const int rc = runTool({tool, modulePath(), "--check-timeout", "30"},
                           {"VEXGENICAM_CONFIG_TEXT=camera = gige 127.0.0.1"}, 300, out);
    const std::string report = vextest::readFile(out);
    EXPECT_EQ(rc, 0) << report;
    EXPECT_NE(report.find("vexmodcheck: 0 failures"), std::string::npos) << report;
    for (const char* check : {"fifo  ticket order  pass", "fifo  pool image requests  pass", "threads  thread exit  pass",
                              "triggers  manual  pass", "triggers  free run  pass", "teardown  no thread left  pass"})
        EXPECT_NE(report.find(check), std::string::npos) << check << "\n" << report;
}

TEST_F(GigEFake, CameraGoneMidStreamFailsCompletionsWithADeviceError) {
    ccIUnknown* b = module_->board(0);
    ASSERT_NE(b, nullptr) << module_->lastError();
    Status st = kModOk;
    Fifo f = makeFifo(b, "Fake Mono8 2048x2048", 0, &st);
    ASSERT_EQ(st, kModOk) << module_->lastError();
    ASSERT_EQ(query<ccIModGeometry>(f.unknown(), kIdGeometry)->setROI(0, 0, 64, 64), kModOk);
    int32_t started = 0;
    ASSERT_EQ(f.main->start(1, &started), kModOk);
    auto first = f.complete(10.0, &st);
    ASSERT_EQ(st, kModOk) << module_->lastError();
    first.reset();

    g_object_unref(camera_); // the camera goes away
    camera_ = nullptr;
    // Each completion ends (a timeout while Aravis still retries its
    // heartbeat, then the device error); bounded by count and time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool deviceError = false;
    for (int i = 0; i < 60 && !deviceError && std::chrono::steady_clock::now() < until; ++i) {
        auto a = f.complete(0.5, &st);
        if (st != kModOk && st != kModStatusTimeout) deviceError = true;
    }
    ASSERT_TRUE(deviceError) << "no device error within 30 s";
    EXPECT_NE(module_->lastError().find("is disconnected"), std::string::npos) << module_->lastError();
    EXPECT_NE(f.main->start(2, &started), kModOk);
    // The board says its camera is gone.
    auto link = query<ccIMod2400d>(b, kIdProbe2400d);
    ccIUnknown* ch = nullptr;
    ASSERT_EQ(link->channel(0, &ch), kModOk);
    Ref<ccIUnknown> held(ch);
    int32_t present = 1;
    query<ccIModLinkCamera>(ch, kIdLinkCamera)->present(&present);
    EXPECT_EQ(present, 0);
}

class GigEFakeWithLines : public GigEFake {
protected:
    std::string description() override { return extendedDescription(); }
};

TEST_F(GigEFakeWithLines, OutputDrivesTheWiredInput) {
    ccIUnknown* b = module_->board(0);
    ASSERT_NE(b, nullptr) << module_->lastError();
    auto lines = query<ccIModLines>(b, kIdLines);
    ASSERT_TRUE(lines);
    int32_t inputs = -1, outputs = -1;
    ASSERT_EQ(lines->counts(&inputs, &outputs), kModOk);
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(outputs, 1);
    ccIUnknown* o = nullptr;
    ccIUnknown* i = nullptr;
    ASSERT_EQ(lines->line(&o, 0, 0), kModOk);
    ASSERT_EQ(lines->line(&i, 1, 0), kModOk);
    Ref<ccIUnknown> heldOut(o), heldIn(i);
    auto out = query<ccIModLine>(o, kIdLine);
    auto in = query<ccIModLine>(i, kIdLine);
    EXPECT_NE(out->setValue(1), kModOk); // not enabled yet: ccParallelIO::NotEnabled
    EXPECT_NE(module_->lastError(), "none");
    ASSERT_EQ(out->setEnabled(1), kModOk);
    for (int32_t level : {1, 0, 1}) {
        ASSERT_EQ(out->setValue(level), kModOk) << module_->lastError();
        int32_t seen = -1;
        ASSERT_EQ(in->value(&seen), kModOk) << module_->lastError();
        EXPECT_EQ(seen, level);
    }
    ASSERT_EQ(out->pulse(0, 0.05, 0), kModOk) << module_->lastError();
    int32_t after = -1;
    in->value(&after);
    EXPECT_EQ(after, 1); // a low pulse ends high
    // Edges would need the camera's events: not offered.
    int32_t supported = 1;
    in->edgeSupported(kEdgeRising, &supported);
    EXPECT_EQ(supported, 0);
    EXPECT_NE(in->addWatch(1, kEdgeRising), kModOk);
    EXPECT_NE(lines->line(&o, 1, 5), kModOk);
    EXPECT_NE(module_->lastError().find("no input line 5 (the camera has 1)"), std::string::npos) << module_->lastError();
}

TEST_F(GigEFakeWithLines, BrightnessIsTheBlackLevelWithItsRange) {
    ccIUnknown* b = module_->board(0);
    ASSERT_NE(b, nullptr) << module_->lastError();
    Status st = kModOk;
    Fifo f = makeFifo(b, "Fake Mono8 2048x2048", 0, &st);
    ASSERT_EQ(st, kModOk) << module_->lastError();
    auto settings = query<ccIModSettings>(f.unknown(), kIdSettings);
    cc_SettingRecord r{kSetBrightness, -1, 12.0, 0, 0};
    ASSERT_EQ(settings->setSetting(&r), kModOk) << module_->lastError();
    const uint32_t bits = cameraRegister(0x410);
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    EXPECT_EQ(v, 12.0f);
    cc_SettingRecord tooHigh{kSetBrightness, -1, 300.0, 0, 0};
    EXPECT_NE(settings->setSetting(&tooHigh), kModOk);
    EXPECT_NE(module_->lastError().find("outside the camera's BlackLevel range 0..255"), std::string::npos)
        << module_->lastError();
}

} // namespace
