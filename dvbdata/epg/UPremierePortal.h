#pragma once
// The Premiere portal: linkage descriptors of type 0xB0 in the tuned portal
// service's events point at the services that carry the offered programmes.
// The DVB guide parser feeds the one process-wide portal on the capture
// thread; the main window lists the current entries on the UI thread and gets
// WM_DVBNOTIFY DVBN_PORTAL_CHANGED once per tuned service when entries arrive.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/UTuner.h"
#include "platform/rtl/DateTime.h"
#include "platform/win/Messages.h"

namespace dvb {

class TLinkageDescriptor;

constexpr uint8_t PortalLinkageType = 0xB0;

// One portal entry: the linked service and the window of the carrying event.
struct TEITData {
  std::string Name;              // the descriptor's private bytes as text (UTF-8)
  rtl::TDateTime Duration = 0;   // span of the carrying event
  core::TServiceKey ServiceKey;  // the linked service
  rtl::TDateTime Start = 0;      // local start of the carrying event

  // A zero duration is always current; otherwise Start <= now <= Start + Duration.
  bool IsCurrent(rtl::TDateTime now) const;
};

class TPremierePortal {
public:
  // Called by the DVB guide parser whenever it starts on a service; a service
  // that is not one of the entries empties the list.
  void SetService(const core::TTuningRec& tuning);
  // tunerType is the tuned tuner type + 1; start is local time. False when the
  // entry is not current (nothing added); true otherwise, also for other types.
  bool AddLinkage(const TLinkageDescriptor& linkage, uint8_t tunerType, rtl::TDateTime start,
                  rtl::TDateTime duration);
  // Drops the entries that are no longer current, then counts.
  int Count();
  // A copy: the portal may drop the entry at any moment on another thread.
  std::optional<TEITData> GetEntry(int index) const;
  void Clear();

  void SetOwnerWindow(win::HWND window);
  core::TTuningRec TuningRec() const;

private:
  mutable std::mutex lock_;
  core::TTuningRec tuningRec_{};
  bool serviceChanged_ = false;
  std::vector<TEITData> entries_;  // one per linked service
  win::HWND ownerWindow_{};
};

// Made on first use, freed at program end.
TPremierePortal& GetPremierePortal();

}  // namespace dvb
