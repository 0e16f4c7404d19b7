// A Twinhan driver's MMI block from arbitrary bytes, in either form: it reads
// without trouble, its item count within what an object holds, and an object
// that was read is written and read back to the same object.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "hardware/cam/UTwinhanMMI.h"
#include "platform/bda/VendorCi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  if (size == 0) return 0;
  const bool large = data[0] & 1;
  const size_t formSize = large ? bda::TWINHAN_MMI_LARGE.size : bda::TWINHAN_MMI_SMALL.size;
  std::vector<uint8_t> form(formSize, 0);
  std::copy_n(data + 1, std::min(size - 1, formSize), form.begin());
  TMMIObject o;
  if (!ReadTwinhanMMIForm(std::span(data + 1, size - 1), large, o) && !ReadTwinhanMMIForm(form, large, o))
    std::abort();
  if (o.ItemCount < 0 || o.ItemCount > int32_t(large ? 32 : 9)) std::abort();
  TMMIObject back = o;
  if (!ReadTwinhanMMIForm(TwinhanMMIForm(o, large), large, back)) std::abort();
  if (back.ItemCount != o.ItemCount || back.Kind != o.Kind || back.Title != o.Title || back.AnswerText != o.AnswerText)
    std::abort();
  for (int32_t i = 0; i < o.ItemCount; ++i)
    if (back.Items[size_t(i)] != o.Items[size_t(i)]) std::abort();
  return 0;
}
