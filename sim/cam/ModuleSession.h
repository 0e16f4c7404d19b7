#pragma once
// The module's end of the session layer: opens sessions to the host's
// resources, answers the host's create_session for resources the module
// provides, carries APDUs in session_number SPDUs and closes sessions from
// either side.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/cam/ModuleTransport.h"

namespace sim {

enum : uint8_t {
  SPDU_SESSION_NUMBER = 0x90, SPDU_OPEN_REQUEST = 0x91, SPDU_OPEN_RESPONSE = 0x92, SPDU_CREATE = 0x93,
  SPDU_CREATE_RESPONSE = 0x94, SPDU_CLOSE_REQUEST = 0x95, SPDU_CLOSE_RESPONSE = 0x96,
};

struct TModuleSessionInfo {
  uint8_t tcid = 0;
  uint16_t ssnb = 0;
  uint32_t resource = 0;
  bool byHost = false;   // the host created it (a resource the module provides)
  bool closing = false;  // the module's close_session_request is out
};

struct TSessionFaults {
  int lengthDelta = 0;                    // added to the length byte of the next SPDU (once)
  bool ignoreClose = false;               // the host's close_session_request gets no response
  bool ignoreCreate = false;              // the host's create_session gets no response
  std::optional<uint8_t> createStatus;    // status for create_session instead of the real one
};

class TModuleSessions {
public:
  class IUser {
  public:
    virtual ~IUser() = default;
    virtual void SessionOpened(const TModuleSessionInfo& s) = 0;
    virtual void SessionClosed(const TModuleSessionInfo& s) = 0;
    virtual void ApdusReceived(const TModuleSessionInfo& s, std::span<const uint8_t> apdus) = 0;
    virtual bool Provides(uint8_t tcid, uint32_t resource) = 0;
  };
  TModuleSessions(TModuleTransport& transport, IUser& user) : transport_(transport), user_(user) {}

  void Open(uint8_t tcid, uint32_t resource);                    // open_session_request
  bool Send(uint8_t tcid, uint16_t ssnb, std::span<const uint8_t> apdus);  // session_number SPDU
  void Close(uint8_t tcid, uint16_t ssnb);                       // close_session_request
  void SendRaw(uint8_t tcid, std::vector<uint8_t> spdu);         // as it is, faults applied

  void SpduReceived(uint8_t tcid, std::span<const uint8_t> spdu);
  void TcDeleted(uint8_t tcid);  // its sessions end without a word
  void Reset();

  std::vector<TModuleSessionInfo> Sessions() const;
  const TModuleSessionInfo* Find(uint8_t tcid, uint16_t ssnb) const;
  bool Opening(uint8_t tcid, uint32_t resource) const;
  TSessionFaults& Faults() { return faults_; }

  struct TRefusal {
    uint8_t tcid;
    uint32_t resource;
    uint8_t status;
  };
  const std::vector<TRefusal>& Refusals() const { return refusals_; }  // open_session_response not 0
  const std::vector<uint8_t>& CloseStatuses() const { return closeStatuses_; }  // host's close_session_response
  int Errors() const { return errors_; }

private:
  using TKey = std::pair<uint8_t, uint16_t>;
  void Put(uint8_t tcid, std::vector<uint8_t> spdu);
  void End(std::map<TKey, TModuleSessionInfo>::iterator it);

  TModuleTransport& transport_;
  IUser& user_;
  TSessionFaults faults_;
  std::map<TKey, TModuleSessionInfo> sessions_;
  std::vector<std::pair<uint8_t, uint32_t>> opening_;  // (tcid, resource), oldest first
  std::vector<TRefusal> refusals_;
  std::vector<uint8_t> closeStatuses_;
  int errors_ = 0;
};

}  // namespace sim
