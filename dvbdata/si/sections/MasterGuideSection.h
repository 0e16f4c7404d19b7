#pragma once
#include "dvbdata/si/sections/BaseSection.h"

namespace dvb {

// One table entry of an ATSC MGT, its descriptors in Items.
class TATSCTable : public TBaseObject {
public:
  uint16_t Pid = 0;
  uint32_t NumberBytes = 0;
  int32_t Size = 0;
  uint16_t TableType = 0;
  uint8_t Version = 0;
};

// ATSC master guide (table id 0xC7): which PIDs carry which tables.
class TMasterGuideSection : public TBaseSection {
public:
  uint8_t ProtocolVersion = 0;

  void Parse(const uint8_t* data, size_t size) override;
  int TableCount() const { return int(tables_.size()); }
  TATSCTable* GetTable(int index) const;  // null out of range

private:
  std::vector<std::unique_ptr<TATSCTable>> tables_;
};

}  // namespace dvb
