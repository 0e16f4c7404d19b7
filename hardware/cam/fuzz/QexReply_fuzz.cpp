// CAM library replies from arbitrary bytes: a menu, list, enquiry or
// application information never reads past the reply, and what it yields fits
// the menu object's fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hardware/cam/UQexCam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  TQexReply reply{};
  std::copy_n(data, std::min(size, reply.size()), reply.begin());
  TMMIObject m;
  if (ParseQexMMIObject(reply, m) == com::S_OK) {
    if (m.ItemCount < 0 || m.ItemCount > int32_t(MMIMaxItems)) std::abort();
    if (FieldText(m.Title).size() >= MMITextSize || FieldText(m.EnquiryText).size() >= MMITextSize) std::abort();
  }
  std::string type, name;
  if (ParseQexApplicationInfo(reply, type, name) == com::S_OK && name.size() > 499) std::abort();
  return 0;
}
