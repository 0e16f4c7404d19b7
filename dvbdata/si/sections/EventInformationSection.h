#pragma once
#include "dvbdata/si/sections/BaseSection.h"
#include "platform/rtl/DateTime.h"

namespace dvb {

// One event of a DVB EIT, its descriptors in Items.
class TDvbEvent : public TBaseObject {
public:
  rtl::TDateTime Duration = 0;
  uint16_t EventId = 0;
  bool FreeCA = false;
  uint8_t RunningStatus = 0;
  rtl::TDateTime Start = 0;  // UTC
  int32_t Size = 0;          // bytes of the entry

  // Descriptors are made in arena when one is given.
  void Parse(rtl::ByteReader& reader, TDescriptorArena* arena = nullptr);
};

// DVB event information (table ids 0x4E..0x6F). Its CRC is not verified; the
// events are parsed on first use.
class TEventInformationSection : public TBaseSection {
public:
  bool Actual = false;
  uint8_t LastTableId = 0;
  uint16_t OriginalNetworkId = 0;
  uint8_t SegmentLastSectionNumber = 0;
  uint16_t TransportStreamId = 0;

  void Parse(const uint8_t* data, size_t size) override;
  TBaseDescriptor* GetItem(int) const override { return nullptr; }
  int Count() const override { return 0; }
  int EventCount();
  TDvbEvent* GetEvent(int index);  // null out of range

private:
  void ParseEvents();
  // One block for all events and one arena for their descriptors: a section
  // is parsed once and then only read. The arena goes after the events.
  TDescriptorArena arena_;
  std::unique_ptr<TDvbEvent[]> events_;
  size_t eventCount_ = 0;
};

}  // namespace dvb
