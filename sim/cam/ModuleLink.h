#pragma once
// The module's end of the link layer: joins the host's LPDUs (tcid, more/last
// byte, data) into TPDUs per connection and cuts the module's TPDUs into
// LPDUs of the negotiated buffer size.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace sim {

class TModuleLink {
public:
  struct TTpdu {
    uint8_t tcid = 0;
    std::vector<uint8_t> bytes;
  };
  // One LPDU from the host; the whole TPDU once its last fragment came.
  // An LPDU shorter than its header is dropped and counted.
  std::optional<TTpdu> Join(std::span<const uint8_t> lpdu);
  // LPDUs of at most bufferSize bytes (at least 3), the more bit on all but the last.
  static std::vector<std::vector<uint8_t>> Cut(uint8_t tcid, std::span<const uint8_t> tpdu, uint16_t bufferSize);
  void Reset() { partial_.clear(); }
  int Errors() const { return errors_; }

private:
  std::map<uint8_t, std::vector<uint8_t>> partial_;
  int errors_ = 0;
};

}  // namespace sim
