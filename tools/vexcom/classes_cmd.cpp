// vexcom classes: every class the registry store names under
// HKCR\CLSID, with its programmatic identifiers, its server module and
// threading model (a class named without a server key shows none).
#include <CLI/CLI.hpp>

#include <optional>

#include "platform/registry/reg_key.h"
#include "platform/registry/reg_store.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "tools/common/output.h"
#include "tools/vexcom/tool.h"

namespace vexcom {

namespace {

// An optional field is empty when its subkey or value is missing. The table shows it as "-" and
// JSON as null.
struct ClassRow {
    std::string clsid;
    std::string description;
    std::optional<std::string> progId;
    std::optional<std::string> versionIndependentProgId;
    std::optional<std::string> server;
    std::optional<std::string> threadingModel;
};

// Reads the string named value under parent's subKey; the default u"" reads the key's unnamed
// value. A missing key or value gives nullopt rather than an error.
std::optional<std::string> text(const plat::RegKey& parent, const std::u16string& subKey,
                                std::u16string_view value = u"") {
    plat::RegKey k;
    if (k.open(parent.handle(), subKey) != plat::ERROR_SUCCESS) return std::nullopt;
    const std::optional<std::u16string> v = k.queryString(value);
    if (!v) return std::nullopt;
    return plat::utf16ToUtf8(*v);
}

// Enumerates the subkeys of HKCR\CLSID by index until ERROR_NO_MORE_ITEMS. A store without a CLSID
// key gives an empty list; any other read error throws Failure.
std::vector<ClassRow> readClasses() {
    std::vector<ClassRow> rows;
    plat::RegKey all;
    const plat::LSTATUS opened = all.open(plat::HKEY_CLASSES_ROOT, u"CLSID");
    if (opened == plat::ERROR_FILE_NOT_FOUND) return rows;
    if (opened != plat::ERROR_SUCCESS)
        throw Failure("cannot read the registry store " + plat::reg::storePath() + ": " + plat::registryLastError());
    std::u16string name;
    for (uint32_t i = 0;; ++i) {
        const plat::LSTATUS s = all.subKeyName(i, &name);
        if (s == plat::ERROR_NO_MORE_ITEMS) break;
        if (s != plat::ERROR_SUCCESS)
            throw Failure("cannot read the registry store " + plat::reg::storePath() + ": " + plat::registryLastError());
        ClassRow row;
        row.clsid = plat::utf16ToUtf8(name);
        // A class key without a value of its own gets an empty description.
        row.description = text(all, name).value_or("");
        row.progId = text(all, name + u"\\ProgID");
        row.versionIndependentProgId = text(all, name + u"\\VersionIndependentProgID");
        row.server = text(all, name + u"\\InprocServer32");
        // The threading model is a named value on the InprocServer32 key, so it is nullopt
        // whenever the server key is missing.
        row.threadingModel = text(all, name + u"\\InprocServer32", u"ThreadingModel");
        rows.push_back(std::move(row));
    }
    return rows;
}

// Writes the key, then either the string or null, so every class object has the same keys.
void optionalStr(vextool::JsonWriter& json, const char* key, const std::optional<std::string>& v) {
    json.key(key);
    if (v) json.str(*v);
    else json.null();
}

} // namespace

Command addClassesCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("classes", "list the classes the registry store names");
    return {sub, [&ctx] {
                const std::vector<ClassRow> rows = readClasses();
                // JSON always writes the store path and the classes array, even when the array is
                // empty.
                if (ctx.json) {
                    vextool::JsonWriter json(ctx.out);
                    json.beginObject().key("store").str(plat::reg::storePath()).key("classes").beginArray();
                    for (const ClassRow& r : rows) {
                        json.beginObject().key("clsid").str(r.clsid).key("description").str(r.description);
                        optionalStr(json, "progId", r.progId);
                        optionalStr(json, "versionIndependentProgId", r.versionIndependentProgId);
                        optionalStr(json, "server", r.server);
                        optionalStr(json, "threadingModel", r.threadingModel);
                        json.endObject();
                    }
                    json.endArray().endObject();
                    return kExitOk;
                }
                // The text output says so when no classes exist, instead of printing an empty
                // table.
                if (rows.empty()) {
                    ctx.out << "no classes are registered in " << plat::reg::storePath() << '\n';
                    return kExitOk;
                }
                vextool::Table table({"class identifier", "programmatic identifier", "version independent",
                                     "threading", "server"});
                for (const ClassRow& r : rows)
                    table.add({r.clsid, r.progId.value_or("-"), r.versionIndependentProgId.value_or("-"),
                               r.threadingModel.value_or("-"),
                               // Named without a server: only its server's
                               // objects make it (vexcom call says so too).
                               r.server.value_or("none (made by its server's objects)")});
                // The table is printed only after all rows are added.
                table.print(ctx.out);
                return kExitOk;
            }};
}

} // namespace vexcom
