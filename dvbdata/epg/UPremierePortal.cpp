/*
 * Keeps the list of services that the tuned portal service links to. SetService empties or keeps
 * the list and arms a notification, AddLinkage fills it and posts that notification, and Count and
 * GetEntry read it. lock_ guards all the state, as feeding and reading happen on different
 * threads.
 */
#include "dvbdata/epg/UPremierePortal.h"

#include <algorithm>

#include "core/UDvbMessages.h"
#include "dvbdata/si/descriptors/LinkageDescriptor.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"

namespace dvb {

bool TEITData::IsCurrent(rtl::TDateTime now) const {
  return Duration == 0 || (Start <= now && now <= Start + Duration);
}

void TPremierePortal::SetService(const core::TTuningRec& tuning) {
  std::lock_guard lk(lock_);
  tuningRec_ = tuning;
  // Arms one message: the next entry AddLinkage accepts posts it and disarms the flag.
  serviceChanged_ = true;
  const core::TServiceKey key = core::MakeServiceKey(tuning);
  // Tuning to one of the linked services keeps the list, so the user can move between them.
  const bool linked = std::any_of(entries_.begin(), entries_.end(), [&](const TEITData& e) {
    return core::CompareServiceKeys(e.ServiceKey, key) == 0;
  });
  if (!linked) entries_.clear();
}

bool TPremierePortal::AddLinkage(const TLinkageDescriptor& linkage, uint8_t tunerType, rtl::TDateTime start,
                                 rtl::TDateTime duration) {
  if (linkage.LinkageType != PortalLinkageType) return true;
  TEITData data;
  data.ServiceKey = {linkage.ServiceId, linkage.TransportStreamId, linkage.OriginalNetworkId, tunerType};
  data.Start = start;
  data.Duration = duration;
  if (!data.IsCurrent(rtl::Clock().Now())) return false;
  if (!linkage.PrivateData.empty()) {
    const auto& bytes = linkage.PrivateData;
    // The name ends at the first zero byte; without one, find returns the end and all bytes are
    // used.
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    data.Name = rtl::CodePageToUtf8(std::string(bytes.begin(), end), 1252);
  }
  std::lock_guard lk(lock_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const TEITData& e) { return e.ServiceKey == data.ServiceKey; });
  // A repeated linkage renews its entry in place, so the list does not grow and the other indexes
  // stay put.
  if (it != entries_.end())
    *it = std::move(data);
  else
    entries_.push_back(std::move(data));
  if (serviceChanged_) {
    // Disarmed even when no window is set, so a window registered later hears nothing until the
    // next SetService.
    serviceChanged_ = false;
    if (ownerWindow_) win::PostMessage(ownerWindow_, core::WM_DVBNOTIFY, core::DVBN_PORTAL_CHANGED, 0);
  }
  return true;
}

// Removing expired entries shifts the indexes, so GetEntry should be asked only with indexes from
// after this call.
int TPremierePortal::Count() {
  const rtl::TDateTime now = rtl::Clock().Now();
  std::lock_guard lk(lock_);
  std::erase_if(entries_, [&](const TEITData& e) { return !e.IsCurrent(now); });
  return int(entries_.size());
}

std::optional<TEITData> TPremierePortal::GetEntry(int index) const {
  std::lock_guard lk(lock_);
  // The list may have shrunk since the caller counted, so an index out of range is an ordinary
  // case and gives nullopt.
  if (index < 0 || index >= int(entries_.size())) return std::nullopt;
  return entries_[size_t(index)];
}

void TPremierePortal::Clear() {
  std::lock_guard lk(lock_);
  entries_.clear();
}

void TPremierePortal::SetOwnerWindow(win::HWND window) {
  std::lock_guard lk(lock_);
  ownerWindow_ = window;
}

core::TTuningRec TPremierePortal::TuningRec() const {
  std::lock_guard lk(lock_);
  return tuningRec_;
}

TPremierePortal& GetPremierePortal() {
  static TPremierePortal portal;
  return portal;
}

}  // namespace dvb
