#pragma once
// The PID filter table of a tuner: per PID a list of callbacks in priority order
// (higher first, equal priorities in the order added), each node counting how
// often its (PID, callback) pair was added.
//
// Lookup is a flat 8192-entry table indexed by PID. A PID's list is immutable
// once published: a change builds a new list and swaps it in, and the old list
// (with any node it alone still holds) is kept until the outermost dispatch
// ends. So a callback that adds or removes PIDs from inside a dispatch never
// invalidates what the dispatch walks; a node removed meanwhile is skipped.
//
// Not locked itself: the owner serialises every call (TDVBHardware's recursive
// PID lock), dispatch included.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/Unknown.h"
#include "hardware/tuner/PidCallbacks.h"

namespace hardware {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::HRESULT;
using com::S_OK;

// A registered receiver: either a method or a plain procedure, never both.
struct TPidHandler {
  TPidCallback Callback{};
  TPidProc Proc = nullptr;

  static TPidHandler Of(TPidCallback c) { return {c, nullptr}; }
  static TPidHandler Of(TPidProc p) { return {{}, p}; }
  bool IsNil() const { return Proc == nullptr && !Callback; }
  void Call(const uint8_t* packet) const {
    if (Proc)
      Proc(packet);
    else
      Callback(packet);
  }
  friend bool operator==(const TPidHandler&, const TPidHandler&) = default;
};

struct TPidNode {
  TPidHandler Handler;
  uint8_t Priority = 0;
  int32_t Count = 0;
  bool Removed = false;  // set when its last registration goes; a running walk skips it
};

class TFilterList {
public:
  static constexpr uint32_t PidSlots = 8192;
  static constexpr uint32_t AllPids = 8191;  // reserved: "every PID" in removals

  struct TChange {
    bool Done = false;        // the pair was found (remove) or registered (add)
    bool PidsChanged = false;  // a PID joined or left the table
  };

  TFilterList() = default;
  TFilterList(const TFilterList&) = delete;
  TFilterList& operator=(const TFilterList&) = delete;

  // E_INVALIDARG for a PID of 8191 or more or a nil handler; E_FAIL for a new
  // PID while maxPids PIDs are registered; S_OK else (also when counted up).
  HRESULT Add(uint32_t pid, uint8_t priority, TPidHandler handler, int32_t maxPids, bool& pidsChanged);
  // One registration of the pair counted down; Done when it was found.
  TChange Remove(uint32_t pid, TPidHandler handler);
  // The handler taken off every PID, whatever its counts.
  TChange RemoveEverywhere(TPidHandler handler);
  // Drops every node; PidsChanged when the table held any PID.
  TChange Clear();

  bool HasPid(uint32_t pid) const { return pid < PidSlots && slots_[pid] != nullptr; }
  // PIDs in the order they were first added.
  const std::vector<uint16_t>& Pids() const { return order_; }
  int32_t Count() const { return int32_t(order_.size()); }
  // Registrations of the pair (0 when absent); for tests and diagnostics.
  int32_t NodeCount(uint32_t pid, TPidHandler handler) const;
  // The PID's handlers in call order.
  std::vector<TPidHandler> Handlers(uint32_t pid) const;

  // Calls the handlers of the packet's PID in order; an exception of one is
  // swallowed and the next is called.
  void Dispatch(const uint8_t* packet) {
    const TNodeList* list = slots_[(packet[1] & 0x1F) << 8 | packet[2]].get();
    if (list) Walk(*list, packet);
  }

private:
  using TNodeList = std::vector<std::shared_ptr<TPidNode>>;

  void Walk(const TNodeList& list, const uint8_t* packet);
  // Swaps in a new list for the PID (nullptr removes the PID), retiring the old one.
  void Publish(uint32_t pid, std::unique_ptr<const TNodeList> list);
  const TPidNode* Find(uint32_t pid, TPidHandler handler) const;

  std::array<std::unique_ptr<const TNodeList>, PidSlots> slots_{};
  std::vector<uint16_t> order_;
  int walkDepth_ = 0;
  std::vector<std::unique_ptr<const TNodeList>> retired_;
};

}  // namespace hardware
