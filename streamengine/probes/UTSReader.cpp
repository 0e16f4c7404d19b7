/*
 * Probes a transport stream in two passes over its packets. The first sorts each PID at a unit
 * start into PES or section data, lets the inherited collectors recognise the PES streams, and
 * gathers services, PMT entries and names from the tables. The second reads last time stamps near
 * the file's end into elements that the first pass must have created. BuildServices finally joins
 * tables and elements, and usable streams that no PMT lists are grouped by start time.
 */
#include "streamengine/probes/UTSReader.h"

#include <algorithm>
#include <cstring>

#include "streamengine/probes/UTSTables.h"

namespace streamengine {

namespace {

constexpr size_t kPacketSize = 188;
constexpr uint16_t kPidCount = 8192;
constexpr uint16_t kNullPid = 8191;
constexpr uint16_t kSdtPid = 0x11;
constexpr int64_t kGroupWindow = 180000;  // 2 s at 90 kHz

bool IsSectionType(uint8_t type) { return type == kTableIdPat || type == kTableIdPmt || type == kTableIdSdt; }

bool IsPesStart(std::span<const uint8_t> b) { return b.size() >= 3 && b[0] == 0 && b[1] == 0 && b[2] == 1; }

// The payload of a packet that is free of errors and scrambling, or nothing
// (an empty span with a null pointer) when the packet is to be skipped.
std::span<const uint8_t> CleanPayload(const uint8_t* p, uint8_t maxAdaptation) {
  // Bit 0x80 of byte 1 marks a transport error, the top two bits of byte 3 scrambling.
  if ((p[1] & 0x80) != 0 || (p[3] & 0xC0) != 0) return {};
  switch (p[3] >> 4 & 3) {
    case 1: return {p + 4, kPacketSize - 4};
    case 3:
      // A limit of 182 leaves at least 188 - 5 - 182 = 1 payload byte; a limit of 169 leaves at
      // least the 14 that PesHeaderPts needs.
      if (p[4] > maxAdaptation) return {};
      return {p + 5 + p[4], kPacketSize - 5 - p[4]};
    default: return {};
  }
}

bool NearInTime(int64_t a, int64_t b) {
  return a != kNoTime && b != kNoTime && (a > b ? a - b : b - a) <= kGroupWindow;
}

}  // namespace

TTSReader::TTSReader(const std::string& fileName, rtl::IFileSystem& files)
    : TMPEG2Reader(fileName, files, mfTransportStream) {
  if (File() == nullptr) return;
  TProbeBuffer buffer(File(), ReadBufferSize);
  if (buffer.Seek(0)) PacketPass(buffer, [this](const uint8_t* p) { FirstPassPacket(p); });
  RecogniseHeldData();
  // The start is a whole number of packets from the beginning of the file, so a file without stray
  // bytes needs no resynchronising. A file of fewer than MaxPackets packets is read from 0 again.
  const int64_t lastPassStart = std::max<int64_t>(0, (FileSize() / int64_t(kPacketSize) - MaxPackets)) * kPacketSize;
  if (!Elements().empty() && buffer.Seek(lastPassStart))
    PacketPass(buffer, [this](const uint8_t* p) { LastPassPacket(p); });
  CloseFile();
  BuildServices();
  found_ = int32_t(services_.size());
  if (found_ == 0) SetError("no service found in " + fileName);
}

bool TTSReader::GetService(int32_t index, TService& service) const {
  if (index < 0 || size_t(index) >= services_.size()) return false;
  service = services_[size_t(index)];
  return true;
}

template <class OnPacket>
void TTSReader::PacketPass(TProbeBuffer& buffer, OnPacket onPacket) {
  for (int32_t packets = 0; packets < MaxPackets;) {
    if (!buffer.Ensure(kPacketSize)) return;
    if (buffer.Held()[0] != 0x47) {
      // Resynchronise on a sync byte that has another one a packet later.
      bool synced = false;
      while (!synced && buffer.Ensure(kPacketSize + 2)) {
        const std::span<const uint8_t> held = buffer.Held();
        // Each candidate needs a byte 188 further on within the held data: with 190 bytes held
        // only offset 0 is tried. There is at least one candidate, so each turn moves on.
        const size_t candidates = held.size() - kPacketSize - 1;
        const void* hit = std::memchr(held.data(), 0x47, candidates);
        if (hit == nullptr) {
          buffer.Advance(candidates);
          continue;
        }
        const size_t at = size_t(static_cast<const uint8_t*>(hit) - held.data());
        synced = held[at + kPacketSize] == 0x47;
        // A sync byte without a partner is stepped over, or the search would find it again.
        buffer.Advance(synced ? at : at + 1);
      }
      if (!synced) return;
    }
    onPacket(buffer.Held().data());
    buffer.Advance(kPacketSize);
    ++packets;
  }
}

void TTSReader::FirstPassPacket(const uint8_t* p) {
  const std::span<const uint8_t> payload = CleanPayload(p, 182);
  if (payload.data() == nullptr) return;
  const uint16_t pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
  TPesCollector& c = Collector(pid);
  if (c.Done) return;
  const uint8_t counter = p[3] & 0x0F;
  if (counter == c.LastCounter) return;  // a duplicate packet
  // 0xFF cannot equal a 4-bit counter, so a PID's first packet is neither duplicate nor gap; after
  // 15 the expected value is 0.
  const bool discontinuity = c.LastCounter != 0xFF && counter != ((c.LastCounter + 1) & 0x0F);
  c.LastCounter = counter;
  const bool unitStart = (p[1] & 0x40) != 0;

  if (unitStart && c.StreamType == kStreamUnknown) ClassifyUnitStart(c, pid, payload);
  if (c.Done || c.StreamType == kStreamUnknown) return;
  if (IsSectionType(c.StreamType)) {
    SectionPayload(c, payload, unitStart, discontinuity);
    return;
  }
  if (discontinuity) {
    // The held bytes are judged before the new packet's payload is taken, as that does not join on
    // to them.
    PesDiscontinuity(c);
    if (c.Done) return;
  }
  if (unitStart) {
    if (!IsPesStart(payload)) {
      c.Collecting = false;  // not a PES packet: nothing here belongs to the stream
      return;
    }
    PesStart(c);
  }
  PesData(c, payload, false);
}

void TTSReader::ClassifyUnitStart(TPesCollector& c, uint16_t pid, std::span<const uint8_t> payload) {
  if (IsPesStart(payload)) {
    const uint8_t id = payload.size() > 3 ? payload[3] : 0;
    if (id == kStreamPrivate1) c.StreamType = kStreamPrivate1;
    else if (id >= 0xC0 && id <= 0xDF) c.StreamType = kStreamAudio;
    else if (id >= 0xE0 && id <= 0xEF) c.StreamType = kStreamVideo;
    else c.Done = true;
    return;
  }
  // A section behind the pointer field; undecided while its first bytes are not in this packet.
  if (payload.empty()) return;
  // A pointer field of 0 puts the table id at payload[1]; the byte behind it must be there too,
  // for the PMT test.
  const size_t at = 1 + size_t(payload[0]);
  if (at + 1 >= payload.size()) return;
  const uint8_t tableId = payload[at];
  if (pid == 0) {
    if (tableId == kTableIdPat) c.StreamType = kTableIdPat;
    else c.Done = true;
  } else if (pid == kSdtPid) {
    if (tableId == kTableIdSdt) c.StreamType = kTableIdSdt;  // other tables there leave it open
  } else if (pid != 1 && pid < kNullPid && tableId == kTableIdPmt && (payload[at + 1] & 0xFC) == 0xB0) {
    // The mask test asks for the section syntax bit and for clear top length bits, so a byte that
    // happens to equal the table id is not enough.
    c.StreamType = kTableIdPmt;
  } else {
    c.Done = true;
  }
}

void TTSReader::SectionPayload(TPesCollector& c, std::span<const uint8_t> payload, bool unitStart,
                               bool discontinuity) {
  if (!unitStart) {
    if (!c.Collecting) return;
    // A lost packet leaves a hole in the section, so what is held is dropped and collecting waits
    // for the next unit start.
    if (discontinuity) {
      c.Collecting = false;
      c.Data.clear();
      return;
    }
    AppendSectionBytes(c, payload);
    return;
  }
  const size_t pointer = payload.empty() ? 0 : payload[0];
  if (payload.empty() || 1 + pointer > payload.size()) {
    c.Collecting = false;
    c.Data.clear();
    return;
  }
  // The bytes before the pointer's target end the section in progress.
  if (c.Collecting && !discontinuity) AppendSectionBytes(c, payload.subspan(1, pointer));
  if (c.Done) return;
  c.Data.clear();
  c.Collecting = true;
  AppendSectionBytes(c, payload.subspan(1 + pointer));
}

void TTSReader::AppendSectionBytes(TPesCollector& c, std::span<const uint8_t> bytes) {
  if (!c.Collecting) return;
  const size_t keep = std::min(bytes.size(), TPesCollector::Capacity - c.Data.size());
  c.Data.insert(c.Data.end(), bytes.begin(), bytes.begin() + ptrdiff_t(keep));
  while (c.Data.size() >= 3) {
    // The 12-bit length counts the bytes behind the first three: B0 0D in bytes 1 and 2 gives 3 +
    // 13 = 16 in all.
    const size_t length = 3 + (size_t(c.Data[1] & 0x0F) << 8 | c.Data[2]);
    if (length > TPesCollector::Capacity) break;  // cannot be held: abandoned
    if (c.Data.size() < length) return;
    // The span points into c.Data, so the section is erased only after the handler has returned.
    HandleSection(c, std::span<const uint8_t>(c.Data).first(length));
    if (c.Done) break;
    // Another section of the same table may follow directly; anything else is stuffing.
    if (c.Data.size() <= length || c.Data[length] != c.StreamType) break;
    c.Data.erase(c.Data.begin(), c.Data.begin() + ptrdiff_t(length));
  }
  // Fewer than 3 bytes may be the start of a section header split between packets; they stay until
  // more arrive.
  if (c.Data.size() < 3) return;
  c.Collecting = false;
  c.Data.clear();
}

void TTSReader::HandleSection(TPesCollector& c, std::span<const uint8_t> section) {
  // Other tables on the same PID (SDT other, BAT) are not this collector's.
  if (section[0] != c.StreamType) return;
  switch (c.StreamType) {
    case kTableIdPat: {
      const auto pat = ParsePatSection(section);
      if (!pat) return;
      for (const TPatProgram& program : pat->Programs) {
        if (patServices_.size() >= MaxServices) break;
        const bool known = std::any_of(patServices_.begin(), patServices_.end(), [&](const TPatService& s) {
          return s.ServiceId == program.ServiceId && s.PMTPID == program.PMTPID;
        });
        if (known) continue;
        TPatService& s = patServices_.emplace_back();
        s.ServiceId = program.ServiceId;
        s.PMTPID = program.PMTPID;
      }
      // With LastSectionNumber 0 the first parsed section ends the work on this PID; with 1 it
      // takes two.
      if (++patSections_ > pat->LastSectionNumber) c.Done = true;
      break;
    }
    case kTableIdPmt: {
      auto pmt = ParsePmtSection(section);
      if (!pmt) return;
      for (TPatService& s : patServices_) {
        // The PID must match as well as the service id, and the first PMT that lists elements
        // stays. This case never sets Done, so a PMT that came before its PAT entry is picked up
        // when it repeats.
        if (s.ServiceId != pmt->ServiceId || s.PMTPID != c.Id || !s.PmtElements.empty()) continue;
        s.PCRPID = pmt->PCRPID;
        s.PmtElements = pmt->Elements;
      }
      break;
    }
    case kTableIdSdt: {
      const auto names = ParseSdtSection(section);
      if (!names) return;
      for (const TSdtName& entry : *names)
        if (!SdtName(entry.ServiceId)) sdtNames_.push_back(entry);
      break;
    }
    default: break;
  }
}

const std::string* TTSReader::SdtName(uint16_t serviceId) const {
  for (const TSdtName& entry : sdtNames_)
    if (entry.ServiceId == serviceId) return &entry.Name;
  return nullptr;
}

void TTSReader::LastPassPacket(const uint8_t* p) {
  if ((p[1] & 0x40) == 0) return;
  const std::span<const uint8_t> payload = CleanPayload(p, 169);
  if (payload.data() == nullptr) return;
  TElement* e = FindElement(uint16_t((p[1] & 0x1F) << 8 | p[2]));
  if (e == nullptr || e->Kind <= ekPrivateData) return;
  const int64_t pts = PesHeaderPts(payload);
  if (pts != kNoTime) e->LastPTS = pts;
}

void TTSReader::BuildServices() {
  std::vector<bool> listed(kPidCount);
  for (const TPatService& pat : patServices_) {
    TService s;
    s.ServiceId = pat.ServiceId;
    s.PMTPID = pat.PMTPID;
    s.PCRPID = pat.PCRPID;
    const std::string* name = SdtName(pat.ServiceId);
    s.Name = name != nullptr ? *name : "Service " + std::to_string(pat.ServiceId);
    for (const TElement& listedElement : pat.PmtElements) {
      // Marked before the lookup, so a PID named by a PMT never ends up in an "Unknown" service,
      // even when its element is left out here.
      listed[listedElement.PID] = true;
      const TElement* found = FindElement(listedElement.PID);
      if (found == nullptr) continue;
      TElement e = *found;
      // Where data and PMT disagree, the copy takes the PMT's kind with default format values; its
      // time stamps stay, and Elements() keeps what the data showed. If the data gave ekVideo and
      // the PMT says ekH264Video, 1920 x 1088 is assumed.
      if (e.Kind != listedElement.Kind) SetKindDefaults(e, listedElement.Kind);
      if (!IsUsableKind(e.Kind)) continue;
      e.Language = listedElement.Language;
      s.Elements.push_back(std::move(e));
    }
    if (s.Elements.empty()) continue;
    SetServiceDuration(s, FileSize());
    services_.push_back(std::move(s));
  }
  GroupUnlistedStreams(listed);
}

// Streams that no PMT lists: one "Unknown" service per group of streams that start together.
void TTSReader::GroupUnlistedStreams(const std::vector<bool>& listed) {
  std::vector<const TElement*> unlisted;
  for (const TElement& e : Elements())
    if (IsUsableKind(e.Kind) && !listed[e.PID]) unlisted.push_back(&e);
  std::vector<bool> grouped(unlisted.size());
  for (size_t first = 0; first < unlisted.size(); ++first) {
    if (grouped[first]) continue;
    TService s;
    s.PMTPID = s.PCRPID = kNullPid;
    s.Name = "Unknown";
    const TElement* last = unlisted[first];
    s.Elements.push_back(*last);
    for (size_t i = first + 1; i < unlisted.size(); ++i) {
      // Nearness is measured to the stream added last, not to the first: starts at 0, 150000 and
      // 300000 form one group, since each step is below 180000. A stream without a first time
      // stamp gets a service of its own.
      if (grouped[i] || !NearInTime(unlisted[i]->FirstPTS, last->FirstPTS)) continue;
      grouped[i] = true;
      last = unlisted[i];
      s.Elements.push_back(*last);
    }
    SetServiceDuration(s, FileSize());
    services_.push_back(std::move(s));
  }
}

}  // namespace streamengine
