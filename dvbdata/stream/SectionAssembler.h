#pragma once
// The one way PSI/SI sections are gathered from transport-stream packets: per
// PID the continuity counter, the pointer field, sections packed back to back
// and the stuffing that ends them. What differs between consumers (buffer
// size, the longest section, which tables may start) are the rules; what a
// section means is the sink's business.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dvbdata/stream/TsPacket.h"

namespace dvb {

class ISectionSink {
public:
  // A section with this table id may start on the PID, or follow the one just
  // completed in the same buffer (anything else there counts as stuffing).
  virtual bool WantsTable(uint16_t pid, uint8_t tableId) = 0;
  // One whole section, cut to the rules' MaxSection; CRC and current_next
  // unchecked. Must not throw: the sink owns its failures.
  virtual void OnSection(uint16_t pid, std::span<const uint8_t> section) = 0;

protected:
  ~ISectionSink() = default;
};

struct TSectionRules {
  uint32_t Capacity = 4352;    // a full section plus the start of the next
  uint32_t MaxSection = 4096;  // a longer section_length is cut to this
  // A unit start only opens a section on a table the sink wants; otherwise
  // any section is gathered and only continuation asks the sink.
  bool StartOnWantedTable = false;
};

class TSectionAssembler {
public:
  TSectionAssembler(uint16_t pid, const TSectionRules& rules);

  // A packet whose header was read and has a payload; the sink hears of its
  // PID (the one given at construction only names the assembler to owners). True when
  // bytes of it opened or continued a section. Scrambled packets are never
  // gathered from; a gap in the continuity counter abandons the section.
  bool Push(const TTsHeader& header, const uint8_t* packet, ISectionSink& sink);
  // Abandons the section in progress.
  void Reset() {
    inProgress_ = false;
    length_ = 0;
  }

  uint16_t Pid() const { return pid_; }
  int32_t Length() const { return int32_t(length_); }
  bool InProgress() const { return inProgress_; }

private:
  // Bytes of the section at the buffer's start: MaxSection while its length is
  // not yet known, else section_length + 3, at most MaxSection.
  size_t SectionSize() const;
  void Append(uint16_t pid, const uint8_t* bytes, size_t count, ISectionSink& sink);

  TSectionRules rules_;
  std::vector<uint8_t> buffer_;
  size_t length_ = 0;
  uint16_t pid_;
  uint8_t continuity_ = 0;
  bool inProgress_ = false;
};

}  // namespace dvb
