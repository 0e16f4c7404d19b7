// A FireDTV library's MMI object from arbitrary bytes: a tag chosen by the
// first byte, a reported length from the next two (which may exceed what is
// there), and the body in a buffer exactly as long as the rest. Reading stays
// inside the buffer (ASan) and leaves an object within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "hardware/cam/UFireDTVMMI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  if (size < 3) return 0;
  static constexpr uint32_t kTags[] = {kMMITagCloseMMI, kMMITagEnq, kMMITagMenuLast, kMMITagMenuMore,
                                       kMMITagListLast, kMMITagListMore, kMMITagTextLast, 0x9F8801};
  const uint32_t tag = kTags[data[0] % std::size(kTags)];
  const uint32_t length = uint32_t(data[1] | data[2] << 8);
  const std::vector<uint8_t> buffer(data + 3, data + size);  // its own allocation: ASan sees its end
  TMMIObject object;
  // A previous object that a *_more object may keep parts of.
  object.ItemCount = 32;
  ReadFireDTVMMIObject(tag, length, buffer, object);
  if (object.ItemCount < 0 || object.ItemCount > 32) std::abort();
  if (object.AnswerLength < 0 || object.AnswerLength > 255) std::abort();
  if (FieldText(object.EnquiryText).size() > 255) std::abort();
  return 0;
}
