/*
 * Exercises the dynamic-library layer against the fixture shared object built beside the tests. It
 * covers loading by path or by a .dll name, symbol lookup, finding a loaded library by name or by
 * a code address, freeing, and reading a data library's bytes. Every handle obtained, including
 * those from findLoadedLibrary and libraryOf, is freed before the final check expects the library
 * to be gone.
 */
#include <gtest/gtest.h>

#include "platform/dl/library.h"
#include "platform/text/utf.h"
#include "tests/support/temp_env.h"

using namespace plat;

namespace {
// The fixture's absolute path, converted to UTF-16 once for all tests.
const std::u16string kFixture = utf8ToUtf16(std::string(VEX_TEST_BIN_DIR) + "/vexdlfixture.so");
}

TEST(Library, LoadsByPathFindsSymbolsAndFrees) {
    LibraryHandle h = loadLibrary(kFixture);
    ASSERT_NE(h, nullptr) << lastLibraryError();
    auto fn = reinterpret_cast<int (*)()>(librarySymbol(h, "vexDlFixtureAnswer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    // A name the fixture does not export gives null.
    EXPECT_EQ(librarySymbol(h, "GetComponentInterface"), nullptr);

    // While loaded it is found by base name, in any case, with or without extension.
    for (const char16_t* name : {u"vexdlfixture", u"VEXDLFIXTURE.so", u"vexDlFixture.dll"}) {
        LibraryHandle again = findLoadedLibrary(name);
        EXPECT_EQ(again, h) << utf16ToUtf8(name);
        freeLibrary(again);
    }
    EXPECT_EQ(libraryPath(h), kFixture);
    // The fixture function's address leads back to the same handle.
    LibraryHandle viaAddress = libraryOf(reinterpret_cast<const void*>(fn));
    EXPECT_EQ(viaAddress, h);
    freeLibrary(viaAddress);
    freeLibrary(h);
    // Once every handle has been freed, the name no longer resolves.
    EXPECT_EQ(findLoadedLibrary(u"vexdlfixture"), nullptr);
}

TEST(Library, DllNamesMapToSharedObjects) {
    // Drops the three characters ".so" and appends ".dll".
    std::u16string dllName = kFixture.substr(0, kFixture.size() - 3) + u".dll";
    LibraryHandle h = loadLibrary(dllName);
    ASSERT_NE(h, nullptr) << lastLibraryError();
    freeLibrary(h);
}

TEST(Library, FailuresAreSilentNulls) {
    // A failed load returns null and leaves a message in lastLibraryError.
    EXPECT_EQ(loadLibrary(u"/nonexistent/folder/x.so"), nullptr);
    EXPECT_FALSE(lastLibraryError().empty());
    EXPECT_EQ(loadLibrary(u"vex-no-such-library"), nullptr);
    EXPECT_EQ(librarySymbol(nullptr, "x"), nullptr);
    EXPECT_EQ(findLoadedLibrary(u"vex-no-such-library"), nullptr);
}

TEST(Library, DataLibrariesAreBytesOnly) {
    std::string dir = vextest::makeSubDir("data");
    vextest::writeFile(dir + "/catENU.so", "catalogue bytes");
    // A .dll name joined with a backslash resolves to the .so file, and the recorded path uses
    // forward slashes.
    auto lib = loadDataLibrary(utf8ToUtf16(dir + "\\catENU.dll"));
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->bytes, "catalogue bytes");
    EXPECT_EQ(lib->path, utf8ToUtf16(dir + "/catENU.so"));
    EXPECT_FALSE(loadDataLibrary(utf8ToUtf16(dir + "/missing.so")));
    // Bare names are searched beside the executable and the platform library.
    EXPECT_FALSE(loadDataLibrary(u"vex-missing-catalogue.so"));
    // The fixture itself can be read as data when found beside the binaries.
    auto beside = loadDataLibrary(u"vexdlfixture.so");
    ASSERT_TRUE(beside);
    EXPECT_GT(beside->bytes.size(), 0u);
}
