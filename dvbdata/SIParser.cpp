/*
 * Rebuilds SI sections from 188-byte transport packets and hands each finished one to the table
 * registered for its PID and table id. AddFilter has to run first: it creates one assembly buffer
 * per PID in DataList and one entry per PID and table id in TableList, and packets on other PIDs
 * are dropped. ProcessPacket finds the payload and checks continuity, AppendData cuts complete
 * sections out of the buffer, and HandleSection stores the parsed object and calls OnSection on
 * the feeding thread.
 */
#include "dvbdata/SIParser.h"

#include <algorithm>
#include <cstring>

#include "dvbdata/sections/SectionFactory.h"

namespace dvb {
namespace {

constexpr size_t PacketSize = 188;
constexpr int32_t MaxSectionSize = 4096;

// The PID fills the upper half, so tables of one PID sort together: PID 0x12 with table 0x4E gives
// 0x0012004E.
uint32_t TableKey(uint16_t pid, uint8_t tableId) { return uint32_t(pid) << 16 | tableId; }

// Bytes of the section at the buffer's start; 4096 while its length is not yet known.
int32_t SectionSize(const TSIData& d) {
  if (d.Length < 3) return MaxSectionSize;
  // The 12-bit length counts what follows the 3 header bytes: 0xB0 0x0D means 13 + 3 = 16 bytes.
  // The largest value, 4095 + 3, is cut to 4096.
  return std::min<int32_t>(((d.Buffer[1] & 0x0F) << 8 | d.Buffer[2]) + 3, MaxSectionSize);
}

}  // namespace

TSIData* TSIDataList::FindPid(uint16_t pid) const {
  int index;
  return Find(pid, index) ? Items(index) : nullptr;
}

void TSIDataList::ResetAll() {
  for (TSIData* d : *this) {
    d->InProgress = false;
    d->Length = 0;
  }
}

TSITable* TSITableList::FindKey(uint32_t key) const {
  int index;
  return Find(key, index) ? Items(index) : nullptr;
}

void TSITableList::FreeSections() {
  for (TSITable* t : *this) t->Section.reset();
}

std::unique_ptr<TBaseSection> TSITableList::CreateSection(uint16_t pid, const uint8_t* data, size_t size) {
  try {
    // The qualifier is needed: without it the member's own name would be found first and the call
    // would recurse.
    return dvb::CreateSection(pid, data, size);
  } catch (...) {
    return nullptr;
  }
}

void TSITableList::HandleSection(uint16_t pid, const uint8_t* data, size_t size) {
  TSITable* entry = FindKey(TableKey(pid, data[0]));
  if (entry == nullptr) return;
  // The old section goes first, so a failed build leaves the entry empty rather than holding
  // outdated data.
  entry->Section.reset();
  entry->Section = CreateSection(pid, data, size);
  if (!entry->Section || !OnSection) return;
  try {
    OnSection(*entry);
  } catch (...) {
    // A failing consumer must not stop the capture thread.
  }
}

TSIParser::TSIParser(TSectionCallback onSection) {
  TableList.OnSection = std::move(onSection);
  Reset();
}

void TSIParser::AddFilter(uint16_t pid, uint8_t tableId) {
  int index;
  // On a miss, Find leaves the insert position in index, which keeps the list sorted. Adding the
  // same filter twice changes nothing.
  if (!DataList.Find(pid, index)) {
    auto data = std::make_unique<TSIData>();
    data->Pid = pid;
    DataList.Insert(index, std::move(data));
  }
  const uint32_t key = TableKey(pid, tableId);
  if (!TableList.Find(key, index)) {
    auto table = std::make_unique<TSITable>();
    table->Key = key;
    table->Pid = pid;
    table->TableId = tableId;
    TableList.Insert(index, std::move(table));
  }
}

void TSIParser::RemoveFilter(uint16_t pid, uint8_t tableId) {
  int index;
  // The PID's assembly buffer stays, since other table ids may still be registered on it.
  if (TableList.Find(TableKey(pid, tableId), index)) TableList.Delete(index);
}

void TSIParser::Reset() {
  DataList.ResetAll();
  TableList.FreeSections();
  SyncErrors = 0;
}

void TSIParser::Clear() {
  Reset();
  DataList.Clear();
  TableList.Clear();
}

bool TSIParser::ProcessPacket(const uint8_t* p) {
  if (p[0] != 0x47) {
    ++SyncErrors;
    return false;
  }
  // A packet the demodulator marked as damaged is not assembled from; the next
  // packet then breaks the continuity and abandons the section.
  if (p[1] & 0x80) return false;
  size_t offset;
  // 1 is payload only; 3 puts an adaptation field first, whose length byte is p[4]. A length of 7
  // starts the payload at byte 12.
  switch ((p[3] >> 4) & 3) {
    case 1: offset = 4; break;
    case 3: offset = 5 + size_t(p[4]); break;
    default: return false;
  }
  const uint16_t pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
  TSIData* d = DataList.FindPid(pid);
  if (d == nullptr) return false;
  if (offset >= PacketSize) {
    d->InProgress = false;
    return false;
  }
  const uint8_t counter = p[3] & 0x0F;

  if (p[1] & 0x40) {
    // The pointer field counts the bytes that still belong to the previous section, ahead of the
    // new one.
    const size_t pointer = p[offset++];
    if (pointer > 0) {
      // The tail is used only if no packet was lost in between; the mask handles the wrap, so
      // counter 0 must follow 15.
      if (d->InProgress && d->Continuity == ((counter - 1) & 0x0F))
        AppendData(*d, p + offset, std::min(pointer, PacketSize - offset));  // never past the packet
      offset += pointer;
      if (offset >= PacketSize) {
        d->InProgress = false;
        return false;
      }
    }
    d->Continuity = counter;
    d->Length = 0;
    // Must be set before AppendData, whose loop cuts out sections only while InProgress holds.
    d->InProgress = true;
    AppendData(*d, p + offset, PacketSize - offset);
    return true;
  }

  if (!d->InProgress || counter == d->Continuity) return false;  // idle, or a repeated packet
  d->Continuity = (d->Continuity + 1) & 0x0F;
  if (d->Continuity != counter) {
    // After a gap the rest is useless, so the PID idles until a packet with the unit start bit
    // arrives.
    d->InProgress = false;
    return false;
  }
  AppendData(*d, p + offset, PacketSize - offset);
  return true;
}

void TSIParser::AppendData(TSIData& d, const uint8_t* bytes, size_t count) {
  const size_t take = std::min(count, size_t(TSIData::BufferSize - d.Length));
  std::memcpy(d.Buffer.data() + d.Length, bytes, take);
  d.Length += int32_t(take);

  int32_t size;
  // With fewer than 3 bytes SectionSize reports the maximum, so the loop waits for the header
  // instead of reading a stale length.
  while (d.InProgress && (size = SectionSize(d)) <= d.Length) {
    const bool longForm = (d.Buffer[1] & 0x80) != 0;
    // The size test makes sure byte 5 belongs to this section. Bit 0 tells a table in force from
    // one announced for later; the latter is skipped.
    const bool current = size > 5 && (d.Buffer[5] & 1) != 0;
    if (!longForm || current) TableList.HandleSection(d.Pid, d.Buffer.data(), size_t(size));
    d.InProgress = false;
    // Another registered section right behind this one (stuffing 0xFF ends the run).
    if (d.Length > size && TableList.FindKey(TableKey(d.Pid, d.Buffer[size])) != nullptr) {
      // Source and target can overlap, hence memmove. With 184 bytes held and a 60-byte section
      // done, 124 move to the front and the loop tests them as the next section.
      std::memmove(d.Buffer.data(), d.Buffer.data() + size, size_t(d.Length - size));
      d.Length -= size;
      d.InProgress = true;
    }
  }
}

}  // namespace dvb
