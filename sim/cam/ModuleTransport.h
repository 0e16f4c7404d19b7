#pragma once
// The module's end of the transport layer. Every host TPDU is answered at
// once: the module's response TPDU (if any) followed by its T_SB, whose DA
// bit says the module has an SPDU waiting; T_RCV fetches it. The module can
// ask for a new connection (request_t_c) or delete one in answer to a poll.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace sim {

enum : uint8_t {
  TAG_T_SB = 0x80, TAG_T_RCV = 0x81, TAG_CREATE_T_C = 0x82, TAG_C_T_C_REPLY = 0x83, TAG_DELETE_T_C = 0x84,
  TAG_D_T_C_REPLY = 0x85, TAG_REQUEST_T_C = 0x86, TAG_NEW_T_C = 0x87, TAG_T_C_ERROR = 0x88, TAG_T_DATA_LAST = 0xA0,
  TAG_T_DATA_MORE = 0xA1,
};

struct TTransportFaults {
  bool silent = false;           // nothing is answered
  bool noStatus = false;         // answers come without their T_SB
  int lengthDelta = 0;           // added to the length field of the next answer's first TPDU (once)
  int lengthBytes = 0;           // module TPDUs use at least this many length bytes (0x81/0x82 forms)
  size_t dataPiece = 0;          // SPDUs go out as t_data_more pieces of this many bytes (0: whole)
  std::optional<uint8_t> tcid;   // the tcid written inside answers (wrong on purpose)
  std::vector<uint8_t> trailing; // appended to the next answer (once)
  std::vector<uint8_t> replace;  // sent instead of the next answer (once), whatever the host sent
};

class TModuleTransport {
public:
  class IUser {
  public:
    virtual ~IUser() = default;
    virtual void TcCreated(uint8_t tcid) = 0;
    virtual void TcDeleted(uint8_t tcid) = 0;
    virtual void SpduReceived(uint8_t tcid, std::vector<uint8_t> spdu) = 0;
  };
  explicit TModuleTransport(IUser& user) : user_(user) {}

  // One TPDU from the host (as the link joined it); the module's whole
  // answer, empty when it does not answer.
  std::vector<uint8_t> FromHost(uint8_t tcid, std::span<const uint8_t> tpdu);

  void SendSpdu(uint8_t tcid, std::vector<uint8_t> spdu);  // announced by DA
  void RequestTc(uint8_t tcid);  // request_t_c in answer to the next poll on tcid
  void DeleteTc(uint8_t tcid);   // delete_t_c in answer to the next poll on tcid
  void Reset();

  bool Connected(uint8_t tcid) const { return tc_.count(tcid) != 0; }
  std::vector<uint8_t> Connections() const;
  size_t Waiting(uint8_t tcid) const;  // SPDUs not yet fetched
  TTransportFaults& Faults() { return faults_; }

  struct THostTpdu {
    uint8_t tcid;  // from the link
    std::vector<uint8_t> bytes;
  };
  const std::vector<THostTpdu>& HostTpdus() const { return received_; }
  const std::vector<std::pair<uint8_t, uint8_t>>& NewTcs() const { return newTcs_; }  // (on tcid, new tcid)
  const std::vector<uint8_t>& TcErrors() const { return tcErrors_; }                 // t_c_error codes
  int Errors() const { return errors_; }  // host TPDUs that made no sense

private:
  struct TTc {
    std::deque<std::vector<uint8_t>> out;  // SPDUs to fetch; the front may be partly sent
    std::vector<uint8_t> in;               // t_data_more pieces from the host
    bool request = false, remove = false, deleting = false;
  };
  std::vector<uint8_t> Tpdu(uint8_t tag, uint8_t tcid, std::span<const uint8_t> data = {}) const;
  std::vector<uint8_t> Finish(uint8_t tcid, std::vector<std::vector<uint8_t>> tpdus, bool status);

  IUser& user_;
  TTransportFaults faults_;
  std::map<uint8_t, TTc> tc_;
  std::vector<THostTpdu> received_;
  std::vector<std::pair<uint8_t, uint8_t>> newTcs_;
  std::vector<uint8_t> tcErrors_;
  int errors_ = 0;
};

}  // namespace sim
