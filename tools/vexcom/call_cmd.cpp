// vexcom call PROGID [STEP [. STEP]...]: makes the object through the
// component runtime (by programmatic identifier or "{class identifier}")
// and calls its members by name, step after step (call_syntax.h), printing
// each step's result.
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <sstream>

#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/base/guid.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/registry/reg_store.h"
#include "platform/text/utf.h"
#include "tools/common/output.h"
#include "tools/vexcom/failures.h"
#include "tools/vexcom/server_classes.h"
#include "tools/vexcom/tool.h"
#include "tools/vexcom/values.h"

namespace vexcom {

using namespace plat::com;

namespace {

// The Int32 cast keeps the value because parseValue picks Int32 only inside the 32-bit range. Text
// is converted from UTF-8 to UTF-16 for the dispatch call.
Arg argOf(const Value& v) {
    switch (v.kind) {
    case Value::Int32: return Arg(static_cast<int32_t>(v.integer));
    case Value::Int64: return Arg(v.integer);
    case Value::Double: return Arg(v.number);
    case Value::Bool: return Arg(v.boolean);
    case Value::Text: break;
    }
    return Arg(plat::utf8ToUtf16(v.text));
}

// Uses the same kinds as argOf. Both integer kinds are written from the 64-bit field.
void writeArg(vextool::JsonWriter& json, const Value& v) {
    switch (v.kind) {
    case Value::Int32:
    case Value::Int64: json.num(v.integer); return;
    case Value::Double: json.num(v.number); return;
    case Value::Bool: json.boolean(v.boolean); return;
    case Value::Text: json.str(v.text); return;
    }
}

// The codes with which the dispatch machinery refuses a call as written
// (the member never ran): the user's call is wrong.
bool refusedAsWritten(HRESULT hr) {
    // Any other code, DISP_E_EXCEPTION included, is left to describe to report as a failure rather
    // than a usage error.
    switch (hr) {
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_PARAMNOTFOUND:
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_NONAMEDARGS:
    case DISP_E_OVERFLOW:
    case DISP_E_BADVARTYPE: return true;
    default: return false;
    }
}

// step points into CallRun::steps_, which lives as long as done_ because both are members of the
// same run.
struct StepResult {
    const Step* step;
    ComVariant value;
};

// The error of a failed step, as one line, and whether it is the user's.
struct StepError {
    // True makes run throw UsageError (kExitUsage); false makes it throw Failure (kExitFailed).
    bool usage = false;
    std::string line;
    std::string source, description;
    // code stays S_OK for errors built by plainError, which leaves the "code" key out of the JSON
    // error.
    HRESULT code = S_OK;
};

// Builds an error that has only a message: no source, description or code.
StepError plainError(bool usage, std::string line) {
    StepError e;
    e.usage = usage;
    e.line = std::move(line);
    return e;
}

// Sorts a failed invoke into three cases by its invoke result. If the member ran and raised an
// error, the message gives that error's source and description. If the call was refused as
// written, it is the user's error and names the missing member or quotes the dispatch text.
// Anything else reports the failure text of the code.
StepError describe(const Step& step, const DispatchError& e, IDispatch* on) {
    StepError out;
    out.code = e.code();
    out.source = plat::utf16ToUtf8(e.source());
    out.description = plat::utf16ToUtf8(e.description());
    if (e.invokeResult() == DISP_E_EXCEPTION) {
        // The member ran and failed: its error object's source and text.
        out.line = "'" + step.typed + "' failed: ";
        if (!out.source.empty()) out.line += out.source + ": ";
        out.line += out.description.empty() ? std::string("no description") : out.description;
        out.line += " (" + hexCode(out.code) + ")";
        return out;
    }
    if (refusedAsWritten(e.invokeResult())) {
        out.usage = true;
        // The interface name is added to the message only when it is nonempty.
        const std::string name = interfaceNameOf(on);
        if (e.invokeResult() == DISP_E_UNKNOWNNAME) {
            out.line = "the object" + (name.empty() ? std::string() : " (" + name + ")") + " has no member '" +
                       step.member + "'";
        } else {
            // what(): "Member: text (code)[, argument n]"
            std::string what = e.what();
            // Strips the leading member name. For example, "Item: type mismatch (code), argument
            // 1" keeps "type mismatch (code), argument 1".
            if (const size_t colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
            out.line = "cannot call '" + step.typed + "': " + what;
        }
        return out;
    }
    out.line = "'" + step.typed + "' failed: " + failureText(e.code());
    return out;
}

// Runs the steps in order on one current object. Each finished step goes into done_ and the first
// error into error_. Text output prints as each step ends, while JSON is printed once at the end.
// The error is thrown only after output, so a broken chain still reports the steps that worked.
class CallRun {
public:
    CallRun(const Context& ctx, std::string progId, std::vector<Step> steps)
        : ctx_(ctx), progId_(std::move(progId)), steps_(std::move(steps)) {}

    int run() {
        // create throws before any step when the class cannot be made.
        Dispatch current(create());
        for (size_t i = 0; i < steps_.size(); ++i) {
            const Step& step = steps_[i];
            std::vector<Arg> args;
            args.reserve(step.args.size());
            for (const Value& v : step.args) args.push_back(argOf(v));
            ComVariant result;
            try {
                // A put sends the value with DISPATCH_PROPERTYPUT and keeps no result. Otherwise
                // both method and property get are allowed, so a name such as Count works as
                // either.
                if (step.put) current.invoke(plat::utf8ToUtf16(step.member), DISPATCH_PROPERTYPUT, args);
                else result = current.invoke(plat::utf8ToUtf16(step.member), DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
            } catch (const DispatchError& e) {
                error_ = describe(step, e, current.get());
                break;
            }
            if (!ctx_.json) printStep(step, *result.get());
            // Every step that succeeds is recorded for the JSON report.
            done_.push_back({&step, result});
            // No object is needed after the last step, so its result may be any value.
            if (i + 1 == steps_.size()) break;
            // The next step is called on this step's result; after a put or
            // a member that gave nothing, on the same object again.
            const VARIANT& r = *result.get();
            // VT_BYREF is masked off so a reference to an object counts as the object.
            const VARTYPE vt = r.vt & ~VT_BYREF;
            if (vt == VT_EMPTY) continue;
            // Another step is due, but this result is not an object, so the chain stops with a
            // usage error that names both steps.
            if (vt != VT_DISPATCH && vt != VT_UNKNOWN) {
                error_ = plainError(true, "'" + step.typed + "' gave " + showValue(r) + ", not an object: '" +
                                                 steps_[i + 1].typed + "' cannot be called on it");
                break;
            }
            try {
                // The result may still fail to give a dispatch interface. That case is reported as
                // a failure, not a usage error.
                current = Dispatch(r);
            } catch (const DispatchError& e) {
                error_ = plainError(false, "'" + step.typed + "' gave " + showValue(r) + ": '" + steps_[i + 1].typed +
                                                  "' cannot be called on it (" + hexCode(e.code()) + ")");
                break;
            }
        }
        // JSON is written before the throw so the report holds both the finished steps and the
        // error.
        if (ctx_.json) printJson();
        if (!error_) return kExitOk;
        if (error_->usage) throw UsageError(error_->line);
        throw Failure(error_->line);
    }

private:
    // PROGID is resolved in one of two ways: a word starting with '{' is read as a class
    // identifier string, and any other word as a programmatic identifier.
    ComPtr<IDispatch> create() {
        CLSID clsid{};
        const std::u16string id = plat::utf8ToUtf16(progId_);
        HRESULT hr = progId_.rfind('{', 0) == 0 ? CLSIDFromString(id.c_str(), &clsid) : CLSIDFromProgID(id.c_str(), &clsid);
        // A class named only under its class key (no identifier key leads
        // to it): the store lists it, so say why it cannot be created.
        if (failed(hr) && progId_.rfind('{', 0) != 0 && classNamedInStore(id, &clsid)) {
            // Only a nonempty reason from whyNotCreatable turns this into a Failure. Otherwise
            // control falls through to the not-registered usage error.
            if (const std::string why = whyNotCreatable(clsid); !why.empty())
                throw Failure("'" + progId_ + "' cannot be created by a client: " + why);
        }
        if (failed(hr))
            throw UsageError("no class is registered as '" + progId_ + "' (registry store " + plat::reg::storePath() +
                             "; see vexcom classes)");
        ComPtr<IDispatch> object;
        // Only in-process servers are used, and the object is asked directly for IDispatch because
        // every step goes through it.
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.putVoid());
        // A class the store names without a server: listed by classes, but
        // only its server's own objects make it.
        if (hr == REGDB_E_CLASSNOTREG) {
            if (const std::string why = whyNotCreatable(clsid); !why.empty())
                throw Failure("'" + progId_ + "' cannot be created by a client: " + why + " (" + hexCode(hr) + ")");
        }
        // When the class is not registered and no reason is known, the usage error points at the
        // store.
        if (hr == REGDB_E_CLASSNOTREG)
            throw UsageError("no class is registered as '" + progId_ + "' (registry store " + plat::reg::storePath() +
                             "; see vexcom classes)");
        if (failed(hr)) throw Failure("creating " + progId_ + " failed: " + failureText(hr));
        // With no steps, text output shows the object itself; JSON shows it under "object".
        if (!ctx_.json && steps_.empty()) ctx_.out << progId_ << ": " << showValue(*asVariant(object).get()) << '\n';
        // Kept for the "object" field of the JSON report.
        created_ = object;
        return object;
    }

    // Wraps the object in a VARIANT for showValue and writeValue. AddRef gives the variant a
    // reference of its own, next to the one object holds.
    static ComVariant asVariant(const ComPtr<IDispatch>& object) {
        ComVariant v;
        v.get()->vt = VT_DISPATCH;
        v.get()->pdispVal = object.get();
        object->AddRef();
        return v;
    }

    void printStep(const Step& step, const VARIANT& result) {
        if (step.put) ctx_.out << step.typed << ": ok\n";
        else ctx_.out << step.typed << ": " << showValue(result) << '\n';
        // Flushed after each step so its line appears before a later step runs or fails.
        ctx_.out.flush();
    }

    // Writes the report: progId, the created object, and each finished step with its arguments,
    // result type and result. An error object is added only when error_ is set.
    void printJson() {
        vextool::JsonWriter json(ctx_.out);
        json.beginObject().key("progId").str(progId_);
        json.key("object");
        if (created_) writeValue(json, *asVariant(created_).get());
        else json.null();
        json.key("steps").beginArray();
        for (const StepResult& r : done_) {
            json.beginObject().key("member").str(r.step->member).key("put").boolean(r.step->put);
            json.key("arguments").beginArray();
            for (const Value& v : r.step->args) writeArg(json, v);
            json.endArray();
            json.key("type").str(typeName(r.value.get()->vt));
            json.key("result");
            writeValue(json, *r.value.get());
            json.endObject();
        }
        json.endArray();
        if (error_) {
            json.key("error").beginObject().key("message").str(error_->line);
            if (!error_->source.empty()) json.key("source").str(error_->source);
            if (!error_->description.empty()) json.key("description").str(error_->description);
            // The code appears only when a dispatch error set it.
            if (error_->code != S_OK) json.key("code").str(hexCode(error_->code));
            json.endObject();
        }
        json.endObject();
    }

    const Context& ctx_;
    std::string progId_;
    std::vector<Step> steps_;
    ComPtr<IDispatch> created_;
    std::vector<StepResult> done_;
    std::optional<StepError> error_;
};

} // namespace

Command addCallCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("call", "create an object by programmatic identifier and call its members by name");
    // Everything after PROGID belongs to the call (negative numbers, '.').
    // The words go to the call, never up to the global options: those that
    // may come before PROGID are repeated here.
    sub->prefix_command();
    sub->allow_extras();
    sub->fallthrough(false);
    sub->add_flag("--json", ctx.json, "write results as JSON");
    struct Options {
        std::string progId;
        std::string server;
    };
    // The bound strings are held in a shared_ptr because they must outlive this function until the
    // lambda runs; the lambda holds a copy of the pointer.
    auto o = std::make_shared<Options>();
    sub->add_option("--server", o->server, "load this server module first (no registry store needed)")
        ->check(CLI::ExistingFile);
    sub->add_option("PROGID", o->progId, "programmatic identifier, or {class identifier}")->required();
    return {sub, [&ctx, o, sub] {
                // The steps are parsed from the words left after PROGID, so a syntax error throws
                // before any server is loaded.
                const std::vector<Step> steps = parseSteps(sub->remaining());
                if (!o->server.empty()) {
                    std::u16string path = plat::utf8ToUtf16(o->server);
                    // A bare file name gets "./" so that it names the file in the current
                    // directory.
                    if (path.find(u'/') == std::u16string::npos) path.insert(0, u"./");
                    // The server is loaded before CallRun creates the object, so its classes can
                    // be made without a registry store entry.
                    const HRESULT hr = loadServer(path);
                    if (failed(hr)) throw Failure("cannot load " + o->server + " as a server: " + failureText(hr));
                }
                return CallRun(ctx, o->progId, steps).run();
            }};
}

} // namespace vexcom
