/*
 * Scripts a CAM as a small state machine under one mutex. Screens wait in queued_ until the host
 * enters the menu or answers, which moves the front one to shown_, where the driver side peeks at
 * or takes it. Host calls are added to record_, which nothing here clears.
 */
#include "sim/tuner/SimCiSlot.h"

#include <utility>

namespace sim {

void SimCiSlot::SetPresent(bool present) {
  std::lock_guard g(m_);
  present_ = present;
  // Queued screens survive removal and appear once a CAM is back and its menu is entered.
  if (!present) shown_.reset(), menuOpen_ = false;
}

void SimCiSlot::SetCamName(std::string name) {
  std::lock_guard g(m_);
  camName_ = std::move(name);
}

void SimCiSlot::QueueMmi(SimMmi mmi) {
  std::lock_guard g(m_);
  if (menuOpen_ && !shown_) shown_ = std::move(mmi);
  else queued_.push_back(std::move(mmi));
}

void SimCiSlot::FailStatusReads(int n) {
  std::lock_guard g(m_);
  failStatus_ = n;
}

SimCiSlot::Record SimCiSlot::Recorded() {
  std::lock_guard g(m_);
  return record_;
}

void SimCiSlot::SetStateWord(int32_t state) {
  std::lock_guard g(m_);
  stateWord_ = state;
}

int32_t SimCiSlot::StateWord(int32_t whenPresent) {
  std::lock_guard g(m_);
  // An override wins even with no CAM present; a negative value means none is set.
  if (stateWord_ >= 0) return stateWord_;
  return present_ ? whenPresent : 0;
}

bool SimCiSlot::Present() {
  std::lock_guard g(m_);
  return present_;
}

std::string SimCiSlot::CamName() {
  std::lock_guard g(m_);
  return present_ ? camName_ : std::string();
}

void SimCiSlot::Reset() {
  std::lock_guard g(m_);
  ++record_.resets;
  shown_.reset();
  menuOpen_ = false;
}

bool SimCiSlot::ReadStatus() {
  std::lock_guard g(m_);
  ++record_.statusReads;
  // The read is counted even when it fails: after FailStatusReads(2), two reads return false and
  // the third true.
  if (failStatus_ <= 0) return true;
  --failStatus_;
  return false;
}

void SimCiSlot::EnterMenu() {
  std::lock_guard g(m_);
  ++record_.menuEntries;
  if (!present_) return;
  menuOpen_ = true;
  // A screen not yet fetched stays; the queue moves only when nothing is shown.
  if (!shown_ && !queued_.empty()) {
    shown_ = std::move(queued_.front());
    queued_.pop_front();
  }
}

void SimCiSlot::CloseMenu() {
  std::lock_guard g(m_);
  ++record_.menuCloses;
  menuOpen_ = false;
  shown_.reset();
}

std::optional<SimMmi> SimCiSlot::PendingMmi() {
  std::lock_guard g(m_);
  return shown_;
}

std::optional<SimMmi> SimCiSlot::TakeMmi() {
  std::lock_guard g(m_);
  // The exchange empties shown_; a plain move would leave it engaged, holding a moved-from screen.
  return std::exchange(shown_, std::nullopt);
}

void SimCiSlot::Answer(SimMmiAnswer answer) {
  std::lock_guard g(m_);
  record_.answers.push_back(std::move(answer));
  // The CAM answers with its next screen, if the script has one.
  if (menuOpen_ && !queued_.empty()) {
    shown_ = std::move(queued_.front());
    queued_.pop_front();
  }
}

void SimCiSlot::ReceiveCaPmt(std::vector<uint8_t> caPmt) {
  std::lock_guard g(m_);
  record_.caPmts.push_back(std::move(caPmt));
}

void SimCiSlot::DecryptProgram(int32_t programNumber) {
  std::lock_guard g(m_);
  record_.programs.push_back(programNumber);
}

}  // namespace sim
