// vexacq settings: the acquisition settings of a camera port kept in a file.
// save opens a FIFO, applies --set values and stores its property set;
// load restores a file onto a FIFO and shows the values it took; show lists
// the current values. grab --settings FILE uses a saved file.
#include <CLI/CLI.hpp>

#include "tools/vexacq/fifo_setup.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"

namespace vexacq {

namespace {

struct SettingsArgs {
    FifoChoice fifo;
    std::string file;
    std::vector<std::string> sets;
};

// Reads the port's current values after whatever the caller applied and writes them either as one
// JSON object or as a text table; action names what was done.
void printSettings(ccAcqFifo& fifo, const SettingsArgs& a, const char* action, bool json, std::ostream& out) {
    const std::vector<SettingValue> values = currentSettings(fifo);
    if (json) {
        JsonWriter j(out);
        j.beginObject();
        j.key("action").str(action);
        j.key("file");
        // show takes no file argument, so its file stays empty and JSON gets null.
        if (a.file.empty()) j.null();
        else j.str(a.file);
        j.key("board").num(int64_t{a.fifo.board}).key("port").num(int64_t{a.fifo.port});
        j.key("format").str(a.fifo.format);
        j.key("settings").beginObject();
        for (const SettingValue& v : values) {
            j.key(v.name);
            // The values on and off become JSON booleans and high and low stay strings; any other
            // value is written from its number field.
            if (v.value == "on" || v.value == "off") j.boolean(v.value == "on");
            else if (v.value == "high" || v.value == "low") j.str(v.value);
            else j.num(v.number);
        }
        j.endObject();
        j.endObject();
        return;
    }
    // Text output prints the action line only when a file was named.
    if (!a.file.empty()) out << action << ' ' << a.file << '\n';
    Table t({"setting", "value", "unit"});
    for (const SettingValue& v : values) t.add({v.name, v.value, v.unit});
    t.print(out);
}

} // namespace

Command addSettingsCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("settings", "save, load or show the acquisition settings of a camera port");
    sub->require_subcommand(1);
    // Held by a shared_ptr because the runner below is called after this function returns, and
    // CLI11 writes the parsed values through the references bound here. Only one subcommand runs
    // per command line, so save, load and show can bind their options to the same fields.
    auto a = std::make_shared<SettingsArgs>();

    CLI::App* save = sub->add_subcommand("save", "apply --set values to a camera port and save its settings");
    save->add_option("file", a->file, "settings file to write")->required();
    addFifoOptions(*save, a->fifo);
    // With extra args off, each --set takes one KEY=VALUE, so the option is repeated for several
    // values.
    save->add_option("--set", a->sets, "KEY=VALUE, repeatable; keys: " + settingKeysHelp())->allow_extra_args(false);

    CLI::App* load = sub->add_subcommand("load", "restore a settings file onto a camera port and show the values");
    // ExistingFile makes a missing file a parse error, raised before any port is opened.
    load->add_option("file", a->file, "settings file to read")->required()->check(CLI::ExistingFile);
    addFifoOptions(*load, a->fifo);

    CLI::App* show = sub->add_subcommand("show", "show the current settings of a camera port");
    addFifoOptions(*show, a->fifo);
    show->add_option("--set", a->sets, "KEY=VALUE, repeatable, applied first")->allow_extra_args(false);

    // ctx is captured by reference, so the context must outlive the runner.
    return {sub, [&ctx, a, save, load] {
                ccAcqFifoPtrh fifo = openFifo(a->fifo);
                if (load->parsed()) {
                    // load declares no --set, so it returns before the loop below and shows only
                    // what the file restored.
                    loadSettings(*fifo, a->file, a->fifo.port);
                    printSettings(*fifo, *a, "loaded", ctx.json, ctx.out);
                    return kExitOk;
                }
                // Values are applied before saving, so the file holds them; for show they change
                // the port before it is listed.
                for (const std::string& s : a->sets) applySetting(*fifo, s);
                if (save->parsed()) {
                    saveSettings(*fifo, a->file);
                    printSettings(*fifo, *a, "saved", ctx.json, ctx.out);
                } else {
                    printSettings(*fifo, *a, "show", ctx.json, ctx.out);
                }
                return kExitOk;
            }};
}

} // namespace vexacq
