// Timer values as recordings.ini may hold them after any damage: read in the
// file's own form or in either system date order, and written out again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "streamengine/recording/UTimerFile.h"

using namespace streamengine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(bytes), size);
  static const rtl::TDateFormat kFormats[] = {rtl::DateFormatFromPattern("%d.%m.%Y"),
                                              rtl::DateFormatFromPattern("%m/%d/%y"),
                                              rtl::DateFormatFromPattern("%Y-%m-%d")};
  for (const auto& format : kFormats) {
    TTimerFields fields;
    std::string error;
    if (ParseTimerFields(value, fields, error, format)) FormatTimerFields(fields);
  }
  return 0;
}
