// vexacq controls: every setting a camera port offers through the tool, with
// its type, unit, the module's range and default, and the current value.
#include <CLI/CLI.hpp>

#include "tools/vexacq/fifo_setup.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"

namespace vexacq {

namespace {

// Number and integer settings go out as JSON numbers in the user's unit, and the other types go
// out as their text ("on", "high"). Minimum, maximum and default are null when the FIFO publishes
// no setting info for that key, while current is always written.
void printJson(const FifoChoice& c, const std::vector<SettingControl>& controls, std::ostream& out) {
    JsonWriter j(out);
    j.beginObject();
    j.key("board").num(int64_t{c.board}).key("port").num(int64_t{c.port}).key("format").str(c.format);
    j.key("controls").beginArray();
    for (const SettingControl& s : controls) {
        // These two strings are the type names settingControls gives to numeric keys.
        const bool number = s.type == "number" || s.type == "integer";
        auto value = [&](double n, const std::string& text) {
            if (number) j.num(n); // no limit: null
            else j.str(text);
        };
        j.beginObject();
        j.key("name").str(s.name).key("type").str(s.type).key("unit").str(s.unit);
        j.key("minimum");
        if (s.published) value(s.minimum, s.minimumText);
        else j.null();
        j.key("maximum");
        if (s.published) value(s.maximum, s.maximumText);
        else j.null();
        j.key("default");
        if (s.published) value(s.defaultValue, s.defaultText);
        else j.null();
        j.key("current");
        value(s.currentNumber, s.current);
        j.endObject();
    }
    j.endArray().endObject();
}

// An empty unit and unpublished limits show as "-". The texts already come from settingControls in
// the user's unit; for example, the timeout maximum reads "no limit".
void printTable(const std::vector<SettingControl>& controls, std::ostream& out) {
    Table t({"setting", "type", "unit", "minimum", "maximum", "default", "current"});
    for (const SettingControl& s : controls)
        t.add({s.name, s.type, s.unit.empty() ? "-" : s.unit, s.published ? s.minimumText : "-",
               s.published ? s.maximumText : "-", s.published ? s.defaultText : "-", s.current});
    t.print(out);
}

} // namespace

Command addControlsCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand(
        "controls", "list the settings of a camera port: type, unit, range, default and current value");
    // choice is held by a shared_ptr because CLI11 writes the option values into it during
    // parsing, after this function has returned, and the callback reads it later.
    auto choice = std::make_shared<FifoChoice>();
    addFifoOptions(*sub, *choice);
    return {sub, [&ctx, choice] {
                // openFifo throws UsageError for a bad port, format or pixel name and DeviceError
                // when the library refuses. The FIFO starts with the tool's default timeout, so
                // that is the current timeout shown unless the port changes it.
                ccAcqFifoPtrh fifo = openFifo(*choice);
                const std::vector<SettingControl> controls = settingControls(*fifo);
                if (ctx.json) printJson(*choice, controls, ctx.out);
                else printTable(controls, ctx.out);
                return kExitOk;
            }};
}

} // namespace vexacq
