// BDADevices.dat is a file anyone may replace: the reader must never read
// outside it, and whatever it accepts must be usable by the vendor lookup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hardware/bda/UBDADevices.h"
#include "hardware/bda/UVendorDetect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto tables = hardware::ParseDeviceTable(std::span(data, size));
  if (!tables) return 0;
  const size_t rowBytes = tables->PCI.size() * hardware::kPCIRowSize + tables->USB.size() * hardware::kUSBRowSize +
                          tables->Names.size() * hardware::kNameRowSize;
  if (rowBytes > size) std::abort();
  for (const auto& row : tables->Names)  // 18 code-page characters are at most 54 bytes of UTF-8
    if (row.Pattern1.Text.size() > 3 * hardware::kNamePatternChars ||
        row.Pattern2.Text.size() > 3 * hardware::kNamePatternChars)
      std::abort();
  hardware::TBDAVendor vendor;
  uint8_t option;
  for (const char* path : {R"(@device:pnp:\\?\usb#vid_0b48&pid_3007#1)",
                           R"(@device:pnp:\\?\pci#ven_1131&dev_7146&subsys_01011d8f#1)",
                           R"(@device:pnp:\\?\root#m69xx#1)"}) {
    hardware::DetectVendor(*tables, "WinTV Tuner", path, vendor, option);
    if (vendor > hardware::kLastBDAVendor) std::abort();
  }
  return 0;
}
