/*
 * Gives every line a toggle, and implements the module-backed line. Each of its operations
 * forwards to the module's line object and passes the returned status to module->check, which
 * throws on failure. build reads the line counts from the board object's lines interface. It then
 * wraps one line per number, outputs first, numbered from a base of 8 when the frame grabber
 * answers the base query.
 */
#include "acq/io/io_line.h"

using namespace vexmod;

void cc_IOLine::toggle() {
    if (!enabled()) throw NotEnabled();
    setValue(!value());
}

cc_UnknownIOLine::cc_UnknownIOLine(ccModRef<ccIModLine> line, ccAcqModulePtrh module)
    : line_(std::move(line)), module_(std::move(module)) {}

// The integer getters share this path through a pointer to member. The result starts at 0 and is
// returned only when check does not throw.
int32_t cc_UnknownIOLine::readInt(Status (ccIModLine::*op)(int32_t*)) {
    int32_t out = 0;
    module_->check((line_.get()->*op)(&out));
    return out;
}

bool cc_UnknownIOLine::value() { return readInt(&ccIModLine::value) != 0; }
void cc_UnknownIOLine::setValue(bool on) { module_->check(line_->setValue(on ? 1 : 0)); }
int32_t cc_UnknownIOLine::lineNumber() { return readInt(&ccIModLine::lineNumber); }
void cc_UnknownIOLine::setEnabled(bool on) { module_->check(line_->setEnabled(on ? 1 : 0)); }
bool cc_UnknownIOLine::enabled() { return readInt(&ccIModLine::enabled) != 0; }
bool cc_UnknownIOLine::canBeEnabled() { return readInt(&ccIModLine::canBeEnabled) != 0; }

void cc_UnknownIOLine::pulse(bool level, double seconds, bool flag) {
    module_->check(line_->pulse(level ? 1 : 0, seconds, flag ? 1 : 0));
}

bool cc_UnknownIOLine::edgeSupported(int32_t edge) {
    int32_t out = 0;
    module_->check(line_->edgeSupported(cfModuleEdge(edge), &out));
    return out != 0;
}

void cc_UnknownIOLine::releaseEdge(int32_t edge) { module_->check(line_->releaseEdge(cfModuleEdge(edge))); }

void cc_UnknownIOLine::addWatch(plat::Handle semaphore, int32_t edge) {
    module_->check(line_->addWatch(semaphore, cfModuleEdge(edge)));
}

void cc_UnknownIOLine::removeWatch(plat::Handle semaphore, int32_t edge) {
    module_->check(line_->removeWatch(semaphore, cfModuleEdge(edge)));
}

cc_IOLineTable::cc_IOLineTable(int32_t base, std::vector<std::unique_ptr<cc_IOLine>> outputs,
                               std::vector<std::unique_ptr<cc_IOLine>> inputs)
    : base_(base), outputs_(std::move(outputs)), inputs_(std::move(inputs)) {}

cc_IOLineTable::~cc_IOLineTable() {
    // Members would otherwise be destroyed in reverse declaration order, inputs first; clearing
    // here releases the outputs before the inputs.
    outputs_.clear(); // every output, then every input
    inputs_.clear();
}

std::unique_ptr<cc_IOLineTable> cc_IOLineTable::build(const ccAcqModulePtrh& module, ccIUnknown* boardObject,
                                                      ccIUnknown* frameGrabber) {
    auto lines = cfModQuery<ccIModLines>(boardObject, kIdLines);
    if (!lines) return nullptr;
    int32_t inputs = 0, outputs = 0;
    module->check(lines->counts(&inputs, &outputs));
    // Held while the table is made, released when it is complete.
    auto base8 = cfModQuery<ccIUnknown>(frameGrabber, kIdLineBase8);
    // With base 8 and 4 outputs, numbers 8 to 11 are asked for.
    const int32_t base = base8 ? 8 : 0;
    auto collect = [&](int32_t direction, int32_t count) {
        std::vector<std::unique_ptr<cc_IOLine>> list;
        for (int32_t n = base; n < base + count; ++n) {
            ccModRef<ccIUnknown> object;
            module->check(lines->line(object.out(), direction, n));
            auto line = cfModQuery<ccIModLine>(object.get(), kIdLine);
            // The generic reference is released as soon as the line face has been taken; only the
            // line face is moved into the wrapper.
            object.reset();
            // A number whose object lacks the line face is skipped, so the list can be shorter
            // than the count.
            if (line) list.push_back(std::make_unique<cc_UnknownIOLine>(std::move(line), module));
        }
        return list;
    };
    std::vector<std::unique_ptr<cc_IOLine>> outs = collect(0, outputs);
    std::vector<std::unique_ptr<cc_IOLine>> ins = collect(1, inputs);
    return std::make_unique<cc_IOLineTable>(base, std::move(outs), std::move(ins));
}
