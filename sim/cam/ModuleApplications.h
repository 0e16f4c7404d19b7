#pragma once
// The module's ends of application information, CA support, date-time and
// of its own private resource.
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/cam/ModuleConfig.h"

namespace sim {

// application_info_enq -> application_info; enter_menu starts the MMI.
class TModuleAppInfo final : public TModuleResource {
public:
  TModuleAppInfo(IModuleServices& services, const TSimModuleConfig& config, std::function<void(uint8_t tcid)> enter)
      : services_(services), config_(config), enter_(std::move(enter)) {}
  void Apdu(TSessionRef s, const TApdu& apdu) override;
  int EnterMenus() const { return enterMenus_; }

private:
  IModuleServices& services_;
  const TSimModuleConfig& config_;
  std::function<void(uint8_t)> enter_;
  int enterMenus_ = 0;
};

// ca_info_enq -> ca_info with the configured CA system ids; every ca_pmt is
// kept as it came (tag, length, body), and one that queries is answered with
// ca_pmt_reply.
class TModuleCa final : public TModuleResource {
public:
  TModuleCa(IModuleServices& services, const TSimModuleConfig& config) : services_(services), config_(config) {}
  void Apdu(TSessionRef s, const TApdu& apdu) override;
  const std::vector<std::vector<uint8_t>>& CaPmts() const { return caPmts_; }

private:
  IModuleServices& services_;
  const TSimModuleConfig& config_;
  std::vector<std::vector<uint8_t>> caPmts_;
};

// date_time_enq with the configured interval once the session opens; every
// date_time is kept with the clock's tick count when it came.
class TModuleDateTime final : public TModuleResource {
public:
  TModuleDateTime(IModuleServices& services, const TSimModuleConfig& config) : services_(services), config_(config) {}
  void Opened(TSessionRef s) override;
  void Apdu(TSessionRef s, const TApdu& apdu) override;
  struct TReceived {
    uint64_t tick;
    std::vector<uint8_t> apdu;
  };
  const std::vector<TReceived>& DateTimes() const { return received_; }

private:
  IModuleServices& services_;
  const TSimModuleConfig& config_;
  std::vector<TReceived> received_;
};

// The private resource: the provider's end echoes every APDU back; both ends
// keep what they received.
class TModulePrivate final : public TModuleResource {
public:
  explicit TModulePrivate(IModuleServices& services, bool provider) : services_(services), provider_(provider) {}
  void Opened(TSessionRef s) override { session_ = s; open_ = true; }
  void Closed(TSessionRef) override { open_ = false; }
  void Apdu(TSessionRef s, const TApdu& apdu) override;
  const std::vector<std::vector<uint8_t>>& Received() const { return received_; }
  bool Open() const { return open_; }
  TSessionRef Session() const { return session_; }

private:
  IModuleServices& services_;
  bool provider_;
  bool open_ = false;
  TSessionRef session_;
  std::vector<std::vector<uint8_t>> received_;
};

}  // namespace sim
