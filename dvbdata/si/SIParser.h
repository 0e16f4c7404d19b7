#pragma once
// Sections for the guide parsers: long-form sections of registered
// (PID, table id) pairs are gathered from 188-byte TS packets, built into
// section objects by table id and handed to a callback. No lock inside: the
// owner calls ProcessPacket on the capture thread and Reset under its own lock.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/USortedList.h"
#include "dvbdata/stream/SectionAssembler.h"
#include "dvbdata/si/sections/BaseSection.h"

namespace dvb {

// One registered (PID, table id) pair and the last section built for it.
struct TSITable {
  uint32_t Key = 0;  // PID << 16 | table id
  uint16_t Pid = 0;
  uint16_t TableId = 0;
  std::unique_ptr<TBaseSection> Section;  // null until one arrived
};

using TSectionCallback = std::function<void(TSITable&)>;

// The assembly state of each registered PID.
class TSIDataList : public core::TSortedObjectList<TSectionAssembler, uint16_t> {
public:
  int32_t Compare(const uint16_t& pid, const TSectionAssembler& item) const override {
    return int32_t(pid) - item.Pid();
  }
  TSectionAssembler* FindPid(uint16_t pid) const;
  void ResetAll();
};

class TSITableList : public core::TSortedObjectList<TSITable, uint32_t> {
public:
  int32_t Compare(const uint32_t& key, const TSITable& item) const override {
    return item.Key < key ? 1 : item.Key > key ? -1 : 0;
  }
  TSITable* FindKey(uint32_t key) const;
  void FreeSections();
  // The section object for the table id in data[0]; null when there is no
  // class, construction failed or CrcOk is false.
  std::unique_ptr<TBaseSection> CreateSection(uint16_t pid, const uint8_t* data, size_t size,
                                              std::vector<uint8_t> buffer = {});
  // Replaces the registered pair's section and calls OnSection with it.
  void HandleSection(uint16_t pid, const uint8_t* data, size_t size);

  TSectionCallback OnSection;
};

class TSIParser : private ISectionSink {
public:
  // Sections up to 4096 bytes, any table gathered; only registered ones are built.
  static constexpr TSectionRules Rules{.Capacity = 4352, .MaxSection = 4096, .StartOnWantedTable = false};

  explicit TSIParser(TSectionCallback onSection);
  ~TSIParser() { Clear(); }
  TSIParser(const TSIParser&) = delete;
  TSIParser& operator=(const TSIParser&) = delete;

  void AddFilter(uint16_t pid, uint8_t tableId);
  // The PID's assembly state stays.
  void RemoveFilter(uint16_t pid, uint8_t tableId);
  // True when payload bytes of the packet were taken into a section buffer.
  bool ProcessPacket(const uint8_t* packet);
  // Abandons every section in progress and frees every section; registrations stay.
  void Reset();
  void Clear();

  int32_t SyncErrors = 0;
  TSIDataList DataList;
  TSITableList TableList;

private:
  bool WantsTable(uint16_t pid, uint8_t tableId) override;
  void OnSection(uint16_t pid, std::span<const uint8_t> section) override;
};

}  // namespace dvb
