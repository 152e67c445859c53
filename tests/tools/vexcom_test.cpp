// vexcom, run as a user runs it: registering the built server into a
// temporary registry store, listing the classes the store names, calling
// members by name (chains, puts, JSON), unregistering; bad command lines
// exit 2 with one line, failing members exit 1 with the error object's
// source and text. The call syntax is also checked in-process.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_env.h"
#include "tests/tools/support/tool_rig.h"
#include "tools/vexcom/call_syntax.h"

namespace {

using toolrig::Json;
using toolrig::parseJson;
using toolrig::Result;

// The built server, found under the compile-time VEX_TEST_BIN_DIR. register, unregister and
// --server are all given this same path, and the listing checks below expect it back unchanged in
// the server field and column.
const std::string kServer = std::string(VEX_TEST_BIN_DIR) + "/vexx2400d.so";
// The board collection's ProgID. The tests below expect Count on it to give 2, Item 0 and Item 1
// to give objects, and Item 7 to fail.
const std::string kBoards = "Vexora.VexFrameGrabber2400ds";

// A rig that runs vexcom against its own registry store.
struct Com : toolrig::Rig {
    // Every run of this rig starts the vexcom binary named by VEXCOM_TOOL; the hint goes to the
    // Rig base unchanged.
    explicit Com(const std::string& hint) : Rig(hint) { setTool(VEXCOM_TOOL); }
    // The tests compare vexcom's own messages and JSON "store" field with this path. So when no
    // variable overrides it, vexcom must resolve its store to exactly this file in the rig's
    // directory.
    std::string store() const { return dir() + "/registry.reg"; }
};

// Exactly one line on stderr, naming the tool.
void expectOneErrorLine(const Result& r) {
    // This is an ASSERT rather than an EXPECT. On an empty err, find gives npos and size() - 1
    // wraps to the same npos, so the one-line check below would pass for nothing.
    ASSERT_FALSE(r.err.empty());
    // rfind starting at position 0 can only match at the start, so this checks for a prefix.
    EXPECT_EQ(r.err.rfind("vexcom: ", 0), 0u) << r.err;
    // The first newline must be the last character. For example, "vexcom: x\n" has size 10 and its
    // only newline is at 9.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// ---- the call syntax -------------------------------------------------------

struct ValueCase {
    // The word as typed. Only the field that matches kind is compared, so the other fields in each
    // row are zero, false or "".
    const char* word;
    vexcom::Value::Kind kind;
    int64_t integer;
    double number;
    bool boolean;
    const char* text;
};

// parseValue picks the kind from the word's form. An integer that fits 32 bits is Int32, else
// Int64, and past 64 bits it is Double. A decimal point or exponent gives Double, and true or
// false in any case gives Bool. An "s:" prefix forces Text with the prefix removed. Anything else
// is Text, including inf, nan and a bare 0x.
TEST(VexcomSyntax, ArgumentsAreTypedByTheirForm) {
    using K = vexcom::Value;
    // The rows test the boundaries. 2147483647 is the largest 32-bit value and stays Int32; one
    // more (2147483648) is Int64, and so is -2147483649, one below the smallest 32-bit value.
    const ValueCase cases[] = {
        {"0", K::Int32, 0, 0, false, ""},
        {"-5", K::Int32, -5, 0, false, ""},
        {"+7", K::Int32, 7, 0, false, ""},
        {"0x10", K::Int32, 16, 0, false, ""},
        {"2147483647", K::Int32, 2147483647, 0, false, ""},
        {"2147483648", K::Int64, 2147483648LL, 0, false, ""},
        {"-2147483649", K::Int64, -2147483649LL, 0, false, ""},
        {"2.5", K::Double, 0, 2.5, false, ""},
        {"-.5", K::Double, 0, -0.5, false, ""},
        {"1e3", K::Double, 0, 1000.0, false, ""},
        {"true", K::Bool, 0, 0, true, ""},
        {"FALSE", K::Bool, 0, 0, false, ""},
        {"Sim Mono 640x480", K::Text, 0, 0, false, "Sim Mono 640x480"},
        {"inf", K::Text, 0, 0, false, "inf"},
        {"nan", K::Text, 0, 0, false, "nan"},
        {"0x", K::Text, 0, 0, false, "0x"},
        {"1.2.3", K::Text, 0, 0, false, "1.2.3"},
        {"99999999999999999999", K::Double, 0, 1e20, false, ""}, // beyond 64 bits: a double
        {"s:5", K::Text, 0, 0, false, "5"},
        {"s:true", K::Text, 0, 0, false, "true"},
        {"s:.", K::Text, 0, 0, false, "."},
        {"s:", K::Text, 0, 0, false, ""},
        {"", K::Text, 0, 0, false, ""},
    };
    // SCOPED_TRACE puts the word into any failure message from this iteration.
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.word);
        const vexcom::Value v = vexcom::parseValue(c.word);
        EXPECT_EQ(v.kind, c.kind);
        // Only the result field that belongs to the expected kind is compared.
        if (c.kind == K::Int32 || c.kind == K::Int64) {
            EXPECT_EQ(v.integer, c.integer);
        } else if (c.kind == K::Double) {
            // This is an exact double comparison. The values chosen (2.5, -0.5, 1000, 1e20) are
            // all exactly representable, and the 20-digit word rounds to the same double as the
            // literal 1e20.
            EXPECT_EQ(v.number, c.number);
        } else if (c.kind == K::Bool) {
            EXPECT_EQ(v.boolean, c.boolean);
        } else {
            EXPECT_EQ(v.text, c.text);
        }
    }
}

// parseSteps turns the word list after the ProgID into a chain of steps. A word that is exactly
// "." ends a step, and "Name=value" makes a put.
TEST(VexcomSyntax, StepsSplitAtALoneDotAndPutsTakeTheirValue) {
    // No words gives no steps, not an error; a lone "." is refused instead, in the next test.
    const std::vector<vexcom::Step> none = vexcom::parseSteps({});
    EXPECT_TRUE(none.empty());

    // The three lone dots split twelve words into four steps. "Exposure=5" becomes a put on
    // Exposure whose one argument is the Int32 5.
    const std::vector<vexcom::Step> steps = vexcom::parseSteps(
        {"Item", "0", ".", "CreateAcqFifo", "Sim Mono 640x480", "1", "0", "true", ".", "Exposure=5", ".", "Exposure"});
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].member, "Item");
    EXPECT_FALSE(steps[0].put);
    ASSERT_EQ(steps[0].args.size(), 1u);
    EXPECT_EQ(steps[0].args[0].integer, 0);
    EXPECT_EQ(steps[1].member, "CreateAcqFifo");
    ASSERT_EQ(steps[1].args.size(), 4u);
    EXPECT_EQ(steps[1].args[0].text, "Sim Mono 640x480");
    EXPECT_EQ(steps[1].args[3].kind, vexcom::Value::Bool);
    // typed rebuilds the step as written, with words joined by single spaces. vexcom quotes this
    // text in its output and errors, for example "cannot call 'Item 0 1'".
    EXPECT_EQ(steps[1].typed, "CreateAcqFifo Sim Mono 640x480 1 0 true");
    EXPECT_EQ(steps[2].member, "Exposure");
    EXPECT_TRUE(steps[2].put);
    ASSERT_EQ(steps[2].args.size(), 1u);
    EXPECT_EQ(steps[2].args[0].kind, vexcom::Value::Int32);
    EXPECT_EQ(steps[2].args[0].integer, 5);
    EXPECT_EQ(steps[3].member, "Exposure");
    // A member with no arguments and no "=" is a plain get.
    EXPECT_TRUE(steps[3].args.empty());

    // A put's value may be any argument form, the empty text included; a
    // dot inside a word is no separator.
    const std::vector<vexcom::Step> puts = vexcom::parseSteps({"Name=s:", ".", "Tag=s:.", ".", "Gain=0.5", "."
                                                               , "Find", "a.b"});
    // The four steps are: Name set to empty text, Tag set to the text ".", Gain set to the double
    // 0.5, and Find with the text "a.b". Only a whole word "." separates steps.
    ASSERT_EQ(puts.size(), 4u);
    EXPECT_EQ(puts[0].args[0].text, "");
    EXPECT_EQ(puts[1].args[0].text, ".");
    EXPECT_EQ(puts[2].args[0].number, 0.5);
    EXPECT_EQ(puts[3].args[0].text, "a.b");
}

struct BadChain {
    std::vector<std::string> words;
    const char* says;
};

// Each chain must throw UsageError with the fragment in its message. A step must start with a
// member name, which is neither a number nor empty before "=", and dots may neither repeat nor end
// the chain.
TEST(VexcomSyntax, BadChainsAreRefusedWithTheWordNamed) {
    const BadChain cases[] = {
        {{"5"}, "'5' is not a member name"},
        {{"Count", ".", "-1"}, "'-1' is not a member name"},
        {{"=5"}, "'=5' is not a member name"},
        {{"Item", "0", ".", ".", "Name"}, "an empty step"},
        {{".", "Name"}, "an empty step"},
        {{"Count", "."}, "ends with '.'"},
        {{"Exposure=5", "6"}, "'Exposure=5' sets a property: it takes no further arguments (got '6')"},
    };
    for (const BadChain& c : cases) {
        std::string all;
        // The words are joined only for the trace label.
        for (const std::string& w : c.words) all += w + " ";
        SCOPED_TRACE(all);
        try {
            vexcom::parseSteps(c.words);
            // Getting here means parseSteps returned normally. An exception of any other type than
            // UsageError escapes the try and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const vexcom::UsageError& e) {
            // A substring match, so the wording around the quoted fragment may change.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// ---- the tool --------------------------------------------------------------

TEST(Vexcom, RegisterListCallAndUnregisterInATemporaryStore) {
    // One rig for the whole lifecycle, so every run below reads and writes the same store file.
    Com com("vexcom-roundtrip");
    // Nothing registered yet.
    Result r = com.run({"classes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "no classes are registered in " + com.store() + "\n");
    // An unknown ProgID is a usage error (exit 2), not a failing call.
    r = com.run({"call", kBoards, "Count"});
    EXPECT_EQ(r.exitCode, 2);
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("no class is registered as '" + kBoards + "'"), std::string::npos) << r.err;

    // register must succeed silently on stderr; the summary goes to stdout.
    r = com.run({"register", kServer});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Every class the store then names: the four with a class object and
    // the board class, named without a server.
    EXPECT_NE(r.out.find("registered " + kServer + " (5 classes: Vexora.VexFrameGrabber2400ds, "
                         "Vexora.VexAcqFifo2400d, Vexora.VexLinkCamera2400d, Vexora.VexLinkCamera2400ds; "
                         "Vexora.VexFrameGrabber2400d without a server (made by the server's own objects)) in " +
                         com.store()),
              std::string::npos)
        << r.out;

    // The store names the four classes with a server and the board class
    // without one.
    r = com.run({"--json", "classes"});
    // The JSON listing is checked field by field; the table form follows.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json listed = parseJson(r.out);
    EXPECT_EQ(listed["store"].text, com.store());
    std::vector<std::string> withServer, withoutServer;
    for (const Json& c : listed["classes"].items) {
        // A progId that is not a string becomes "" so it can still label failures and take part in
        // the sort.
        const std::string progId = c["versionIndependentProgId"].kind == Json::String ? c["versionIndependentProgId"].text : "";
        // A class named with a server must name kServer with threading model "Both". A class named
        // without one must have a null threading model.
        if (c["server"].kind == Json::String) {
            EXPECT_EQ(c["server"].text, kServer) << progId;
            EXPECT_EQ(c["threadingModel"].text, "Both") << progId;
            withServer.push_back(progId);
        } else {
            EXPECT_EQ(c["threadingModel"].kind, Json::Null);
            withoutServer.push_back(progId);
        }
        EXPECT_EQ(c["clsid"].text.front(), '{');
        // Each full progId is the version-independent one plus ".1".
        EXPECT_EQ(c["progId"].text, progId + ".1");
    }
    // The store's order is not checked, so the four names are sorted. withoutServer holds a single
    // name and needs no sort.
    std::sort(withServer.begin(), withServer.end());
    EXPECT_EQ(withServer, (std::vector<std::string>{"Vexora.VexAcqFifo2400d", "Vexora.VexFrameGrabber2400ds",
                                                    "Vexora.VexLinkCamera2400d", "Vexora.VexLinkCamera2400ds"}));
    EXPECT_EQ(withoutServer, (std::vector<std::string>{"Vexora.VexFrameGrabber2400d"}));
    // The table has a row per class, the server in the last column.
    r = com.run({"classes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The table begins with its header.
    EXPECT_EQ(r.out.rfind("class identifier", 0), 0u) << r.out;
    size_t rows = 0;
    // The search restarts one past each hit, counting how often the server path ends a line. With
    // the server in the last column, that is one per row with a server, and 4 are expected.
    for (size_t at = r.out.find(kServer + "\n"); at != std::string::npos; at = r.out.find(kServer + "\n", at + 1))
        ++rows;
    EXPECT_EQ(rows, 4u) << r.out;
    // The class without a server has this text in its server column.
    EXPECT_NE(r.out.find("none (made by its server's objects)\n"), std::string::npos) << r.out;
    // The class named without a server says why a client cannot create it.
    r = com.run({"call", "Vexora.VexFrameGrabber2400d", "Name"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("'Vexora.VexFrameGrabber2400d' cannot be created by a client: the registry store names this "
                         "class without a server"),
              std::string::npos)
        << r.err;

    // Calls through the store: the server is loaded from its path there.
    r = com.run({"call", kBoards, "Count"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The collection has two boards.
    EXPECT_EQ(r.out, "Count: 2\n");
    // Item 1 gives an object, printed as "(object ", and Name is then called on that object.
    r = com.run({"call", kBoards, "Item", "1", ".", "Name"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Item 1: (object ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nName: "), std::string::npos) << r.out;
    // A FIFO made on the way; a put and the value read back through the
    // FIFO's own dispatch.
    r = com.run({"call", kBoards, "Item", "0", ".", "CreateAcqFifo", "Sim Mono 640x480", "1", "0", "true", ".",
                 "Exposure=5", ".", "Exposure"});
    // Each step prints one line. The put prints "ok" and the get that follows reads 5 back.
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("\nExposure=5: ok\nExposure: 5\n"), std::string::npos) << r.out;
    // The object alone.
    r = com.run({"call", kBoards});
    // With no members, only the created object is printed.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(kBoards + ": (object ", 0), 0u) << r.out;

    r = com.run({"unregister", kServer});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // unregister reports the same five classes that register named.
    EXPECT_NE(r.out.find("unregistered " + kServer + " (5 classes"), std::string::npos) << r.out;
    r = com.run({"--json", "classes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // After unregister the store lists no classes.
    EXPECT_EQ(parseJson(r.out)["classes"].size(), 0u) << r.out;
    // Once unregistered, the ProgID is unknown again, which is a usage error.
    r = com.run({"call", kBoards, "Count"});
    EXPECT_EQ(r.exitCode, 2);
    expectOneErrorLine(r);
}

// A registration that the registry store stops says what failed and where
// (the store's file, and for a damaged store the line), as classes does.
TEST(Vexcom, ARegistrationTheStoreRefusesNamesTheStore) {
    Com com("vexcom-store");
    const std::string folder = com.dir() + "/a-folder";
    std::filesystem::create_directories(folder);
    // The damaged store's content is compared again at the end to show nothing rewrote it.
    const std::string damaged = com.writeFile("damaged.reg", "this is not a registry store\n[\n");
    struct Case {
        const char* what;
        std::string store;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"a folder", folder, {"registry store " + folder + " is a folder"}},
        {"a damaged store", damaged, {damaged + ":", "cannot be parsed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // VEXPLAT_REGISTRY points the following runs at this store instead of store().
        com.setEnv("VEXPLAT_REGISTRY", c.store);
        for (const char* command : {"register", "unregister"}) {
            SCOPED_TRACE(command);
            const Result r = com.run({command, kServer});
            EXPECT_EQ(r.exitCode, 1) << r.out;
            expectOneErrorLine(r);
            for (const std::string& part : c.says) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
            // The store's own reason must appear, not a generic "failed (" stacked after
            // "failed:".
            EXPECT_EQ(r.err.find("failed: failed ("), std::string::npos) << r.err;
        }
        // classes names the same place.
        const Result listed = com.run({"classes"});
        // classes also exits 1 for these stores.
        EXPECT_EQ(listed.exitCode, 1);
        for (const std::string& part : c.says) EXPECT_NE(listed.err.find(part), std::string::npos) << listed.err;
    }
    // Neither the refused register nor the refused unregister changed the folder or the damaged
    // file.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(vextest::readFile(damaged), "this is not a registry store\n[\n");
}

struct UsageCase {
    std::vector<std::string> args;
    const char* says;
};

// The server is registered first, so the call cases reach parsing and member lookup instead of all
// stopping at an unknown class.
TEST(Vexcom, BadArgumentsExitTwoWithOneLine) {
    Com com("vexcom-usage");
    ASSERT_EQ(com.run({"register", kServer}).exitCode, 0);
    com.writeFile("notes.txt", "not a server\n");
    const UsageCase cases[] = {
        {{}, "subcommand"},
        {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
        {{"register"}, "SERVER is required"},
        {{"register", com.dir() + "/missing.so"}, "missing.so"},
        {{"classes", "--bogus"}, "--bogus"},
        {{"call"}, "PROGID is required"},
        {{"call", "Vexora.NoSuchClass", "Count"}, "no class is registered as 'Vexora.NoSuchClass'"},
        {{"call", "{00000000-0000-0000-0000-00000000000}", "Count"}, "no class is registered as"},
        {{"call", "{C0DE2F99-5E1A-4C3B-9A2F-6E7D8C9B0A1F}", "Count"},
         "no class is registered as '{C0DE2F99-5E1A-4C3B-9A2F-6E7D8C9B0A1F}'"},
        {{"call", kBoards, "5"}, "'5' is not a member name"},
        {{"call", kBoards, "Count", "."}, "ends with '.'"},
        {{"call", kBoards, "Item", "0", ".", ".", "Name"}, "an empty step"},
        {{"call", kBoards, "Count=5", "6"}, "takes no further arguments"},
        {{"call", kBoards, "NoSuchMember"}, "has no member 'NoSuchMember'"},
        {{"call", kBoards, "Count", ".", "Name"}, "'Count' gave 2, not an object: 'Name' cannot be called on it"},
        {{"call", kBoards, "Item"}, "cannot call 'Item'"},
        {{"call", kBoards, "Item", "zero"}, "cannot call 'Item zero'"},
        {{"call", kBoards, "Item", "0", "1"}, "cannot call 'Item 0 1'"},
        {{"call", "--server", com.dir() + "/missing.so", kBoards}, "missing.so"},
    };
    for (const UsageCase& c : cases) {
        std::string all;
        for (const std::string& a : c.args) all += a + " ";
        SCOPED_TRACE(all);
        const Result r = com.run(c.args);
        // Every case here, from a bad command line to a wrong argument count for Item, exits 2.
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        expectOneErrorLine(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(Vexcom, AFailingMemberExitsOneWithTheErrorObjectsSourceAndText) {
    Com com("vexcom-failing");
    ASSERT_EQ(com.run({"register", kServer}).exitCode, 0);
    // An index the collection does not have: its error object names the
    // member and says why.
    Result r = com.run({"call", kBoards, "Item", "7"});
    // Item 7 is past the two boards, so the member itself fails and vexcom exits 1.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    expectOneErrorLine(r);
    // The line has the form "'typed step' failed: source: text". Here the source is get_Item.
    EXPECT_EQ(r.err.rfind("vexcom: 'Item 7' failed: get_Item: ", 0), 0u) << r.err;
    // The status code also appears in hex, in parentheses.
    EXPECT_NE(r.err.find("(0x8004C180)"), std::string::npos) << r.err;
    // A refused setting of a FIFO, after the steps before it did their work.
    r = com.run({"call", kBoards, "Item", "0", ".", "CreateAcqFifo", "Sim Mono 640x480", "1", "0", "true", ".",
                 "Timeout=-1"});
    // The steps before Timeout=-1 ran; only the put fails.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    expectOneErrorLine(r);
    EXPECT_EQ(r.err.rfind("vexcom: 'Timeout=-1' failed: put_Timeout: ", 0), 0u) << r.err;
    // The earlier steps' lines are still on stdout, ahead of the failure.
    EXPECT_NE(r.out.find("CreateAcqFifo Sim Mono 640x480 1 0 true: (object "), std::string::npos) << r.out;
}

TEST(Vexcom, JsonGivesEveryStepAndTheErrorOfAFailedOne) {
    Com com("vexcom-json");
    ASSERT_EQ(com.run({"register", kServer}).exitCode, 0);
    Result r = com.run({"--json", "call", kBoards, "Item", "0", ".", "Name"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json doc = parseJson(r.out);
    EXPECT_EQ(doc["progId"].text, kBoards);
    EXPECT_EQ(doc["object"].kind, Json::Object);
    // One entry per step: Item, then Name.
    ASSERT_EQ(doc["steps"].size(), 2u);
    const Json& item = doc["steps"][0];
    EXPECT_EQ(item["member"].text, "Item");
    EXPECT_FALSE(item["put"].boolean);
    ASSERT_EQ(item["arguments"].size(), 1u);
    // The argument "0" appears as a JSON number.
    EXPECT_EQ(item["arguments"][0].kind, Json::Number);
    // type names the result's kind: "dispatch" for an object, "bstr" for a string.
    EXPECT_EQ(item["type"].text, "dispatch");
    EXPECT_EQ(item["result"].kind, Json::Object);
    EXPECT_EQ(doc["steps"][1]["type"].text, "bstr");
    EXPECT_EQ(doc["steps"][1]["result"].kind, Json::String);
    EXPECT_FALSE(doc["steps"][1]["result"].text.empty());

    // --json may also follow the subcommand; a text argument stays text; a
    // put keeps the object for the next step.
    r = com.run({"call", "--json", kBoards, "Item", "0", ".", "CreateAcqFifo", "s:Sim Mono 640x480", "1", "0", "true",
                 ".", "Exposure=2.5", ".", "Exposure"});
    // --json placed after call works the same.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    doc = parseJson(r.out);
    ASSERT_EQ(doc["steps"].size(), 4u);
    // The s: prefix is removed, leaving the text itself as the argument.
    EXPECT_EQ(doc["steps"][1]["arguments"][0].text, "Sim Mono 640x480");
    EXPECT_EQ(doc["steps"][1]["arguments"][3].kind, Json::Bool);
    EXPECT_TRUE(doc["steps"][2]["put"].boolean);
    // A put has no result: its type is "empty" and its result null.
    EXPECT_EQ(doc["steps"][2]["type"].text, "empty");
    EXPECT_EQ(doc["steps"][2]["result"].kind, Json::Null);
    // The value read back is the double 2.5, because the word "2.5" was sent as a Double.
    EXPECT_EQ(doc["steps"][3]["type"].text, "r8");
    EXPECT_EQ(doc["steps"][3]["result"].number, 2.5);
    // On success the document has no error key; looking up a missing key throws out_of_range.
    EXPECT_THROW(doc["error"], std::out_of_range);

    // A step the object does not have, after steps that worked: those steps
    // and the error.
    r = com.run({"--json", "call", kBoards, "Item", "0", ".", "NoSuchMember", "1"});
    // An unknown member is a usage error (exit 2). The JSON still carries the step that ran before
    // it.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    expectOneErrorLine(r);
    doc = parseJson(r.out);
    ASSERT_EQ(doc["steps"].size(), 1u);
    EXPECT_NE(doc["error"]["message"].text.find("has no member 'NoSuchMember'"), std::string::npos) << r.out;

    // A failing member: the error object's parts.
    r = com.run({"--json", "call", kBoards, "Item", "7"});
    EXPECT_EQ(r.exitCode, 1);
    expectOneErrorLine(r);
    doc = parseJson(r.out);
    // The first step failed, so no step is listed. The error gives source, code and description
    // separately.
    EXPECT_EQ(doc["steps"].size(), 0u);
    EXPECT_EQ(doc["error"]["source"].text, "get_Item");
    // The code is given as hex text.
    EXPECT_EQ(doc["error"]["code"].text, "0x8004C180");
    EXPECT_FALSE(doc["error"]["description"].text.empty());
}

TEST(Vexcom, AServerLoadedByPathNeedsNoRegistryStore) {
    Com com("vexcom-server");
    // --server loads the server from this path directly and finds the class in it, without the
    // store.
    Result r = com.run({"call", "--server", kServer, kBoards, "Count"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The store must not mention any class afterward.
    EXPECT_EQ(r.out, "Count: 2\n");
    // Nothing was written.
    EXPECT_EQ(vextest::readFile(com.store()).find("Vexora"), std::string::npos);
}

TEST(Vexcom, RegistrationFailuresExitOne) {
    Com com("vexcom-regfail");
    const std::string notes = com.writeFile("notes.so", "not a server\n");
    // A file that exists but is not a server exits 1. A missing path is a usage error (exit 2) in
    // the usage test.
    Result r = com.run({"register", notes});
    EXPECT_EQ(r.exitCode, 1);
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("cannot load " + notes + " as a server: "), std::string::npos) << r.err;

    // A store that refuses writes: the server's own registration fails.
    com.setEnv("VEXPLAT_REGISTRY_READONLY", "1");
    // VEXPLAT_REGISTRY_READONLY makes the store refuse writes, so the server's own registration
    // fails.
    r = com.run({"register", kServer});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("registering " + kServer + " failed: "), std::string::npos) << r.err;
    // Nothing reached the store.
    EXPECT_EQ(vextest::readFile(com.store()).find("Vexora"), std::string::npos);

    // Unregistering a server the store does not hold.
    Com fresh("vexcom-unregfail");
    // A fresh rig has an empty store, so unregister has nothing to remove and fails.
    r = fresh.run({"unregister", kServer});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    expectOneErrorLine(r);
    EXPECT_NE(r.err.find("unregistering " + kServer + " failed: "), std::string::npos) << r.err;
}

} // namespace
