/*
 * Packs a DiSEqC step into one 32-bit number and writes it with put_Range to every frequency
 * filter present, succeeding if at least one accepts it.
 */
#include "hardware/vendors/UAvermedia.h"

#include "hardware/vendors/UPropertyBlock.h"
#include "platform/com/HResult.h"

namespace hardware {

namespace {

constexpr size_t kMaxMessage = 4;
constexpr uint32_t kBurstA = 0x20000001, kBurstB = 0x20000002;

}  // namespace

std::optional<uint32_t> AverMediaRangeValue(const TDiSEqCStep& step) {
  if (step.Length > kMaxMessage) return std::nullopt;
  if (step.Flags & dfToneBurst) return step.Flags & dfBurstB ? kBurstB : kBurstA;
  uint32_t value = 0;
  const auto message = StepMessage(step);
  // The first byte lands on top: E0 10 38 F4 gives 0xE01038F4, and a shorter message leaves the
  // low bytes zero.
  for (size_t i = 0; i < message.size(); ++i) value |= uint32_t(message[i]) << (8 * (3 - i));
  return value;
}

bool AverMediaSendDiSEqC(const std::vector<com::ComPtr<bda::IBDA_FrequencyFilter>>& filters, const TDiSEqCStep& step) {
  const auto value = AverMediaRangeValue(step);
  if (!value) return false;
  bool any = false;
  for (const auto& f : filters)
    if (f && com::SUCCEEDED(f->put_Range(*value))) any = true;
  return any;
}

}  // namespace hardware
