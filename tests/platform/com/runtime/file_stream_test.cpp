// The file stream: changes reach the file only on Commit and then whole;
// Revert and an uncommitted release leave the file as it was; read-only
// streams refuse writes; failures leave the old file and say why.
#include <gtest/gtest.h>

#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/com/runtime/file_stream.h"
#include "platform/text/utf.h"
#include "tests/support/temp_env.h"

#include <filesystem>
#include <string>

namespace {

using namespace plat::com;

// Rewinds, then reads at most 64 bytes, enough for every content these tests write. The result is
// trimmed to the count actually read.
std::string readAll(IStream* s) {
    EXPECT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    std::string out(64, '\0');
    ULONG n = 0;
    s->Read(out.data(), static_cast<ULONG>(out.size()), &n);
    out.resize(n);
    return out;
}

// Asserts that the whole text was written in one call.
void write(IStream* s, std::string_view text) {
    ULONG n = 0;
    ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), &n), S_OK);
    ASSERT_EQ(n, text.size());
}

class ComFileStream : public ::testing::Test {
protected:
    // Each test gets its own subdirectory, which the file-count check relies on; createFileStream
    // takes the path as UTF-16.
    void SetUp() override {
        dir = vextest::makeSubDir("file_stream");
        file = dir + "/settings.bin";
        path = plat::utf8ToUtf16(file);
    }
    std::string dir, file;
    std::u16string path;
};

TEST_F(ComFileStream, ChangesReachTheFileOnlyOnCommit) {
    vextest::writeFile(file, "old content");
    ComPtr<IStream> s;
    ASSERT_EQ(createFileStream(path, FileStreamMode::Create, s.put()), S_OK);
    EXPECT_EQ(readAll(s.get()), ""); // a new content, whatever the file holds
    write(s.get(), "new");
    // The write so far lives only in the stream.
    EXPECT_EQ(vextest::readFile(file), "old content");
    ASSERT_EQ(s->Commit(0), S_OK);
    EXPECT_EQ(vextest::readFile(file), "new");
    // Further changes, committed again; no temporary file stays behind.
    write(s.get(), " and more");
    ASSERT_EQ(s->Commit(0), S_OK);
    EXPECT_EQ(vextest::readFile(file), "new and more");
    // Only settings.bin may be in the directory after two commits.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(ComFileStream, RevertAndUncommittedReleaseLeaveTheFile) {
    vextest::writeFile(file, "abc");
    {
        ComPtr<IStream> s;
        ASSERT_EQ(createFileStream(path, FileStreamMode::Update, s.put()), S_OK);
        EXPECT_EQ(readAll(s.get()), "abc");
        write(s.get(), "def");
        ASSERT_EQ(s->Revert(), S_OK);
        uint64_t pos = 0;
        ASSERT_EQ(s->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
        // readAll left the position at 3 and the write moved it to 6; Revert restores the content
        // but not the position.
        EXPECT_EQ(pos, 6u); // the position stays
        EXPECT_EQ(readAll(s.get()), "abc");
        ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
        write(s.get(), "XY");
        ASSERT_EQ(s->Commit(0), S_OK);
        // "XY" overwrote the first two bytes of "abc", and the length stayed 3.
        EXPECT_EQ(vextest::readFile(file), "XYc");
        write(s.get(), "ZZZZ");
        ASSERT_EQ(s->Revert(), S_OK); // back to the last commit
        EXPECT_EQ(readAll(s.get()), "XYc");
        write(s.get(), "never saved");
    }
    // The stream was released without a commit, so the last write never reached the file.
    EXPECT_EQ(vextest::readFile(file), "XYc");
}

TEST_F(ComFileStream, ClonesShareTheContentWithTheirOwnPosition) {
    ComPtr<IStream> s, c;
    ASSERT_EQ(createFileStream(path, FileStreamMode::Create, s.put()), S_OK);
    write(s.get(), "12345");
    ASSERT_EQ(s->Clone(c.put()), S_OK);
    // The clone starts at the original's position, 5, so its write appends.
    write(c.get(), "6");
    EXPECT_EQ(readAll(s.get()), "123456");
    ASSERT_EQ(c->Commit(0), S_OK);
    EXPECT_EQ(vextest::readFile(file), "123456");
    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.cbSize, 6u);
    // With STATFLAG_DEFAULT the name comes back allocated, and the caller frees it with
    // SysFreeString.
    EXPECT_EQ(bstrView(st.pwcsName), path);
    SysFreeString(st.pwcsName);
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
}

TEST_F(ComFileStream, ReadStreamsRefuseChangesAndMissingFilesAreReported) {
    vextest::writeFile(file, "keep");
    ComPtr<IStream> s;
    ASSERT_EQ(createFileStream(path, FileStreamMode::Read, s.put()), S_OK);
    EXPECT_EQ(readAll(s.get()), "keep");
    // Set to a non-zero value to show that a refused Write resets the count to 0.
    ULONG n = 7;
    EXPECT_EQ(s->Write("x", 1, &n), STG_E_ACCESSDENIED);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(s->SetSize(0), STG_E_ACCESSDENIED);
    EXPECT_EQ(s->Commit(0), STG_E_ACCESSDENIED);
    EXPECT_EQ(vextest::readFile(file), "keep");

    const std::u16string missing = plat::utf8ToUtf16(dir + "/missing.bin");
    ComPtr<IStream> m;
    EXPECT_EQ(createFileStream(missing, FileStreamMode::Read, m.put()), STG_E_FILENOTFOUND);
    EXPECT_EQ(createFileStream(missing, FileStreamMode::Update, m.put()), STG_E_FILENOTFOUND);
    // An empty path and a null out pointer are both refused before any file is touched.
    EXPECT_EQ(createFileStream(u"", FileStreamMode::Create, m.put()), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(createFileStream(path, FileStreamMode::Create, nullptr), E_POINTER);
    EXPECT_FALSE(m);
}

TEST_F(ComFileStream, CommitThatCannotWriteKeepsTheOldFileAndSaysWhy) {
    // The target's folder does not exist.
    const std::u16string nowhere = plat::utf8ToUtf16(dir + "/no/such/folder/out.bin");
    ComPtr<IStream> s;
    // Creation succeeds even though the folder is missing, since the file is written only at
    // Commit.
    ASSERT_EQ(createFileStream(nowhere, FileStreamMode::Create, s.put()), S_OK);
    write(s.get(), "data");
    EXPECT_EQ(s->Commit(0), STG_E_WRITEFAULT);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    ComBstr text;
    info->GetDescription(text.put());
    EXPECT_NE(text.view().find(u"out.bin"), std::u16string_view::npos);
    // The failed Commit created none of the missing folders.
    EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
}

} // namespace
