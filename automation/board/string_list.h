#pragma once
// The core library's string collection ("Vexora.VexStringCollection") as the
// board and its link cameras hand out lists of names: made by programmatic
// identifier, filled with appended texts. Failures are raised as ccCOMError.
#include <string_view>

#include "automation/base/std_impl.h"
#include "vexcore/collections.h"

namespace vexauto {

ComPtr<IVexStringCollection> newStringCollection();
// Appends text with its key.
void addText(IVexStringCollection* c, std::u16string_view text, std::u16string_view key);

} // namespace vexauto
