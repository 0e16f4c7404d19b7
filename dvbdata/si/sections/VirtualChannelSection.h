#pragma once
#include <string>

#include "dvbdata/si/sections/BaseSection.h"

namespace dvb {

// One virtual channel of an ATSC VCT, its descriptors in Items.
class TVirtualChannel : public TBaseObject {
public:
  std::string ShortName;  // the 7 UTF-16 code units as bytes, high bytes dropped
  uint16_t MajorChannel = 0;
  uint16_t MinorChannel = 0;
  uint8_t ModulationMode = 0;
  uint32_t CarrierFrequency = 0;
  uint16_t ChannelTsid = 0;
  uint16_t ProgramNumber = 0;
  uint8_t EtmLocation = 0;
  bool AccessControlled = false;
  bool Hidden = false;
  uint8_t ServiceType = 0;
  uint16_t SourceId = 0;
};

// ATSC terrestrial (0xC8) and cable (0xC9) virtual channel table: the
// channels of a transport stream, which tie a guide's source id to a program.
class TVirtualChannelSection : public TBaseSection {
public:
  uint8_t ProtocolVersion = 0;

  void Parse(const uint8_t* data, size_t size) override;
  int ChannelCount() const { return int(channels_.size()); }
  TVirtualChannel* GetChannel(int index) const;  // null out of range

private:
  std::vector<std::unique_ptr<TVirtualChannel>> channels_;
};

}  // namespace dvb
