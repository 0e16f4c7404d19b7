#pragma once
// AverMedia DiSEqC: the message packed into a frequency filter's range value.
#include <optional>
#include <vector>

#include "hardware/diseqc/UDiSEqC.h"
#include "platform/bda/BdaInterfaces.h"
#include "platform/com/ComPtr.h"

namespace hardware {

// The range value of a step: a tone burst, or up to 4 message bytes from the
// most significant byte down; nothing for a longer message.
std::optional<uint32_t> AverMediaRangeValue(const TDiSEqCStep& step);
// put_Range on every node; true when any took it.
bool AverMediaSendDiSEqC(const std::vector<com::ComPtr<bda::IBDA_FrequencyFilter>>& filters, const TDiSEqCStep& step);

}  // namespace hardware
