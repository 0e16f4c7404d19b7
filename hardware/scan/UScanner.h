#pragma once
// Collects the services of the transponder a tuner is tuned to: the PAT's
// services, their PMTs in batches that fit the tuner's PID filters, then names,
// providers and network ids from the SDT (or, on ATSC, the terrestrial VCT).
// Each phase registers the scanner's section filters on the tuner and waits on
// the user-interface thread, pumping messages, until its tables are complete
// or its time-out passes. A section that fails its CRC is dropped (and logged
// once per PID) and the phase waits on for the next copy.
//
// Threads: the phases run on the user-interface thread. The packet callback
// and the section handlers run on the capture thread and write the records
// without a lock; every wait ends with ClearPids, which takes the tuner's
// PID-table lock and so is the barrier after which the records are read.
#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dvbdata/pmt/PmtInfo.h"
#include "dvbdata/stream/SectionAssembler.h"

namespace hardware {

class TDVBHardware;

constexpr int32_t MaxScanServices = 128;

// Bits of TPMTInfo::ScanState.
constexpr uint8_t ScanPmtParsed = 0x01;
constexpr uint8_t ScanDescribed = 0x02;  // SDT or VCT entry taken
constexpr uint8_t ScanInBatch = 0x04;

// Time-outs of the phases, in milliseconds.
constexpr uint32_t ScanPatTimeout = 3000;
constexpr uint32_t ScanPmtTimeout = 7500;
constexpr uint32_t ScanSdtTimeout = 5000;

struct TScanTimeouts {
  uint32_t Pat = ScanPatTimeout;
  uint32_t Pmt = ScanPmtTimeout;
  uint32_t Sdt = ScanSdtTimeout;
};

class TScanner : private dvb::ISectionSink {
public:
  static constexpr size_t SectionSize = 1280;
  static constexpr uint32_t NoTSID = 0x1FFFF;  // above any 16-bit id: none seen yet

  // The tuner is not owned and may be null (every phase then fails).
  explicit TScanner(TDVBHardware* hardware, const TScanTimeouts& timeouts = {});
  ~TScanner();
  TScanner(const TScanner&) = delete;
  TScanner& operator=(const TScanner&) = delete;

  bool ScanPAT();
  // Only after ScanPAT succeeded.
  bool ScanPMT();
  bool ScanSDT();

  // The PID callback (capture thread).
  void ProcessPacket(const uint8_t* packet);

  bool TSIDChanged() const { return tsidChanged_; }
  int32_t ServiceCount() const { return serviceCount_; }
  std::span<const dvb::TPMTInfo> Services() const { return std::span(services_).first(size_t(serviceCount_)); }
  // Filters a wait may register: min(MaxPids, 128), at least the PAT's and one more.
  size_t FilterCapacity() const { return capacity_; }
  // The PIDs of the filters of the last wait, in order (tests).
  std::vector<uint16_t> FilterPids() const;

private:
  struct TSectionFilter {
    uint8_t TableId;  // expected on the PID; recorded only
    dvb::TSectionAssembler Assembly;
  };

  bool Wait(uint32_t timeout);
  void ClearFilters() { filters_.clear(); }
  void AddFilter(uint16_t pid, uint8_t tableId);
  bool FiltersFull() const { return filters_.size() >= capacity_; }
  void AddSdtFilter();
  bool IsAtsc() const;

  bool WantsTable(uint16_t pid, uint8_t tableId) override;
  void OnSection(uint16_t pid, std::span<const uint8_t> section) override;
  bool ParsePat(std::span<const uint8_t> section);
  bool ParsePmt(uint16_t pid, std::span<const uint8_t> section);
  bool ParseSdt(std::span<const uint8_t> section);
  bool ParseVct(std::span<const uint8_t> section);
  // Notes a section of the SDT or VCT; true once every section was seen.
  bool NoteSdtSection(std::span<const uint8_t> section);
  // Logs the first section of a PID that failed its CRC, once per transponder.
  void NoteDamagedSection(uint16_t pid, uint8_t tableId);

  TDVBHardware* hardware_;
  TScanTimeouts timeouts_;
  // Set by a phase, cleared by the capture thread when the phase's tables are complete.
  std::atomic<bool> waiting_{false};
  bool completed_ = false;  // a handler reported completion during the current packet
  std::bitset<256> patSections_;
  int32_t pmtReceived_ = 0;
  int32_t serviceCount_ = 0;
  int32_t batchCount_ = 0;
  int32_t extraServices_ = 0;
  std::bitset<256> sdtSections_;
  bool sdtComplete_ = false;
  bool pmtPhase_ = false;
  size_t capacity_;
  std::vector<TSectionFilter> filters_;
  uint32_t tsid_ = NoTSID;
  bool tsidChanged_ = false;
  std::bitset<8192> damagedLogged_;  // by PID
  std::array<dvb::TPMTInfo, MaxScanServices> services_{};
};

}  // namespace hardware
