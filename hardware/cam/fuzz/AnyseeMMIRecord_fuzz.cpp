// An Anysee library MMI record from arbitrary bytes (the first byte's low bit:
// a menu was asked for), of any length: the fields read stay inside the record
// and the object stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hardware/cam/fuzz/MMIObjectCheck.h"
#include "hardware/vendorlib/UAnyseeCam.h"
#include "platform/bda/VendorCiLibraries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  if (size == 0) return 0;
  // An exact copy, so reading past the record is caught.
  const std::vector<uint8_t> record(data + 1, data + size);
  std::string camName;
  const TMMIObject o = ReadAnyseeMMIRecord(record, data[0] & 1, camName);
  if (camName.size() > bda::ANYSEE_TEXT) std::abort();
  if (o.Kind != mkEnquiry && o.Kind != mkMenu && o.Kind != mkList) std::abort();
  if ((o.Kind == mkEnquiry) != (o.AnswerLength > 0)) std::abort();
  fuzz_support::CheckMMIObject(o);
  return 0;
}
