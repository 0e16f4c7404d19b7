#pragma once
// The module's end of the resource manager: answers the host's profile_enq
// with what the module provides on that connection, asks for the host's
// profile after profile_change, and keeps what the host offered.
#include <functional>
#include <map>
#include <vector>

#include "sim/cam/ModuleResource.h"

namespace sim {

class TModuleRm final : public TModuleResource {
public:
  using TProvided = std::function<std::vector<uint32_t>(uint8_t tcid)>;
  using TProfileKnown = std::function<void(uint8_t tcid)>;
  TModuleRm(IModuleServices& services, TProvided provided, TProfileKnown known)
      : services_(services), provided_(std::move(provided)), known_(std::move(known)) {}
  void Apdu(TSessionRef s, const TApdu& apdu) override;
  void Forget(uint8_t tcid) { host_.erase(tcid); }
  void Reset() { host_.clear(); }

  // The ids of the host's last profile_reply on that connection.
  std::vector<uint32_t> HostResources(uint8_t tcid) const;
  bool Known(uint8_t tcid) const { return host_.count(tcid) != 0; }

private:
  IModuleServices& services_;
  TProvided provided_;
  TProfileKnown known_;
  std::map<uint8_t, std::vector<uint32_t>> host_;
};

}  // namespace sim
