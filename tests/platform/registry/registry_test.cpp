/*
 * Tests a registry kept in one text file in a .reg-like format: keys under HKEY_LOCAL_MACHINE and
 * HKEY_CURRENT_USER, HKEY_CLASSES_ROOT as a view of machine classes, string and dword values,
 * enumeration, deletion, access rights and read-only mode. Calls go through free functions
 * returning Windows-style error codes or through RegKey, and registryLastError gives the detail
 * text. Each test starts from the fixture's empty store file. A check after reloadFromCopy reads
 * the file freshly parsed, so it proves what was written to the file rather than what is held in
 * memory. The parameterized cases feed broken files and expect them to be reported and left
 * unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/utf.h"
#include "tests/platform/registry/registry_fixture.h"

using namespace plat;

namespace vextest {
namespace {

// Asks for indexes from 0 until the first code other than ERROR_SUCCESS, so an error mid-way also
// ends the list.
std::vector<std::u16string> subkeysOf(HKEY key) {
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0; enumKey(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
    return names;
}

// Same walk over value names; the default value appears under the empty name.
std::vector<std::u16string> valueNamesOf(HKEY key) {
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0; enumValue(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
    return names;
}

// Opens with RegKey's default rights, and any failure counts as absent.
bool keyExists(HKEY root, std::u16string_view path) {
    RegKey k;
    return k.open(root, path) == ERROR_SUCCESS;
}

// create makes every missing parent and reports through created whether the last key was new.
// After a reload, key and value names match without regard to case, and a string value is not
// returned as a dword.
TEST_F(RegistryTest, CreateWithParentsThenReadBackEveryValueKind) {
    RegKey key;
    bool created = false;
    ASSERT_EQ(key.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\board0", KEY_ALL_ACCESS, &created),
              ERROR_SUCCESS);
    EXPECT_TRUE(created);
    ASSERT_EQ(key.setDword(u"limitFmt", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.setString(u"format0", u"Sony XC75 640x480"), ERROR_SUCCESS);
    // The empty name stands for the key's default value.
    ASSERT_EQ(key.setString(u"", u"default value"), ERROR_SUCCESS);

    // Every parent exists on its own.
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL"));

    reloadFromCopy();
    RegKey again;
    ASSERT_EQ(again.open(HKEY_LOCAL_MACHINE, u"software\\VEXORA\\qvl\\UTCONFIG\\Board0"), ERROR_SUCCESS);
    RegValue v;
    ASSERT_EQ(again.query(u"LIMITFMT", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, RegValue::ofNumber(1));
    ASSERT_EQ(again.query(u"Format0", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, RegValue::ofText(u"Sony XC75 640x480"));
    EXPECT_EQ(again.queryString(u""), u"default value");
    EXPECT_EQ(again.queryDword(u"format0"), std::nullopt) << "a string is not a dword";
    EXPECT_EQ(again.query(u"format1", &v), ERROR_FILE_NOT_FOUND);

    bool createdAgain = true;
    RegKey same;
    ASSERT_EQ(same.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\board0", KEY_ALL_ACCESS,
                          &createdAgain),
              ERROR_SUCCESS);
    // Creating a key that exists opens it and reports created as false.
    EXPECT_FALSE(createdAgain);
}

// Every operation on something absent returns ERROR_FILE_NOT_FOUND, openKey leaves its output
// null, and the error text names the missing key.
TEST_F(RegistryTest, AbsentKeysAndValuesAreNotFound) {
    HKEY h = nullptr;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\FGSim", KEY_READ, &h),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(registryLastError().find("FGSim"), std::string::npos) << registryLastError();
    // HKLM itself exists but has no value named "x".
    EXPECT_EQ(queryValue(HKEY_LOCAL_MACHINE, u"x", nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(deleteValue(HKEY_LOCAL_MACHINE, u"x"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(deleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(deleteTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing"), ERROR_FILE_NOT_FOUND);
    // Reading a store that does not exist leaves it absent.
    EXPECT_FALSE(std::filesystem::exists(store_));
}

// A second write in another case replaces the value and keeps the first spelling of its name;
// creating through "SOFTWARE\\mixedcase" finds the existing key and keeps "MixedCase".
TEST_F(RegistryTest, NamesKeepTheirFirstCase) {
    RegKey key;
    ASSERT_EQ(key.create(HKEY_CURRENT_USER, u"Software\\MixedCase"), ERROR_SUCCESS);
    ASSERT_EQ(key.setString(u"ThreadingModel", u"Apartment"), ERROR_SUCCESS);
    ASSERT_EQ(key.setString(u"THREADINGMODEL", u"Both"), ERROR_SUCCESS);
    RegKey child;
    ASSERT_EQ(child.create(HKEY_CURRENT_USER, u"SOFTWARE\\mixedcase\\Child"), ERROR_SUCCESS);

    reloadFromCopy();
    RegKey parent;
    ASSERT_EQ(parent.open(HKEY_CURRENT_USER, u"Software"), ERROR_SUCCESS);
    EXPECT_EQ(subkeysOf(parent.handle()), std::vector<std::u16string>{u"MixedCase"});
    ASSERT_EQ(key.open(HKEY_CURRENT_USER, u"Software\\MixedCase"), ERROR_SUCCESS);
    EXPECT_EQ(valueNamesOf(key.handle()), std::vector<std::u16string>{u"ThreadingModel"});
    EXPECT_EQ(key.queryString(u"threadingmodel"), u"Both");
    // Machine and user trees are separate.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\MixedCase"));
}

// HKEY_CLASSES_ROOT is a view of HKLM\SOFTWARE\Classes: a key written through one is read through
// the other, the file records it under the HKLM path, and the view lists only the Classes subkeys.
TEST_F(RegistryTest, ClassesRootIsTheMachineSoftwareClassesKey) {
    RegKey progId;
    ASSERT_EQ(progId.create(HKEY_CLASSES_ROOT, u"Vexora.VexFrameGrabber2400ds\\CLSID"), ERROR_SUCCESS);
    ASSERT_EQ(progId.setString(u"", u"{00000000-0000-0000-0000-000000000001}"), ERROR_SUCCESS);

    RegKey viaMachine;
    ASSERT_EQ(viaMachine.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\Vexora.VexFrameGrabber2400ds\\CLSID"),
              ERROR_SUCCESS);
    EXPECT_EQ(viaMachine.queryString(u""), u"{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(subkeysOf(HKEY_CLASSES_ROOT), std::vector<std::u16string>{u"Vexora.VexFrameGrabber2400ds"});
    EXPECT_NE(readFile(store_).find("[HKLM\\SOFTWARE\\Classes\\Vexora.VexFrameGrabber2400ds\\CLSID]"),
              std::string::npos)
        << readFile(store_);
    // An empty sub-path names the root itself, and deleting a root or a view root is refused.
    EXPECT_EQ(deleteKey(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED) << "the view's root is not deletable";
    EXPECT_EQ(deleteKey(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
}

// Removal of the discovery keys deletes FrameGrabbers, then Pictra, then
// Vexora with plain deletions: each must stop while another family is still
// registered below.
TEST_F(RegistryTest, PlainDeletionIsRefusedWhileTheKeyHasSubkeys) {
    RegKey ours, other;
    ASSERT_EQ(ours.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\{ours}"), ERROR_SUCCESS);
    ASSERT_EQ(other.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\{other}"), ERROR_SUCCESS);
    ASSERT_EQ(other.setString(u"", u"Other.Family"), ERROR_SUCCESS);

    RegKey software;
    ASSERT_EQ(software.open(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_ALL_ACCESS), ERROR_SUCCESS);
    // The leaf goes, but each parent up the chain is refused while {other} is below it, and the
    // error text says it has subkeys.
    EXPECT_EQ(deleteKey(software.handle(), u"Vexora\\Pictra\\FrameGrabbers\\{ours}"), ERROR_SUCCESS);
    EXPECT_EQ(deleteKey(software.handle(), u"Vexora\\Pictra\\FrameGrabbers"), ERROR_ACCESS_DENIED);
    EXPECT_NE(registryLastError().find("subkeys"), std::string::npos) << registryLastError();
    EXPECT_EQ(deleteKey(software.handle(), u"Vexora\\Pictra"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(deleteKey(software.handle(), u"Vexora"), ERROR_ACCESS_DENIED);

    reloadFromCopy();
    // A handle opened before the reload still reaches its key in the newly parsed file.
    EXPECT_EQ(subkeysOf(other.handle()).size(), 0u);
    EXPECT_EQ(other.queryString(u""), u"Other.Family") << "the other family survives";
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\{ours}"));

    // With the other family gone, the same chain goes through; values go with their key.
    ASSERT_EQ(deleteKey(software.handle(), u"Vexora\\Pictra\\FrameGrabbers\\{other}"), ERROR_SUCCESS);
    // Each level is now empty in turn; deleting from the leaf upwards is the order that works with
    // plain deletion.
    EXPECT_EQ(deleteKey(software.handle(), u"Vexora\\Pictra\\FrameGrabbers"), ERROR_SUCCESS);
    EXPECT_EQ(deleteKey(software.handle(), u"Vexora\\Pictra"), ERROR_SUCCESS);
    EXPECT_EQ(deleteKey(software.handle(), u"Vexora"), ERROR_SUCCESS);
    EXPECT_EQ(subkeysOf(software.handle()).size(), 0u);
    EXPECT_EQ(other.query(u"", nullptr), ERROR_FILE_NOT_FOUND) << "a handle to a deleted key reads as absent";
}

// deleteTree removes the key with all its subkeys and values, matching the path without regard to
// case, and leaves the sibling {y}.
TEST_F(RegistryTest, DeleteTreeRemovesEverythingBelow) {
    RegKey k;
    ASSERT_EQ(k.create(HKEY_CLASSES_ROOT, u"CLSID\\{x}\\InprocServer32"), ERROR_SUCCESS);
    ASSERT_EQ(k.setString(u"ThreadingModel", u"Both"), ERROR_SUCCESS);
    ASSERT_EQ(k.create(HKEY_CLASSES_ROOT, u"CLSID\\{x}\\ProgID"), ERROR_SUCCESS);
    ASSERT_EQ(k.create(HKEY_CLASSES_ROOT, u"CLSID\\{y}"), ERROR_SUCCESS);

    EXPECT_EQ(deleteTree(HKEY_CLASSES_ROOT, u"clsid\\{X}"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"CLSID\\{x}"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"CLSID\\{y}"));

    // An empty sub-path empties the key itself and keeps it.
    RegKey clsid;
    ASSERT_EQ(clsid.open(HKEY_CLASSES_ROOT, u"CLSID", KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(clsid.setString(u"v", u"1"), ERROR_SUCCESS);
    // An empty sub-path clears the key's subkeys and values but keeps the key, so the clsid handle
    // still works after the reload.
    EXPECT_EQ(clsid.removeTree(u""), ERROR_SUCCESS);
    reloadFromCopy();
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"CLSID"));
    EXPECT_EQ(subkeysOf(clsid.handle()).size(), 0u);
    EXPECT_EQ(valueNamesOf(clsid.handle()).size(), 0u);
}

// Removal matches the name without regard to case, so a second removal finds nothing and "b" is
// the only value left.
TEST_F(RegistryTest, DeleteValueRemovesOnlyThatValue) {
    RegKey k;
    ASSERT_EQ(k.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\V"), ERROR_SUCCESS);
    ASSERT_EQ(k.setString(u"a", u"1"), ERROR_SUCCESS);
    ASSERT_EQ(k.setDword(u"b", 2), ERROR_SUCCESS);
    EXPECT_EQ(k.removeValue(u"A"), ERROR_SUCCESS);
    EXPECT_EQ(k.removeValue(u"a"), ERROR_FILE_NOT_FOUND);
    reloadFromCopy();
    EXPECT_EQ(valueNamesOf(k.handle()), std::vector<std::u16string>{u"b"});
}

// Order compares names without regard to case: "_x" comes first because '_' sorts below the
// lower-case letters, "Alpha" comes before "ALPHA2" and "b" before "beta" as prefixes, and the
// empty default value name comes before every subkey name.
TEST_F(RegistryTest, EnumerationIsSortedWithoutRegardToCaseAndStable) {
    RegKey root;
    ASSERT_EQ(root.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\Pictra\\FrameGrabbers"), ERROR_SUCCESS);
    for (const char16_t* name : {u"gamma", u"Zeta", u"beta", u"ALPHA2", u"Alpha", u"_x", u"b"}) {
        RegKey child;
        ASSERT_EQ(child.create(root.handle(), name), ERROR_SUCCESS);
        ASSERT_EQ(root.setDword(name, 0), ERROR_SUCCESS);
    }
    ASSERT_EQ(root.setString(u"", u"default"), ERROR_SUCCESS);
    const std::vector<std::u16string> keys{u"_x", u"Alpha", u"ALPHA2", u"b", u"beta", u"gamma", u"Zeta"};
    EXPECT_EQ(subkeysOf(root.handle()), keys);
    std::vector<std::u16string> values{u""};
    values.insert(values.end(), keys.begin(), keys.end());
    EXPECT_EQ(valueNamesOf(root.handle()), values);

    std::u16string name;
    // Seven subkeys make index 7 the first past the end; the default value makes eight values, so
    // 8 is past the end.
    EXPECT_EQ(enumKey(root.handle(), 7, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(enumValue(root.handle(), 8, &name), ERROR_NO_MORE_ITEMS);

    // A hand-written store in another order enumerates the same way.
    writeFile(store_,
              "[HKLM\\SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\Zeta]\n"
              "[HKLM\\SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\beta]\n"
              "[HKLM\\SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\ALPHA2]\n"
              "[HKLM\\SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\_x]\n"
              "[HKLM\\SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\gamma]\n"
              "[HKLM\\SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\Alpha]\n"
              "[HKLM\\SOFTWARE\\Vexora\\Pictra\\FrameGrabbers\\b]\n");
    // The hand-written file lists the keys in scrambled order and names parents only inside paths,
    // yet enumeration gives the same sorted list.
    reloadFromCopy();
    EXPECT_EQ(subkeysOf(root.handle()), keys);
}

// Each text is used both as a value name and as its value: backslashes, quotes, non-ASCII text
// with a surrogate pair, control characters, an embedded NUL, unpaired surrogates, the empty
// string, and a text that looks like a section header.
TEST_F(RegistryTest, EscapedTextSurvivesTheFile) {
    const std::vector<std::u16string> texts{
        u"C:\\Program Files\\Vexora\\vexx2400d.so",
        u"say \"cheese\"",
        u"\\\"\\\\\"",
        u"caf\u00e9 \u65e5\u672c \U0001F4F7",
        u"line1\nline2\r\n\ttab",
        std::u16string(u"nul\0inside", 10),
        u"\x01\x1f\x7f",
        std::u16string(1, char16_t(0xD800)) + u"unpaired" + char16_t(0xDC00),
        u"",
        u"]\n[HKLM\\evil]",
    };
    RegKey k;
    ASSERT_EQ(k.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Esc \u00e9 [x]"), ERROR_SUCCESS);
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(k.setString(texts[i], texts[i]), ERROR_SUCCESS) << i;
    }
    const std::string file = readFile(store_);
    // Quotes are stored with a backslash before them, and brackets in a key name are written as
    // they are.
    EXPECT_NE(file.find("\"say \\\"cheese\\\"\""), std::string::npos) << file;
    EXPECT_NE(file.find("caf\xC3\xA9"), std::string::npos) << "non-ASCII text is stored as UTF-8";
    EXPECT_NE(file.find("[HKLM\\SOFTWARE\\Esc \xC3\xA9 [x]]"), std::string::npos) << file;

    reloadFromCopy();
    RegKey back;
    ASSERT_EQ(back.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Esc \u00e9 [x]"), ERROR_SUCCESS);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(back.queryString(texts[i]), texts[i]) << i;
    }
    // All the texts differ, so one value name per text shows that none merged or was lost.
    EXPECT_EQ(valueNamesOf(back.handle()).size(), texts.size());
    // The header-like text made no key: HKLM still holds only SOFTWARE.
    EXPECT_EQ(subkeysOf(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{u"SOFTWARE"});
}

// Key names are written to the store file as UTF-8: a name the file could
// not give back (an unpaired surrogate) is refused, and nothing is written;
// a valid pair is kept.
TEST_F(RegistryTest, KeyNamesTheFileCannotHoldAreRefused) {
    // 0xD800 is a high surrogate and 0xDEFB a low one. The names hold a lone high, a lone low, a
    // valid pair followed by an extra low, and a low before a high. Each is refused by create and
    // open alike, and the output stays null.
    const std::u16string high(1, char16_t(0xD800)), low(1, char16_t(0xDEFB));
    for (const std::u16string& bad : {u"Software\\a" + high, u"Software\\" + low + u"b", high + low + low,
                                      u"Software\\" + low + high}) {
        HKEY key = nullptr;
        EXPECT_EQ(createKey(HKEY_CURRENT_USER, bad, KEY_ALL_ACCESS, &key), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(openKey(HKEY_CURRENT_USER, bad, KEY_READ, &key), ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(readFile(store_).empty()) << "a refused name writes nothing";

    // A valid pair is accepted and the key survives the reload.
    const std::u16string pair = u"Software\\camera \U0001F4F7";
    RegKey k;
    ASSERT_EQ(k.create(HKEY_CURRENT_USER, pair), ERROR_SUCCESS);
    ASSERT_EQ(k.setString(u"v", u"x"), ERROR_SUCCESS);
    reloadFromCopy();
    RegKey back;
    ASSERT_EQ(back.open(HKEY_CURRENT_USER, pair), ERROR_SUCCESS);
    EXPECT_EQ(back.queryString(u"v"), u"x");
}

// A KEY_READ handle cannot set or remove a value or create a new subkey, but createKey with an
// empty path just reopens its key.
TEST_F(RegistryTest, HandleRightsAreChecked) {
    RegKey k;
    ASSERT_EQ(k.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\R"), ERROR_SUCCESS);
    RegKey reader;
    ASSERT_EQ(reader.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\R", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(reader.setString(u"x", u"y"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.removeValue(u"x"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(createKey(reader.handle(), u"new", KEY_READ, &sub), ERROR_ACCESS_DENIED);
    EXPECT_EQ(createKey(reader.handle(), u"", KEY_READ, &sub), ERROR_SUCCESS) << "opening what exists needs no right";
    EXPECT_EQ(closeKey(sub), ERROR_SUCCESS);
    // After the close, the handle is rejected by every call.
    EXPECT_EQ(closeKey(sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(queryValue(sub, u"", nullptr), ERROR_INVALID_HANDLE);
    // A control character in a key name is refused as an invalid parameter.
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, u"bad\x01name", KEY_READ, &sub), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, ChangesByOtherWritersAreSeen) {
    RegKey k;
    ASSERT_EQ(k.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared"), ERROR_SUCCESS);
    ASSERT_EQ(k.setDword(u"n", 1), ERROR_SUCCESS);
    EXPECT_EQ(k.queryDword(u"n"), 1u);
    // Another program rewrites the file in place (same size, same second).
    std::string text = readFile(store_);
    // The replacement has the same length as the 14-character original, so the file size is
    // unchanged, yet the next query still returns 2.
    const size_t at = text.find("dword:00000001");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 14, "dword:00000002");
    writeFile(store_, text);
    EXPECT_EQ(k.queryDword(u"n"), 2u);
}

// After five rewrites, the folder holds only the store and its .lock file; the names are sorted so
// the order of directory iteration does not matter.
TEST_F(RegistryTest, WritesLeaveNoTemporaryFiles) {
    RegKey k;
    ASSERT_EQ(k.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T"), ERROR_SUCCESS);
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(k.setDword(u"v", i), ERROR_SUCCESS);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// Without VEXPLAT_REGISTRY, the store is XDG_DATA_HOME/vexplat/registry.reg, created with its
// folders on the first write, and without XDG_DATA_HOME it is under HOME/.local/share;
// HKEY_CURRENT_USER is written as HKCU.
TEST_F(RegistryTest, DefaultStoreLivesUnderTheDataFolder) {
    const std::string data = makeSubDir("xdg-data");
    env_.unset("VEXPLAT_REGISTRY");
    env_.set("XDG_DATA_HOME", data);
    EXPECT_EQ(registryStorePath(), data + "/vexplat/registry.reg");
    RegKey k;
    ASSERT_EQ(k.create(HKEY_CURRENT_USER, u"Software\\Default"), ERROR_SUCCESS);
    EXPECT_NE(readFile(data + "/vexplat/registry.reg").find("[HKCU\\Software\\Default]"), std::string::npos);

    const std::string home = makeSubDir("home");
    env_.unset("XDG_DATA_HOME");
    env_.set("HOME", home);
    EXPECT_EQ(registryStorePath(), home + "/.local/share/vexplat/registry.reg");
}

// With VEXPLAT_REGISTRY_READONLY set to "1", full access to an existing key is denied, while an
// absent key still reports not found. Creating a new key is denied even for KEY_READ.
TEST_F(RegistryTest, ReadOnlyStoreRefusesWritesAndFullAccess) {
    RegKey full;
    ASSERT_EQ(full.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\FGSim"), ERROR_SUCCESS);
    ASSERT_EQ(full.setString(u"moduleName", u"/opt/sim.so"), ERROR_SUCCESS);
    const std::string before = readFile(store_);

    env_.set("VEXPLAT_REGISTRY_READONLY", "1");
    HKEY h = nullptr;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\FGSim", KEY_ALL_ACCESS, &h),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing", KEY_ALL_ACCESS, &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", KEY_READ, &h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora", KEY_ALL_ACCESS, &h), ERROR_ACCESS_DENIED);
    // A handle opened with full access before the switch can no longer write either.
    EXPECT_EQ(full.setString(u"moduleName", u"other"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(full.setDword(u"n", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(full.removeValue(u"moduleName"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(deleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\FGSim"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(deleteTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora"), ERROR_ACCESS_DENIED);

    // Reading still works, including opening an existing key through createKey.
    RegKey reader;
    ASSERT_EQ(reader.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\FGSim", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(reader.queryString(u"moduleName"), u"/opt/sim.so");
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora", KEY_READ, &h), ERROR_SUCCESS);
    EXPECT_EQ(closeKey(h), ERROR_SUCCESS);
    // None of the refused calls touched the file.
    EXPECT_EQ(readFile(store_), before);

    env_.set("VEXPLAT_REGISTRY_READONLY", "0");
    // The handle opened before the switch can write again, so the mode is checked on each write
    // and not fixed when a key is opened.
    EXPECT_EQ(full.setString(u"moduleName", u"other"), ERROR_SUCCESS) << "only \"1\" means read-only";
}

// A broken store text and the line, counted from 1, where its first error is reported.
struct CorruptCase {
    const char* text;
    size_t line;
};

class RegistryCorruptTest : public RegistryTest, public ::testing::WithParamInterface<CorruptCase> {};

// Reads and writes alike fail with ERROR_BADDB, the error text holds "path:line:", and the file is
// left unchanged; once repaired, the store works again, so a failure is not kept.
TEST_P(RegistryCorruptTest, IsReportedWithFileAndLineAndNeverOverwritten) {
    const std::string bytes = GetParam().text;
    writeFile(store_, bytes);
    const std::string where = store_ + ":" + std::to_string(GetParam().line) + ":";

    HKEY h = nullptr;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_READ, &h), ERROR_BADDB);
    EXPECT_NE(registryLastError().find(where), std::string::npos) << registryLastError();
    EXPECT_EQ(createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", KEY_ALL_ACCESS, &h), ERROR_BADDB);
    EXPECT_NE(registryLastError().find(where), std::string::npos) << registryLastError();
    EXPECT_EQ(setStringValue(HKEY_LOCAL_MACHINE, u"v", u"x"), ERROR_BADDB);
    EXPECT_EQ(deleteTree(HKEY_LOCAL_MACHINE, u"SOFTWARE"), ERROR_BADDB);
    EXPECT_EQ(deleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora"), ERROR_BADDB);
    std::u16string name;
    EXPECT_EQ(enumKey(HKEY_LOCAL_MACHINE, 0, &name), ERROR_BADDB);
    EXPECT_EQ(readFile(store_), bytes) << "the store file is left byte for byte";

    // Once the file is repaired, the store works again.
    writeFile(store_, "[HKLM\\SOFTWARE\\Fixed]\n");
    RegKey k;
    EXPECT_EQ(k.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fixed"), ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryCorruptTest,
    ::testing::Values(CorruptCase{"[HKLM\\SOFTWARE]\n\"a\"=\"1\"\n\n\"b\"=\"no end\n", 4},
                      CorruptCase{"; comment\n\"a\"=\"outside any key\"\n", 2},
                      CorruptCase{"[HKLM\\SOFTWARE]\n\"a\"=hex:01,02\n", 2},
                      CorruptCase{"[HKLM\\SOFTWARE]\n\"a\"=dword:123456789\n", 2},
                      CorruptCase{"[HKLM\\SOFTWARE]\n\"a\"=dword:xyz\n", 2},
                      CorruptCase{"[HKLM\\SOFTWARE]\n\"a\"=\"bad \\q escape\"\n", 2},
                      CorruptCase{"[HKLM\\SOFTWARE]\n\"a\"=\"x\" trailing\n", 2},
                      CorruptCase{"[HKLM\\SOFTWARE]\n\"a\" \"x\"\n", 2},
                      CorruptCase{"\n\n[HKEY_NOWHERE\\SOFTWARE]\n", 3},
                      CorruptCase{"[HKLM\\SOFTWARE\\\\Double]\n", 1},
                      CorruptCase{"[HKLM\\SOFTWARE\n", 1},
                      CorruptCase{"[HKLM\\SOFTWARE]\njunk\n", 2}));

// Accepted forms: byte order mark, CRLF, blank lines, blanks around a header, full root names, '@'
// for the default value, and dwords shorter than eight digits. "count" repeats "Count", so the
// later value 0xB, that is 11, wins. The key written under HKLM\SOFTWARE\Classes is reached as a
// subkey of the HKEY_CLASSES_ROOT key.
TEST_F(RegistryTest, HandWrittenStoreFormsAreAccepted) {
    writeFile(store_,
              "\xEF\xBB\xBF; written by hand\r\n"
              "\r\n"
              "  [HKEY_CLASSES_ROOT\\Vexora.Thing]  \r\n"
              "@=\"The thing\"\r\n"
              "\"Count\"=dword:A\r\n"
              "\"count\"=dword:0000000B\r\n"
              "[HKEY_CURRENT_USER\\Software\\X]\n"
              "[HKLM\\SOFTWARE\\Classes\\Vexora.Thing\\CurVer]\n"
              "@=\"Vexora.Thing.1\"\n");
    RegKey thing;
    ASSERT_EQ(thing.open(HKEY_CLASSES_ROOT, u"Vexora.Thing"), ERROR_SUCCESS) << registryLastError();
    EXPECT_EQ(thing.queryString(u""), u"The thing");
    EXPECT_EQ(thing.queryDword(u"COUNT"), 11u) << "a repeated value: the later line wins";
    RegKey curVer;
    ASSERT_EQ(curVer.open(thing.handle(), u"CurVer"), ERROR_SUCCESS);
    EXPECT_EQ(curVer.queryString(u""), u"Vexora.Thing.1");
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software\\X"));
}

} // namespace
} // namespace vextest
