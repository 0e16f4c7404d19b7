#pragma once
// The simulated CAM's module side of EN 50221: link, transport, session,
// resource manager, application information, CA support, date-time, MMI and
// an optional private resource on a second transport connection.
//
// Input is processed synchronously: every LPDU (or TPDU) the host writes is
// handled at once and the module's answer returned, so tests are
// deterministic. Attach it to a TSimCam (TSimCam::AttachModule) to put it
// behind the CI registers, or feed it TPDUs directly (FromHostTpdu).
//
// What the module does by itself: the first connection the host creates is
// the main one; on every connection the module opens a resource manager
// session and answers the host's profile_enq; once the host's profile_reply
// is in on the main connection it opens the sessions of
// TSimModuleConfig::openAfterProfile. enter_menu (or StartMmi) opens the MMI
// session and plays the script. With a private resource configured the
// module asks for a second connection, offers the resource there, and opens
// a session to it from the main connection once the host lists it.
//
// All methods are thread-safe. Time (SilenceFor, date_time arrival) is
// rtl::Clock().
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "sim/cam/ModuleApplications.h"
#include "sim/cam/ModuleConfig.h"
#include "sim/cam/ModuleLink.h"
#include "sim/cam/ModuleMmi.h"
#include "sim/cam/ModuleRm.h"
#include "sim/cam/ModuleSession.h"
#include "sim/cam/ModuleTransport.h"

namespace sim {

struct TModuleFaults {
  TTransportFaults& transport;
  TSessionFaults& session;
  int& apduLengthDelta;  // added to the length byte of the next APDU the module sends (once)
  uint16_t& lpduSize;    // non-zero: answers are cut into LPDUs of this size, not the negotiated one
};

struct TModuleErrors {
  int link = 0, transport = 0, session = 0, apdu = 0;  // host units that did not decode
};

class TSimModule final : private TModuleTransport::IUser,
                         private TModuleSessions::IUser,
                         private IModuleServices {
public:
  explicit TSimModule(TSimModuleConfig config = {});

  // ---- input from the host
  // One LPDU; the answer cut into LPDUs of bufferSize bytes.
  std::vector<std::vector<uint8_t>> FromHostLpdu(std::span<const uint8_t> lpdu, uint16_t bufferSize);
  // One whole TPDU on tcid; the answer (response TPDU and T_SB), empty for none.
  std::vector<uint8_t> FromHostTpdu(uint8_t tcid, std::span<const uint8_t> tpdu);
  // A module reset: connections and sessions are gone; the records stay.
  void Reset();

  // ---- set-up (takes effect from the next use)
  void Configure(const std::function<void(TSimModuleConfig&)>& edit);
  void EditFaults(const std::function<void(TModuleFaults)>& edit);
  void SilenceFor(uint64_t ms);  // no answers at all until then

  // ---- actions of the module (tcid 0: the main connection; for sessions,
  // the first open session of the resource on any connection)
  void OpenSession(uint32_t resource, uint8_t tcid = 0);
  void CloseSession(uint32_t resource, uint8_t tcid = 0);
  bool SendApdu(uint32_t resource, std::vector<uint8_t> apdus, uint8_t tcid = 0);
  void SendSpdu(std::vector<uint8_t> spdu, uint8_t tcid = 0);    // as it is
  void RequestTc(uint8_t tcid = 0);
  void DeleteTc(uint8_t tcid = 0);
  void StartMmi();  // as after enter_menu

  // ---- observation
  uint8_t MainTcid() const;
  uint8_t SecondTcid() const;
  std::vector<uint8_t> Connections() const;
  std::vector<TModuleSessionInfo> Sessions() const;
  bool HasSession(uint32_t resource) const;  // open, on any connection
  std::vector<TModuleSessions::TRefusal> Refusals() const;
  std::vector<uint8_t> CloseStatuses() const;
  std::vector<uint32_t> HostResources(uint8_t tcid = 0) const;  // the host's last profile_reply
  std::vector<std::vector<uint8_t>> CaPmts() const;
  std::vector<TModuleDateTime::TReceived> DateTimes() const;
  std::vector<std::vector<uint8_t>> MmiAnswers() const;
  int EnterMenus() const;
  std::vector<std::vector<uint8_t>> PrivateApdus(bool provider) const;
  struct TRecordedApdu {
    uint8_t tcid;
    uint16_t ssnb;
    uint32_t resource;
    std::vector<uint8_t> apdu;
  };
  std::vector<TRecordedApdu> ApdusFromHost() const;
  std::vector<TModuleTransport::THostTpdu> HostTpdus() const;
  std::vector<std::pair<uint8_t, uint8_t>> NewTcs() const;
  std::vector<uint8_t> TcErrors() const;
  TModuleErrors Errors() const;

private:
  // transport
  void TcCreated(uint8_t tcid) override;
  void TcDeleted(uint8_t tcid) override;
  void SpduReceived(uint8_t tcid, std::vector<uint8_t> spdu) override;
  // sessions
  void SessionOpened(const TModuleSessionInfo& s) override;
  void SessionClosed(const TModuleSessionInfo& s) override;
  void ApdusReceived(const TModuleSessionInfo& s, std::span<const uint8_t> apdus) override;
  bool Provides(uint8_t tcid, uint32_t resource) override;
  // services for the resources
  void SendApdu(TSessionRef s, std::vector<uint8_t> apdu) override;
  void OpenSession(uint8_t tcid, uint32_t resource) override;
  void CloseSession(TSessionRef s) override;

  std::vector<uint8_t> Dispatch(uint8_t tcid, std::span<const uint8_t> tpdu);
  TModuleResource* ResourceFor(const TModuleSessionInfo& s);
  const TModuleSessionInfo* FirstSession(uint32_t resource, uint8_t tcid = 0) const;
  void ProfileKnown(uint8_t tcid);
  uint8_t Tc(uint8_t tcid) const { return tcid ? tcid : main_; }

  mutable std::mutex m_;
  TSimModuleConfig config_;
  TModuleLink link_;
  TModuleTransport transport_;
  TModuleSessions sessions_;
  TModuleRm rm_;
  TModuleAppInfo ai_;
  TModuleCa ca_;
  TModuleDateTime dt_;
  TModuleMmi mmi_;
  TModulePrivate provider_, client_;
  uint8_t main_ = 0, second_ = 0;
  bool requested_ = false, appsOpened_ = false;
  uint64_t silentUntil_ = 0;
  int apduLengthDelta_ = 0;
  uint16_t lpduSize_ = 0;
  int apduErrors_ = 0;
  std::vector<TRecordedApdu> apdus_;
};

}  // namespace sim
