#pragma once
// The module's MMI: opens the MMI session on demand, sets high-level mode,
// plays the scripted menus, lists and enquiries and records the host's
// answers (menu_answ, answ, close_mmi, display_reply).
#include <functional>
#include <optional>
#include <vector>

#include "sim/cam/ModuleConfig.h"

namespace sim {

class TModuleMmi final : public TModuleResource {
public:
  TModuleMmi(IModuleServices& services, const TSimModuleConfig& config) : services_(services), config_(config) {}
  void Start(uint8_t tcid);  // from the first scripted object
  void Opened(TSessionRef s) override;
  void Closed(TSessionRef s) override;
  void Apdu(TSessionRef s, const TApdu& apdu) override;
  void Reset();

  const std::vector<std::vector<uint8_t>>& Answers() const { return answers_; }
  bool Open() const { return session_.has_value(); }

private:
  void SendCurrent();
  IModuleServices& services_;
  const TSimModuleConfig& config_;
  std::optional<TSessionRef> session_;
  bool pending_ = false;  // started while the session was still opening
  bool opening_ = false;
  size_t next_ = 0;
  std::vector<std::vector<uint8_t>> answers_;
};

}  // namespace sim
