/*
 * Tests the path helpers: normalising separators, splitting a path into folder and file name,
 * mapping .dll names to .so, case-insensitive wildcard matching, sorted folder listing, whole-file
 * reads, and finding the binary that holds an address. The listing and read tests work in folders
 * created through the temp-env support.
 */
#include <gtest/gtest.h>

#include "platform/fs/paths.h"
#include "platform/text/utf.h"
#include "tests/support/temp_env.h"

using namespace plat;

TEST(Paths, SeparatorsAndParts) {
    EXPECT_EQ(normalizeSeparators(u"a\\b/c"), u"a/b/c");
    EXPECT_EQ(withTrailingSeparator(u"a\\b"), u"a/b/");
    EXPECT_EQ(withTrailingSeparator(u"a/"), u"a/");
    // An empty path stays empty rather than becoming a lone separator.
    EXPECT_EQ(withTrailingSeparator(u""), u"");
    EXPECT_EQ(directoryOf(u"/x/y\\lib.so"), u"/x/y");
    // A bare file name has an empty folder part.
    EXPECT_EQ(directoryOf(u"lib.so"), u"");
    EXPECT_EQ(fileNameOf(u"/x/y\\lib.so"), u"lib.so");
}

TEST(Paths, LibraryNamesMapDllToSo) {
    EXPECT_EQ(mapLibraryName(u"vexnv2400d_.dll"), u"vexnv2400d_.so");
    EXPECT_EQ(mapLibraryName(u"VexX2400d.DLL"), u"VexX2400d.so");
    EXPECT_EQ(mapLibraryName(u"vexx2400d.so"), u"vexx2400d.so");
    // Only a .dll extension, in any case, is replaced; a name without one is left alone.
    EXPECT_EQ(mapLibraryName(u"ole32"), u"ole32");
}

TEST(Paths, WildcardMatchIsCaseInsensitive) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    } cases[] = {
        {u"*_.so", u"simvexnv2400d_.so", true}, {u"*_.so", u"SIM_.SO", true},
        {u"**.ccf", u"cam.ccfx", false},        {u"*.ccf*", u"cam.ccfx", true},
        {u"a?c", u"abc", true},                 {u"a?c", u"ac", false},
        {u"*", u"", true},                      {u"*a*b", u"xxaxxbxb", true},
        {u"*a*b", u"xxaxxbx", false},
    };
    // Each failure names its pattern and name. Worked cases: ** behaves like a single *; *a*b must
    // end in b, so xxaxxbx fails; * matches the empty name.
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << utf16ToUtf8(c.pattern) << " " << utf16ToUtf8(c.name);
}

TEST(Paths, ListingIsSortedStableAndSkipsFolders) {
    std::string dir = vextest::makeSubDir("listing");
    for (const char* n : {"b.ccf", "A.CCF", "a.ccf", "c.ccfx", "d.txt"}) vextest::writeFile(dir + "/" + n, "x");
    vextest::makeSubDir("listing.0/sub.ccf"); // a folder that matches is skipped
    std::u16string wdir = utf8ToUtf16(dir);
    // Both A.CCF and a.ccf match and come back in the order shown in want. c.ccfx and d.txt do not
    // match.
    auto names = listMatching(wdir, u"**.ccf");
    std::vector<std::u16string> want = {u"A.CCF", u"a.ccf", u"b.ccf"};
    EXPECT_EQ(names, want);
    // Backslashes are accepted in the folder name too.
    std::u16string back = wdir;
    for (auto& c : back) if (c == u'/') c = u'\\';
    EXPECT_EQ(listMatching(back, u"*.CCF"), want);
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(listMatching(wdir + u"/missing", u"*").empty());
}

TEST(Paths, ReadsFilesAndReportsMissingOnes) {
    std::string dir = vextest::makeSubDir("read");
    // The embedded zero byte shows that the read is not cut short at a null character.
    vextest::writeFile(dir + "/f.bin", std::string("a\0b", 3));
    auto bytes = readWholeFile(utf8ToUtf16(dir + "/f.bin"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("a\0b", 3));
    EXPECT_TRUE(fileExists(utf8ToUtf16(dir + "\\f.bin")));
    EXPECT_FALSE(readWholeFile(utf8ToUtf16(dir + "/none")));
    // openBinary returns null for a missing file.
    EXPECT_EQ(openBinary(utf8ToUtf16(dir + "/none")), nullptr);
}

TEST(Paths, ModulePathOfNamesTheHoldingBinary) {
    // A function in the platform library resolves to that library's absolute path, while a static
    // in the test binary resolves to the test executable.
    std::u16string lib = modulePathOf(reinterpret_cast<const void*>(&normalizeSeparators));
    EXPECT_TRUE(endsWithNoCase(lib, u"/libvexplat.so")) << utf16ToUtf8(lib);
    EXPECT_EQ(lib.front(), u'/');
    static int local = 0;
    std::u16string self = modulePathOf(&local);
    EXPECT_TRUE(endsWithNoCase(self, u"/platform_tests")) << utf16ToUtf8(self);
}
