// The exception map of the I/O line objects (before the common one).
#include "automation/lines/io_line_base.h"

namespace vexauto {

namespace {
const ccExceptionMapRow kLineMap[] = {
    {ccParallelIODefs::NotEnabled::kCode, rc::hr(rc::LineNotEnabled), kRuleResultMessage},
    {ccParallelIODefs::CannotEnable::kCode, rc::hr(rc::LineCannotEnable), kRuleResultMessage},
};
} // namespace

ccExceptionMap lineExceptionMap() { return kLineMap; }

} // namespace vexauto
