// The TeVii CI stack's notification data and smart card status buffer from
// arbitrary bytes (the first byte picks which): the texts read stay inside the
// data and within their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "hardware/cam/UBDACIJacTekModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  if (size == 0) return 0;
  // An exact copy, so reading past the data is caught.
  const std::vector<uint8_t> copy(data + 1, data + size);
  if (data[0] & 1) {
    if (JacTekStatusText(copy).size() > copy.size()) std::abort();
    return 0;
  }
  const std::vector<std::string> texts = JacTekInfoTexts(copy);
  if (copy.empty() != texts.empty()) std::abort();
  for (const std::string& t : texts)
    if (t.size() > 20 || t.find('\0') != std::string::npos) std::abort();
  return 0;
}
