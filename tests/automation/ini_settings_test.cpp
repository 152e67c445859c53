// The acquisition pool size as the INI file gives it.
#include <gtest/gtest.h>

#include "automation/base/com_error.h"
#include "automation/base/ini_settings.h"
#include "platform/text/utf.h"
#include "tests/support/temp_env.h"

#include <cstdio>

namespace {

using namespace vexauto;

TEST(PoolSizeSetting, UnitsAndNumbers) {
    // Upper-case K and MB multiply by 1024 and 1048576, so 512K is 524288 and 2047MB is
    // 2146435072; lower-case k or mb and other trailing words leave the bare number, so 512k is
    // 512 and 9 bytes is 9.
    const std::pair<const char16_t*, int32_t> good[] = {
        {u"16MB", 16777216}, {u"512K", 524288}, {u"512k", 512},  {u"512", 512},         {u"512 K", 524288},
        {u"  7MB", 7340032}, {u"3 mb", 3},      {u"9 bytes", 9}, {u"2047MB", 2146435072}, {u"+5K", 5120},
    };
    for (auto [text, bytes] : good) EXPECT_EQ(parseAcquisitionPoolSize(text), bytes) << plat::utf16ToUtf8(text);
}

TEST(PoolSizeSetting, ValuesNoPoolCanHaveAreRefusedWithTheSettingNamed) {
    // A 32-bit parse would make "4096MB" 0 bytes and "-1" the default pool,
    // silently; each is an error naming section, key and text.
    for (const char16_t* text : {u"4096MB", u"-1", u"0", u"0K", u"MB", u"", u"2048MB", u"99999999999"}) {
        // Names the text in each failure of the loop.
        SCOPED_TRACE(plat::utf16ToUtf8(text));
        try {
            // Each text must throw; a return of any size is reported as a failure.
            parseAcquisitionPoolSize(text);
            ADD_FAILURE() << "accepted";
        } catch (const ccCOMError& e) {
            EXPECT_EQ(e.result(), plat::com::E_FAIL);
            EXPECT_EQ(e.messageId(), 0x80048114u);
            // The arguments are section, key and the text as given, in that order.
            EXPECT_EQ(e.args()[0], u"VexFrameGrabber");
            EXPECT_EQ(e.args()[1], u"AcquisitionPoolSize");
            EXPECT_EQ(e.args()[2], text);
        }
    }
}

TEST(PoolSizeSetting, ReadFromTheIniFileWithItsDefault) {
    const std::string ini = std::string(getenv("VEXPLAT_WINDIR")) + "/Pictra.INI";
    // With the file gone the default, 16777216 bytes, is what is read.
    std::remove(ini.c_str());
    EXPECT_EQ(readAcquisitionPoolSize(), 16777216);
    vextest::writeFile(ini, "[VexFrameGrabber]\nAcquisitionPoolSize=64K\n");
    EXPECT_EQ(readAcquisitionPoolSize(), 65536);
    // Removed again so that later readers in the process see no file.
    std::remove(ini.c_str());
}

TEST(IOConfigSetting, StandardAndExternalInAnyCase) {
    const std::string ini = std::string(getenv("VEXPLAT_WINDIR")) + "/Pictra.INI";
    // Sections are per board index, and the value is matched in any case.
    vextest::writeFile(ini, "[VexFrameGrabber2400D #0]\nIOConfig=EXTERNAL\n[VexFrameGrabber2400D #1]\nIOConfig=standard\n"
                            "[VexFrameGrabber2400D #2]\nIOConfig=Standard2\n");
    EXPECT_EQ(readIOConfig(0), ceIOConfig::External);
    EXPECT_EQ(readIOConfig(1), ceIOConfig::Standard);
    // Board 3 has no section, so it gets the default.
    EXPECT_EQ(readIOConfig(3), ceIOConfig::Standard); // the default
    try {
        // Standard2 matches neither value in any case, so it throws.
        readIOConfig(2);
        ADD_FAILURE() << "accepted";
    } catch (const ccCOMError& e) {
        EXPECT_EQ(e.args()[0], u"VexFrameGrabber2400D #2");
        EXPECT_EQ(e.args()[1], u"IOConfig");
        EXPECT_EQ(e.args()[2], u"Standard2");
    }
    std::remove(ini.c_str());
}

} // namespace
