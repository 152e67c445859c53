// Library exceptions to result codes and texts, result codes to message
// identifiers, and the fallback text when the dictionary cannot help.
#include <gtest/gtest.h>

#include <memory>

#include "automation/base/com_error.h"
#include "automation/board/board.h"
#include "platform/com/activation/activation.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "std/except/acq_errors.h"
#include "std/except/messages.h"
#include "vexcore/ids.h"
#include "std/except/board_errors.h"
#include "std/except/general_errors.h"
#include "std/except/pel_errors.h"
#include "std/except/thread_errors.h"
#include "vexcore/services.h"

namespace {

using namespace vexauto;
using namespace plat::com;

// Each case sends one library exception through mapException with the case's own class map. Most
// rows pass an empty map; HardwareInUse appears twice to show that boardExceptionMap() alone gives
// it its own code, while an empty map leaves 0x80004005 and the exception's message(true).
TEST(ErrorMap, LibraryExceptionsMapToResultCodesAndTexts) {
    struct Case {
        const char* what;
        std::shared_ptr<ccException> e;
        // An extra exception-to-code table consulted for this case only; only the board row fills
        // it.
        ccExceptionMap classMap;
        uint32_t result;
        // The expected full text. For BadCoord it is the code's catalogue text, a CRLF, then the
        // exception's own message(true). NonlinearXform and BadParams expect message(true) alone.
        std::u16string text;
    } cases[] = {
        {"bad pointer", std::make_shared<ccBadPointer>(), {}, 0x80004003, u"Invalid pointer."},
        {"unbound window", std::make_shared<ccPelDefs::UnboundWindow>(), {}, 0x8004E102, u"The image has no window."},
        {"bad window", std::make_shared<ccPelDefs::BadWindow>(), {}, 0x8004E103, u"The window is not inside the image."},
        {"bad coordinate: the code's text, then the exception's own with class",
         std::make_shared<ccPelDefs::BadCoord>(3, 4), {}, 0x8004E104,
         u"The coordinate is outside the image.\r\n" + ccPelDefs::BadCoord(3, 4).message(true)},
        {"nonlinear transform: its own message only", std::make_shared<ccPelDefs::NonlinearXform>(), {}, 0x8004E200,
         ccPelDefs::NonlinearXform().message(true)},
        {"timeout", std::make_shared<ccTimeoutDefs::Expired>(), {}, 0x8004C002, u"The operation timed out."},
        {"a BadParams keeps E_FAIL with its own message", std::make_shared<ccBoardDefs::BadParams>(u"no board 5"), {},
         0x80004005, ccBoardDefs::BadParams(u"no board 5").message(true)},
        {"hardware in use: the board's own map", std::make_shared<ccBoardDefs::HardwareInUse>(), boardExceptionMap(),
         0x8004E60F, u"The frame grabber is in use by another process."},
        {"hardware in use elsewhere: not mapped", std::make_shared<ccBoardDefs::HardwareInUse>(), {}, 0x80004005,
         ccBoardDefs::HardwareInUse().message(true)},
    };
    for (const Case& c : cases) {
        // All cases share one loop, so the label names the failing row.
        SCOPED_TRACE(c.what);
        ccMappedError m = mapException(*c.e, c.classMap);
        EXPECT_EQ(static_cast<uint32_t>(m.result), c.result);
        // Ties mapException's message identifier to messageIdOf on the same result, so the two
        // mappings cannot disagree.
        EXPECT_EQ(m.messageId, messageIdOf(m.result));
        EXPECT_EQ(m.text, c.text);
    }
}

// The listed system codes go to 0x800480xx identifiers and 0 goes to 0x80048400. The sampled codes
// 0x80040000, 0x8004E600 and 0x8004FFFF map to themselves, while 0x80030001 and 0x80050000 give 0.
TEST(ErrorMap, ResultCodesGiveTheirMessageIdentifiers) {
    const std::pair<uint32_t, uint32_t> rows[] = {
        {0x00000000, 0x80048400}, {0x80004002, 0x80048085}, {0x80004003, 0x80048084}, {0x80004005, 0x80048080},
        {0x8000FFFF, 0x80048081}, {0x80020003, 0x80048086}, {0x80020005, 0x80048087}, {0x80020006, 0x8004808C},
        {0x8002000A, 0x80048088}, {0x8002000B, 0x80048089}, {0x8002000E, 0x8004808A}, {0x8002000F, 0x8004808B},
        {0x8007000E, 0x80048082}, {0x80070057, 0x80048083}, {0x80080004, 0x8004808D}, {0x8004E600, 0x8004E600},
        {0x80040000, 0x80040000}, {0x8004FFFF, 0x8004FFFF}, {0x80030001, 0},          {0x80050000, 0},
    };
    // A failure prints the code in hex, matching how the table is written.
    for (auto [hr, id] : rows) EXPECT_EQ(messageIdOf(static_cast<HRESULT>(hr)), id) << std::hex << hr;
}

// The second reportError replaces the first one's error object, and only that second one is read
// back. Its description is the catalogue text with the three arguments filled in, then a CRLF and
// the text for E_INVALIDARG.
TEST(ErrorMap, ErrorObjectsCarryTheCatalogueTextArgumentsAndChain) {
    const IID iid = makeGuid("C0DE2F20-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
    // reportError returns the code it was given, so a member can return its result directly.
    EXPECT_EQ(reportError({&iid, u"First"}, E_INVALIDARG), E_INVALIDARG);
    EXPECT_EQ(reportError({&iid, u"put_CameraPort"}, E_INVALIDARG, 0x8004810F, u"CameraPort", u"0", u"2", true),
              E_INVALIDARG);
    ComPtr<IErrorInfo> e;
    // ASSERT rather than EXPECT, because every later line dereferences e.
    ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
    ComBstr source, text, help;
    DWORD context = 0;
    GUID g{};
    e->GetSource(source.put());
    e->GetDescription(text.put());
    e->GetHelpFile(help.put());
    e->GetHelpContext(&context);
    e->GetGUID(&g);
    EXPECT_EQ(source.view(), u"put_CameraPort");
    EXPECT_EQ(g, iid);
    // The help context holds the message identifier passed in, not the result code.
    EXPECT_EQ(context, 0x8004810Fu);
    EXPECT_EQ(text.view(), u"CameraPort must be at least 0 and less than 2.\r\nOne or more arguments are invalid.");
    EXPECT_EQ(help.view(), u"vexx2400d.chm");
}

// Only one lookup is made to fail. The first messageText falls back to a text with the code in
// lowercase hex. The second returns the catalogue text, so the failed lookup is not remembered.
TEST(ErrorMap, WithoutTheDictionaryTheTextSaysSo) {
    vexcore::testing::failNextGetText();
    EXPECT_EQ(messageText(0x8004C002), u" - Unable to load error message 0x8004c002");
    EXPECT_EQ(messageText(0x8004C002), u"The operation timed out.");
}

// ccGuard turns whatever escapes the lambda into a result. bad_alloc gives E_OUTOFMEMORY and a std
// exception gives E_FAIL with what() as the description. A non-exception throw gives E_UNEXPECTED,
// and ccCOMError gives its own code.
TEST(ErrorMap, NothingCrossesTheGuard) {
    const IID iid = makeGuid("C0DE2F21-5E1A-4C3B-9A2F-6E7D8C9B0A1F");
    const ccErrorContext ctx{&iid, u"Member"};
    EXPECT_EQ(ccGuard(ctx, []() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_EQ(ccGuard(ctx, []() -> HRESULT { throw std::runtime_error("plain failure"); }), E_FAIL);
    ComPtr<IErrorInfo> e;
    // The error object read here comes from the runtime_error call, the latest guarded call before
    // it.
    ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
    ComBstr text;
    e->GetDescription(text.put());
    EXPECT_EQ(text.view(), u"plain failure");
    EXPECT_EQ(ccGuard(ctx, []() -> HRESULT { throw 42; }), E_UNEXPECTED);
    EXPECT_EQ(ccGuard(ctx, []() -> HRESULT { throw ccCOMError(static_cast<HRESULT>(0x8004E600)); }),
              static_cast<HRESULT>(0x8004E600));
}

} // namespace

namespace {

// The dictionary is made through COM activation. Its SetLanguage must reach the library at once,
// so cfMessageLanguage and messageText follow without any message pumping; 0x0407 yields the
// German text below.
TEST(LanguageSync, TheLibraryFollowsTheDictionaryLanguageWithoutAMessageLoop) {
    using namespace plat::com;
    ComPtr<vexcore::IVexMessageDictionary> d;
    ASSERT_EQ(CoCreateInstance(vexcore::CLSID_VexMessageDictionary, nullptr, CLSCTX_INPROC_SERVER,
                               vexcore::IVexMessageDictionary::iid, d.putVoid()),
              S_OK);
    ASSERT_EQ(d->SetLanguage(0x0407), S_OK);
    EXPECT_EQ(cfMessageLanguage(), 0x0407); // told through the in-process listener; nobody pumped
    EXPECT_EQ(messageText(0x8004C180), u"Der Index liegt außerhalb des gültigen Bereichs.");
    // Switches back to 0x0409 so that later tests in the same process read the English texts they
    // expect.
    ASSERT_EQ(d->SetLanguage(0x0409), S_OK);
    EXPECT_EQ(cfMessageLanguage(), 0x0409);
}

} // namespace
