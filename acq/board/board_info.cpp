/*
 * Reaches a board's non-volatile memory through a size interface and a memory interface. Reads are
 * clamped to the reported size, writes that do not fit are rejected, and every module status goes
 * through the module's check.
 */
#include "acq/board/board_info.h"

#include "std/except/errors.h"

using namespace vexmod;

cc_UnknownEERAMAccessor* cc_UnknownEERAMAccessor::create(const ccAcqModulePtrh& module, ccIUnknown* boardObject) {
    auto size = cfModQuery<ccIModNVSize>(boardObject, kIdNVSize);
    auto memory = cfModQuery<ccIModNVMemory>(boardObject, kIdNVMemory);
    // An accessor is made only when both interfaces answer; otherwise nothing is allocated.
    if (!size || !memory) return nullptr;
    auto* accessor = new cc_UnknownEERAMAccessor;
    accessor->module_ = module;
    accessor->size_ = std::move(size);
    accessor->memory_ = std::move(memory);
    return accessor;
}

int32_t cc_UnknownEERAMAccessor::size() {
    int32_t bytes = 0;
    module_->check(size_->size(&bytes));
    // A negative reported size counts as 0.
    return bytes < 0 ? 0 : bytes;
}

std::vector<uint8_t> cc_UnknownEERAMAccessor::read(int32_t offset, int32_t count) {
    if (offset < 0 || count < 0) throw ccBoardDefs::BadParams(u"negative offset or count in the board memory");
    const int32_t total = size();
    // Example with size 16: offset 10 and count 16 read 6 bytes. Offset 16 gives an empty vector
    // without a module call, and offset 17 returns empty here.
    if (offset > total) return {};
    if (count > total - offset) count = total - offset;
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    if (count > 0) module_->check(memory_->read(offset, count, bytes.data()));
    return bytes;
}

void cc_UnknownEERAMAccessor::write(int32_t offset, const std::vector<uint8_t>& bytes) {
    // The sum is taken in 64 bits so that a large offset plus the length cannot wrap past the size
    // test.
    if (offset < 0 || static_cast<int64_t>(offset) + static_cast<int64_t>(bytes.size()) > size())
        throw ccBoardDefs::BadParams(u"write outside the board memory");
    if (!bytes.empty()) module_->check(memory_->write(offset, static_cast<int32_t>(bytes.size()), bytes.data()));
}
