// hardware.ini from arbitrary bytes: every section reads without trouble, and
// an entry that was read is written and read back to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hardware/bda/UHardwareIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  rtl::TMemIniFile ini;
  ini.SetFileBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& section : ini.ReadSections()) {
    TDeviceEntry merged;
    MergeDeviceSection(ini, section, merged);
    TDeviceEntry e;
    if (!ReadDeviceSection(ini, section, e)) continue;
    e.DeviceID = DeviceIDFromSection(section, e.ClassID);
    rtl::TMemIniFile out;
    WriteDeviceSection(out, "s", e);
    TDeviceEntry back;
    if (!ReadDeviceSection(out, "s", back)) std::abort();
    if (back.Options != e.Options || back.Name != e.Name || back.InstID != e.InstID || back.DeviceNr != e.DeviceNr ||
        back.Status != e.Status || back.Groups != e.Groups || back.ClassID != e.ClassID)
      std::abort();
  }
  return 0;
}
