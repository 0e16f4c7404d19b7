#pragma once
#include "dvbdata/text/MultipleString.h"
#include "dvbdata/si/sections/BaseSection.h"
#include "platform/rtl/DateTime.h"

namespace dvb {

// One event of an ATSC EIT, its descriptors in Items.
class TATSCEvent : public TBaseObject {
public:
  rtl::TDateTime Duration = 0;
  uint8_t EtmLocation = 0;
  uint16_t EventId = 0;
  rtl::TDateTime Start = 0;  // from GPS seconds
  TMultipleString Title;
  int32_t Size = 0;

  void Clear();
  void Parse(rtl::ByteReader& reader);
};

// ATSC event information (table id 0xCB).
class TATSCEventInformationSection : public TBaseSection {
public:
  uint8_t ProtocolVersion = 0;

  void Parse(const uint8_t* data, size_t size) override;
  TBaseDescriptor* GetItem(int) const override { return nullptr; }
  int Count() const override { return 0; }
  int EventCount() const { return int(events_.size()); }
  TATSCEvent* GetEvent(int index) const;  // null out of range

private:
  std::vector<std::unique_ptr<TATSCEvent>> events_;
};

}  // namespace dvb
