// The message dictionary: catalogues beside the module that asks, the
// English fallback, placeholders, the language and its listeners.
#include <gtest/gtest.h>

#include "core/dictionary/catalogue.h"
#include "platform/com/activation/activation.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "tests/support/temp_env.h"
#include "vexcore/ids.h"
#include "vexcore/services.h"

namespace {

using namespace plat::com;
using vexcore::IVexMessageDictionary;

// Makes a dictionary and initialises it for one module path; EXPECT_EQ is used instead of
// ASSERT_EQ because gtest's fatal assertions only compile in functions that return void.
ComPtr<IVexMessageDictionary> dictionaryFor(const std::string& modulePath) {
    ComPtr<IVexMessageDictionary> d;
    EXPECT_EQ(CoCreateInstance(vexcore::CLSID_VexMessageDictionary, nullptr, CLSCTX_INPROC_SERVER,
                               IVexMessageDictionary::iid, d.putVoid()),
              S_OK);
    // Widens each byte of the path to one UTF-16 unit for the BSTR.
    ComBstr path(std::u16string(modulePath.begin(), modulePath.end()));
    EXPECT_EQ(d->Initialize(path.get()), S_OK);
    return d;
}

// A module folder with English and German catalogues for "fake.so".
class MessageDictionary : public ::testing::Test {
protected:
    void SetUp() override {
        dir = vextest::makeSubDir("dict");
        // The catalogue ids are written in decimal: 2147778836 is 0x80048114, 2147778944 is
        // 0x80048180 and 2147778945 is 0x80048181 as the tests cast them. The last two lines are
        // malformed and must be skipped without losing the good ones. The backslash-r backslash-n
        // in the text is an escape that the parser turns into CR LF.
        vextest::writeFile(dir + "/fakeENU.so", "VEXCAT 1\n"
                                                "2147778836\tThe value of %2 in [%1] is not valid: \"%3\".\n"
                                                "2147778944\tOnly in English.\n"
                                                "2147778945\tFirst line\\r\\nsecond line\n"
                                                "not a line\n"
                                                "12x\tbroken id\n");
        // The German file uses CRLF line ends and holds only the first id, so the other ids must
        // fall back to English.
        vextest::writeFile(dir + "/fakeDEU.so", "VEXCAT 1\r\n2147778836\tDer Wert von %2 in [%1] ist ungültig: \"%3\".\r\n");
        module = dir + "/fake.so";
    }
    // Sets the language back to 0x0409 through a new dictionary, because the tests switch it and
    // the next test must not start in German.
    void TearDown() override {
        ComPtr<IVexMessageDictionary> d = dictionaryFor(module);
        d->SetLanguage(0x0409);
    }
    // Fills %1, %2 and %3 with Sec, Key and 4096MB, so the first English text becomes "The value
    // of Key in [Sec] is not valid".
    std::u16string format(IVexMessageDictionary* d, int32_t id) {
        ComBstr a(u"Sec"), b(u"Key"), c(u"4096MB"), out;
        EXPECT_EQ(d->Format(id, a.get(), b.get(), c.get(), out.put()), S_OK);
        return std::u16string(out.view());
    }
    std::string dir, module;
};

TEST_F(MessageDictionary, FormatsTextsOfTheModulesCatalogueInTheCurrentLanguage) {
    auto d = dictionaryFor(module);
    // Set first so the expectation does not depend on the language another test left.
    ASSERT_EQ(d->SetLanguage(0x0409), S_OK);
    EXPECT_EQ(format(d.get(), static_cast<int32_t>(0x80048114)), u"The value of Key in [Sec] is not valid: \"4096MB\".");
    ASSERT_EQ(d->SetLanguage(0x0407), S_OK);
    int32_t lang = 0;
    ASSERT_EQ(d->get_Language(&lang), S_OK);
    EXPECT_EQ(lang, 0x0407);
    EXPECT_EQ(format(d.get(), static_cast<int32_t>(0x80048114)), u"Der Wert von Key in [Sec] ist ungültig: \"4096MB\".");
    // A text the German catalogue lacks comes from the English one.
    ComBstr t;
    ASSERT_EQ(d->GetText(static_cast<int32_t>(0x80048180), t.put()), S_OK);
    EXPECT_EQ(t.view(), u"Only in English.");
    ASSERT_EQ(d->GetText(static_cast<int32_t>(0x80048181), t.put()), S_OK);
    EXPECT_EQ(t.view(), u"First line\r\nsecond line");
    ComBstr help;
    // The help file is expected to be named after the module, so fake.so gives fake.chm.
    ASSERT_EQ(d->GetHelpFile(static_cast<int32_t>(0x80048114), help.put()), S_OK);
    EXPECT_EQ(help.view(), u"fake.chm");
}

TEST_F(MessageDictionary, UnknownTextsAndModulesFailSoCallersUseTheirFallback) {
    auto d = dictionaryFor(module);
    ComBstr t;
    // 12345 has no line in either catalogue.
    EXPECT_EQ(d->GetText(12345, t.put()), E_FAIL);
    // Initialize still succeeds for a module with no catalogue beside it; only the lookups fail.
    auto elsewhere = dictionaryFor(dir + "/nothing.so");
    EXPECT_EQ(elsewhere->GetText(static_cast<int32_t>(0x80048114), t.put()), E_FAIL);
    // failNextGetText makes exactly one following lookup fail, which lets a caller's fallback path
    // be exercised.
    vexcore::testing::failNextGetText();
    EXPECT_EQ(d->GetText(static_cast<int32_t>(0x80048114), t.put()), E_FAIL);
    EXPECT_EQ(d->GetText(static_cast<int32_t>(0x80048114), t.put()), S_OK); // only the next one failed
    ComPtr<IVexMessageDictionary> blank;
    ASSERT_EQ(CoCreateInstance(vexcore::CLSID_VexMessageDictionary, nullptr, CLSCTX_INPROC_SERVER,
                               IVexMessageDictionary::iid, blank.putVoid()),
              S_OK);
    // A null path is refused and the dictionary stays uninitialised, so a later lookup gives
    // E_UNEXPECTED instead of E_FAIL.
    EXPECT_EQ(blank->Initialize(nullptr), E_INVALIDARG);
    EXPECT_EQ(blank->GetText(1, t.put()), E_UNEXPECTED); // not initialised
}

TEST_F(MessageDictionary, LanguageChangesReachInProcessListeners) {
    auto d = dictionaryFor(module);
    std::vector<uint16_t> heard;
    // The listener records each language it is told of; the returned id is what removes it.
    const int id = vexcore::addLanguageListener([&](uint16_t lang) { heard.push_back(lang); });
    EXPECT_EQ(d->SetLanguage(0x0407), S_OK);
    EXPECT_EQ(d->SetLanguage(0x7FFF), E_INVALIDARG); // unknown: nothing changes, nobody is told
    EXPECT_EQ(d->SetLanguage(-1), E_INVALIDARG);
    // Removed before switching back, so heard holds only the one successful change, to 0x0407.
    vexcore::removeLanguageListener(id);
    EXPECT_EQ(d->SetLanguage(0x0409), S_OK);
    EXPECT_EQ(heard, std::vector<uint16_t>{0x0407});
}

TEST(Catalogue, PlaceholdersAndHeader) {
    // %1 to %3 take the three arguments and %% becomes one %. %4 has no argument and stays as
    // written, and a lone % at the end is kept.
    EXPECT_EQ(vexcore::fillPlaceholders(u"%1 of %2 (%3) 100%% %4", u"a", u"b", u"c"), u"a of b (c) 100% %4");
    EXPECT_EQ(vexcore::fillPlaceholders(u"end %", u"", u"", u""), u"end %");
    // Only version 1 is read; any other header makes parseCatalogue return null.
    EXPECT_EQ(vexcore::parseCatalogue("VEXCAT 2\n1\tx\n"), nullptr);
    // The whole first line is the header; "\r\n" line ends are read too.
    EXPECT_EQ(vexcore::parseCatalogue("VEXCAT 10\n1\tx\n"), nullptr);
    EXPECT_EQ(vexcore::parseCatalogue("VEXCAT 1 and more\n1\tx\n"), nullptr);
    auto crlf = vexcore::parseCatalogue("VEXCAT 1\r\n1\tone\r\n");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->texts.at(1), u"one");
    // Ids are read as unsigned 32-bit numbers: 4294967295 fits, 4294967296 overflows and is
    // dropped, and a line with no id is skipped, which leaves one text.
    auto c = vexcore::parseCatalogue("VEXCAT 1\n4294967295\tmax\n4294967296\ttoo big\n\tno id\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->texts.size(), 1u);
    EXPECT_EQ(c->texts.at(0xFFFFFFFFu), u"max");
}

} // namespace
