// The exception map of the I/O line objects (before the common one).
#include "automation/lines/io_line_base.h"

namespace vexauto {

namespace {
const ccExceptionMapRow kLineMap[] = {
    {ccParallelIODefs::NotEnabled::kCode, static_cast<HRESULT>(0x8004E800), kRuleResultMessage},
    {ccParallelIODefs::CannotEnable::kCode, static_cast<HRESULT>(0x8004E801), kRuleResultMessage},
};
} // namespace

ccExceptionMap lineExceptionMap() { return kLineMap; }

} // namespace vexauto
