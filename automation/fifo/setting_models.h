#pragma once
// The FIFO's numbered choices and the library objects they stand for, shared
// by the setters and the load: sync models 0..6, trigger models 0..4, and the
// identity lookup table.
#include <cstdint>
#include <vector>

#include "acq/fifo/trigger_model.h"
#include "acq/hyper/prop/acq_props.h"

namespace vexauto {

// The built-in sync model of number n (0..6); null for any other number.
const ccSyncModelDesc* syncModelOf(int32_t n);
// The number of a sync model; -1 when it has none.
int32_t syncModelNumber(const ccSyncModelDesc* desc);
// The trigger model of number n: 0 Manual, 1 Automatic, 2 Semi-automatic,
// 3 Slave, 4 Free run; null for any other number.
ccTriggerModelPtrh triggerModelOf(int32_t n);
// 0, 1, ..., 255.
const std::vector<uint8_t>& identityLut();

} // namespace vexauto
