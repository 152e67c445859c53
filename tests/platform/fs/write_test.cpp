// The atomic file write: what it replaces and what it leaves alone.
#include "platform/fs/write.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/text/utf.h"
#include "tests/support/temp_env.h"

namespace {

std::u16string u16(const std::string& s) { return plat::utf8ToUtf16(s); }

// Uses lstat so that a symbolic link reports as a link rather than as what it points to; 0 means
// the path does not exist.
mode_t typeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Names in a folder other than "." and "..".
int entries(const std::string& dir) {
    int n = 0;
    // A folder that cannot be opened counts as empty.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        ::closedir(d);
    }
    return n;
}

// A write replaces the content but keeps the file's permission bits. Writing through a symlink
// updates the target while the link stays a link.
TEST(WriteFileAtomic, ReplacesARegularFileAndKeepsALink) {
    const std::string dir = vextest::makeSubDir("write-regular");
    const std::string file = dir + "/data.bin";
    vextest::writeFile(file, "old");
    ::chmod(file.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(plat::writeFileAtomic(u16(file), "new", 3, &error)) << error;
    EXPECT_EQ(vextest::readFile(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits, so only permission and special bits are
    // compared.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string link = dir + "/link.bin";
    ASSERT_EQ(::symlink("data.bin", link.c_str()), 0);
    ASSERT_TRUE(plat::writeFileAtomic(u16(link), "via link", 8, &error)) << error;
    EXPECT_EQ(typeOf(link), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(vextest::readFile(file), "via link");
    // A path that does not exist yet counts as replaceable.
    EXPECT_TRUE(plat::isReplaceable(u16(dir + "/absent.bin")));
    // The two entries are data.bin and link.bin.
    EXPECT_EQ(entries(dir), 2); // no temporary file left
}

// A target that exists and is no regular file (directly or behind a link)
// is refused, named in the error with what it is, and left as it was.
void expectRefused(const std::string& dir, const std::string& node, const std::string& target, mode_t type,
                   const char* kind) {
    const int before = entries(dir);
    std::string error;
    // isReplaceable gives the same refusal before any write is tried, naming the path in its
    // message.
    EXPECT_FALSE(plat::isReplaceable(u16(target), &error));
    EXPECT_NE(error.find(target), std::string::npos) << error;
    // The message is cleared so the second check sees only what writeFileAtomic wrote.
    error.clear();
    EXPECT_FALSE(plat::writeFileAtomic(u16(target), "data", 4, &error));
    EXPECT_NE(error.find(target), std::string::npos) << error;
    EXPECT_NE(error.find(kind), std::string::npos) << error;
    // The refused node keeps its original type.
    EXPECT_EQ(typeOf(node), type);
    if (target != node) {
        // When the target is reached through a link, the link itself is left a link.
        EXPECT_EQ(typeOf(target), static_cast<mode_t>(S_IFLNK));
    }
    EXPECT_EQ(entries(dir), before); // no temporary file left
}

TEST(WriteFileAtomic, RefusesWhatIsNoRegularFile) {
    struct Case {
        const char* name;
        mode_t type;      // what the target is
        const char* kind; // the error's word for it
        bool behindLink;
        int (*make)(const char* path);
    };
    // Both makers return 0 on success, like the system calls they wrap, which matches the make
    // field's signature.
    auto pipe = [](const char* p) { return ::mkfifo(p, 0644); };
    auto folder = [](const char* p) { return ::mkdir(p, 0755); };
    const Case cases[] = {
        {"pipe", S_IFIFO, "a named pipe", false, pipe},
        {"pipe-link", S_IFIFO, "a named pipe", true, pipe},
        {"folder", S_IFDIR, "a folder", false, folder},
        {"folder-link", S_IFDIR, "a folder", true, folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so entry counts are not mixed between cases.
        const std::string dir = vextest::makeSubDir(std::string("write-") + c.name);
        const std::string node = dir + "/node";
        ASSERT_EQ(c.make(node.c_str()), 0) << std::strerror(errno);
        const std::string target = c.behindLink ? dir + "/link" : node;
        if (c.behindLink) {
            // The relative target makes the link resolve inside the case's folder.
            ASSERT_EQ(::symlink("node", target.c_str()), 0);
        }
        expectRefused(dir, node, target, c.type, c.kind);
    }
}

TEST(WriteFileAtomic, RefusesACharacterDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const std::string dir = vextest::makeSubDir("write-device");
    const std::string node = dir + "/dev";
    // The null device's numbers: harmless should it ever be written.
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    // The device is both node and target, so the link check is skipped.
    expectRefused(dir, node, node, S_IFCHR, "a character device");
}

} // namespace
