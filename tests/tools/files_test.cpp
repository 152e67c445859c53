// The files the tools write and read: settings files carry an envelope
// (magic, version, length, CRC-32) so a damaged one is refused, files
// written before it still load; writes go through symbolic links and keep a
// file's mode; read-only commands leave the registry's folder as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "acq/hyper/prop/acq_props.h"
#include "std/persist/archive.h"
#include "tests/support/temp_env.h"
#include "tests/tools/support/tool_rig.h"
#include "tools/vexacq/settings_file.h"
#include "tools/vexacq/tool.h"

namespace {

namespace fs = std::filesystem;
using toolrig::Json;
using toolrig::Result;
using toolrig::Rig;

const char* const kMono = "Sim Mono 640x480";

// The archive of a property set that belongs to no board.
std::vector<uint8_t> archiveOf(double exposureSeconds) {
    ccAnalogAcqProps props;
    props.setExposure(exposureSeconds);
    // finish returns the serialized bytes: the bare archive, without the envelope.
    ccMemoryOutArchive out(true);
    out.archiveObject(props);
    return out.finish();
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps only the permission bits, setuid, setgid and sticky included, so the file-type bits
    // play no part in comparisons.
    return st.st_mode & 07777;
}

TEST(VexacqSettingsEnvelope, WrapsTheArchiveAndGivesItBack) {
    const std::vector<uint8_t> archive = archiveOf(0.25);
    const std::vector<uint8_t> file = vexacq::wrapSettings(archive);
    // The envelope adds a fixed header and nothing after the archive.
    ASSERT_EQ(file.size(), archive.size() + vexacq::kSettingsHeaderBytes);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "VXACQSET");
    const std::string bytes = text(file);
    EXPECT_EQ(vexacq::unwrapSettings(bytes, "f"), text(archive));
    // CRC-32 as zlib computes it.
    EXPECT_EQ(vexacq::crc32("123456789", 9), 0xCBF43926u);
}

TEST(VexacqSettingsEnvelope, EverySingleBitFlipIsRefused) {
    const std::string file = text(vexacq::wrapSettings(archiveOf(0.25)));
    int taken = 0;
    // Flips every bit of every byte in turn, header and payload alike; each damaged copy must be
    // refused with the same message prefix.
    for (size_t at = 0; at < file.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = file;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            try {
                vexacq::unwrapSettings(damaged, "f");
                // Reached only when unwrapSettings accepted the damaged bytes.
                ++taken;
                ADD_FAILURE() << "byte " << at << " bit " << bit << " taken";
            } catch (const vexacq::DeviceError& e) {
                EXPECT_EQ(std::string(e.what()).rfind("settings file f is not valid: ", 0), 0u) << e.what();
            }
        }
    }
    EXPECT_EQ(taken, 0);
    // Cut short and extended files too.
    for (const std::string& changed : {file.substr(0, file.size() - 1), file + '\0', file.substr(0, 12)})
        EXPECT_THROW(vexacq::unwrapSettings(changed, "f"), vexacq::DeviceError);
}

TEST(VexacqSettingsEnvelope, AFileWithoutTheEnvelopeIsTheBareArchive) {
    const std::string archive = text(archiveOf(0.25));
    // Bytes without the envelope come back unchanged, which keeps files from older builds
    // loadable.
    EXPECT_EQ(vexacq::unwrapSettings(archive, "f"), archive);
}

class VexacqFiles : public ::testing::Test {
protected:
    Rig rig{"vexacq-files"};
    std::string path(const std::string& name) const { return rig.dir() + "/" + name; }
    // The exposure is given in ms as the user types it; the default 250 ms is stored as the 0.25 s
    // searched for below.
    Result save(const std::string& file, const std::string& exposure = "250") const {
        return rig.run({"settings", "save", file, "--format", kMono, "--set", "exposure=" + exposure});
    }
    Json load(const std::string& file, Result* r) const {
        *r = rig.run({"settings", "load", file, "--format", kMono, "--json"});
        // On failure the caller looks at r, and the Json returned is empty.
        return r->exitCode == 0 ? toolrig::parseJson(r->out) : Json{};
    }
};

TEST_F(VexacqFiles, ASettingsFileWithAFlippedBitIsRefusedNotLoadedWithAnotherValue) {
    const std::string file = path("port.vxs");
    ASSERT_EQ(save(file).exitCode, 0);
    std::string bytes = vextest::readFile(file);
    // The exposure, 0.25 s as a little-endian double: its lowest mantissa
    // bit flipped still reads as a plausible exposure.
    const double quarter = 0.25;
    const std::string value(reinterpret_cast<const char*>(&quarter), sizeof quarter);
    // Searching for the raw double finds the value inside the file without knowing the file's
    // layout.
    const size_t at = bytes.find(value);
    ASSERT_NE(at, std::string::npos);
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    vextest::writeFile(file, bytes);
    Result r;
    load(file, &r);
    EXPECT_EQ(r.exitCode, 1);
    // The checksum catches the change before the value can be read as a different exposure.
    EXPECT_EQ(r.err, "vexacq: settings file " + file + " is not valid: its checksum does not match (the file is "
                      "damaged)\n");
}

TEST_F(VexacqFiles, ASettingsFileWrittenBeforeTheEnvelopeStillLoads) {
    const std::vector<uint8_t> archive = archiveOf(0.125);
    const std::string file = rig.writeFile("old.vxs", text(archive));
    Result r;
    const Json doc = load(file, &r);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The 0.125 s stored in the old archive is reported as 125 ms.
    EXPECT_DOUBLE_EQ(doc["settings"]["exposure"].number, 125);
}

TEST_F(VexacqFiles, SavingThroughASymbolicLinkWritesTheTargetAndKeepsItsMode) {
    const std::string real = path("real.vxs");
    ASSERT_EQ(save(real, "100").exitCode, 0);
    // A mode other than the one a new file would get, so a kept 0600 shows the save did not
    // recreate the file.
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    fs::create_directory(path("links"));
    // The link target is relative and resolves from the links folder, so it must be followed from
    // the link's own directory.
    fs::create_symlink("../real.vxs", path("links/link.vxs"));
    const Result saved = save(path("links/link.vxs"), "300");
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    // The link is still a link: the write went through it and did not replace it.
    EXPECT_TRUE(fs::is_symlink(path("links/link.vxs")));
    EXPECT_EQ(modeOf(real), 0600u);
    Result r;
    EXPECT_DOUBLE_EQ(load(real, &r)["settings"]["exposure"].number, 300);
    // No temporary file left beside the link or the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("links")), fs::directory_iterator()), 1);
}

TEST_F(VexacqFiles, SigningThroughASymbolicLinkWritesTheTargetAndKeepsItsMode) {
    const std::string real = rig.writeFile("camera.ccf", "format name = \"x\"\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink(real, path("link.ccf"));
    const Result r = rig.run({"ccf", "sign", path("link.ccf")});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(path("link.ccf")));
    EXPECT_EQ(modeOf(real), 0640u);
    // The check passing on the real file shows the signature was written into the target of the
    // link.
    EXPECT_EQ(rig.run({"ccf", "check", real}).exitCode, 0);
}

TEST_F(VexacqFiles, AReadOnlyCommandLeavesTheRegistryFolderAsItWas) {
    const Result r = rig.run({"boards"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A command that only reads may leave no lock file beside the registry store.
    EXPECT_FALSE(fs::exists(rig.dir() + "/registry.reg.lock"));
}

} // namespace
