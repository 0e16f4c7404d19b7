/*
 * Hands packets to the receivers registered for their PID and lets those receivers change the
 * table while they are being called. Add and Remove build a new list that shares the surviving
 * nodes with the old one and swap it in through Publish, while Walk stays on the list it started
 * with. Count and Removed are changed in the shared nodes themselves, which is how a running walk
 * learns of a removal. order_ names the PIDs that have a list, so it has to change together with
 * slots_.
 */
#include "hardware/tuner/UFilterList.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/Swallowed.h"

namespace hardware {

HRESULT TFilterList::Add(uint32_t pid, uint8_t priority, TPidHandler handler, int32_t maxPids,
                         bool& pidsChanged) {
  if (pid >= AllPids || handler.IsNil()) return E_INVALIDARG;
  const TNodeList* old = slots_[pid].get();
  if (!old) {
    // The limit applies to new PIDs only; a further receiver on a PID already in the table is
    // accepted even when the table is full.
    if (Count() >= maxPids) return E_FAIL;
  } else {
    for (const auto& node : *old)
      if (node->Handler == handler) {
        ++node->Count;  // the walk reads nothing but Removed: no new list needed
        return S_OK;
      }
  }
  auto node = std::make_shared<TPidNode>(TPidNode{handler, priority, 1, false});
  auto list = std::make_unique<TNodeList>();
  if (old) {
    list->reserve(old->size() + 1);
    // Stops at the first node of lower priority, so equal ones keep their order: adding priority 3
    // to 5, 3, 1 gives 5, 3, 3, 1.
    auto at = std::find_if(old->begin(), old->end(), [&](const auto& n) { return n->Priority < priority; });
    list->insert(list->end(), old->begin(), at);
    list->push_back(std::move(node));
    list->insert(list->end(), at, old->end());
  } else {
    list->push_back(std::move(node));
    order_.push_back(uint16_t(pid));
    pidsChanged = true;
  }
  Publish(pid, std::move(list));
  return S_OK;
}

TFilterList::TChange TFilterList::Remove(uint32_t pid, TPidHandler handler) {
  if (pid >= AllPids || handler.IsNil()) return {};
  const TNodeList* old = slots_[pid].get();
  if (!old) return {};
  auto it = std::find_if(old->begin(), old->end(), [&](const auto& n) { return n->Handler == handler; });
  if (it == old->end()) return {};
  // A pair added twice survives its first removal; the list stays as it is and no hardware filter
  // update is called for.
  if (--(*it)->Count > 0) return {true, false};
  (*it)->Removed = true;
  if (old->size() == 1) {
    order_.erase(std::find(order_.begin(), order_.end(), uint16_t(pid)));
    Publish(pid, nullptr);
    return {true, true};
  }
  auto list = std::make_unique<TNodeList>();
  list->reserve(old->size() - 1);
  for (const auto& n : *old)
    if (n != *it) list->push_back(n);
  Publish(pid, std::move(list));
  return {true, false};
}

TFilterList::TChange TFilterList::RemoveEverywhere(TPidHandler handler) {
  TChange result;
  const std::vector<uint16_t> pids = order_;  // Remove edits order_
  for (uint16_t pid : pids) {
    // Remove counts down by one, so a pair added three times takes three rounds before Find
    // returns null.
    while (const TPidNode* node = Find(pid, handler)) {
      (void)node;
      const TChange c = Remove(pid, handler);
      result.Done |= c.Done;
      result.PidsChanged |= c.PidsChanged;
    }
  }
  return result;
}

TFilterList::TChange TFilterList::Clear() {
  const bool had = !order_.empty();
  for (uint16_t pid : std::vector<uint16_t>(order_)) {
    // Marked before the list goes, since a walk in progress still holds these nodes and would call
    // them.
    for (const auto& n : *slots_[pid]) n->Removed = true;
    Publish(pid, nullptr);
  }
  order_.clear();
  return {had, had};
}

int32_t TFilterList::NodeCount(uint32_t pid, TPidHandler handler) const {
  const TPidNode* node = Find(pid, handler);
  return node ? node->Count : 0;
}

std::vector<TPidHandler> TFilterList::Handlers(uint32_t pid) const {
  std::vector<TPidHandler> out;
  if (pid < PidSlots && slots_[pid])
    for (const auto& n : *slots_[pid]) out.push_back(n->Handler);
  return out;
}

void TFilterList::Walk(const TNodeList& list, const uint8_t* packet) {
  ++walkDepth_;
  for (const auto& node : list) {
    if (node->Removed) continue;
    try {
      node->Handler.Call(packet);
    } catch (...) {
      // one failing receiver must not starve the others of this packet
      rtl::ReportSwallowed("UFilterList", "a PID callback");
    }
  }
  // A callback may dispatch again, so only the outermost walk may free the retired lists; an inner
  // one would free the list its caller is still iterating.
  if (--walkDepth_ == 0 && !retired_.empty()) retired_.clear();
}

void TFilterList::Publish(uint32_t pid, std::unique_ptr<const TNodeList> list) {
  // Outside a walk the replaced list is freed on return, so callers must be done with their
  // iterators into it.
  std::unique_ptr<const TNodeList> old = std::exchange(slots_[pid], std::move(list));
  if (old && walkDepth_ > 0) retired_.push_back(std::move(old));
}

const TPidNode* TFilterList::Find(uint32_t pid, TPidHandler handler) const {
  if (pid >= PidSlots || !slots_[pid]) return nullptr;
  for (const auto& n : *slots_[pid])
    if (n->Handler == handler) return n.get();
  return nullptr;
}

}  // namespace hardware
