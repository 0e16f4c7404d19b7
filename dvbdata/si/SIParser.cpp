/*
 * Routes TS packets to one assembler per PID and completed sections to one table entry per (PID,
 * table id) pair, then to the callback. AddFilter sets up both; ProcessPacket finds the assembler,
 * which calls back into OnSection, and HandleSection builds the object and hands it on. Exceptions
 * from building or from the callback are caught on the way, so packet processing continues.
 */
#include "dvbdata/si/SIParser.h"

#include "dvbdata/si/sections/SectionFactory.h"
#include "platform/rtl/Swallowed.h"

namespace dvb {
namespace {

// PID 0x12 with table 0x4E gives 0x0012004E, so entries sort by PID, then by table id.
uint32_t TableKey(uint16_t pid, uint8_t tableId) { return uint32_t(pid) << 16 | tableId; }

}  // namespace

TSectionAssembler* TSIDataList::FindPid(uint16_t pid) const {
  int index;
  return Find(pid, index) ? Items(index) : nullptr;
}

void TSIDataList::ResetAll() {
  for (TSectionAssembler* d : *this) d->Reset();
}

TSITable* TSITableList::FindKey(uint32_t key) const {
  int index;
  return Find(key, index) ? Items(index) : nullptr;
}

void TSITableList::FreeSections() {
  for (TSITable* t : *this) t->Section.reset();
}

std::unique_ptr<TBaseSection> TSITableList::CreateSection(uint16_t pid, const uint8_t* data, size_t size,
                                                          std::vector<uint8_t> buffer) {
  try {
    return dvb::CreateSection(pid, data, size, std::move(buffer));
  } catch (...) {
    rtl::ReportSwallowed("SIParser", "building a section");
    return nullptr;
  }
}

// The entry owns the section it passes to the callback and drops it when the next one for the pair
// arrives, so a raw pointer to it must not be kept.
void TSITableList::HandleSection(uint16_t pid, const uint8_t* data, size_t size) {
  TSITable* entry = FindKey(TableKey(pid, data[0]));
  if (entry == nullptr) return;
  // The previous section's copy is reused: a new buffer of this size per
  // section costs more than the decoding.
  std::vector<uint8_t> buffer = entry->Section ? std::move(entry->Section->Data) : std::vector<uint8_t>();
  // The old section has lost its bytes to the buffer, so it goes before the new one is built; a
  // failed build leaves the entry empty.
  entry->Section.reset();
  entry->Section = CreateSection(pid, data, size, std::move(buffer));
  if (!entry->Section || !OnSection) return;
  try {
    OnSection(*entry);
  } catch (...) {
    // A failing consumer must not stop the capture thread.
    rtl::ReportSwallowed("SIParser", "handing on a section");
  }
}

TSIParser::TSIParser(TSectionCallback onSection) {
  TableList.OnSection = std::move(onSection);
  Reset();
}

void TSIParser::AddFilter(uint16_t pid, uint8_t tableId) {
  int index;
  // A failed Find leaves in index the place where Insert keeps the list sorted; tables on one PID
  // share its assembler.
  if (!DataList.Find(pid, index)) {
    DataList.Insert(index, std::make_unique<TSectionAssembler>(pid, Rules));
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
  if (p[0] != TsSyncByte) {
    ++SyncErrors;
    return false;
  }
  const TTsHeader h = TTsHeader::Read(p);
  // A packet the demodulator marked as damaged is not assembled from; the next
  // packet then breaks the continuity and abandons the section.
  if (h.Damaged || !h.HasPayload) return false;
  TSectionAssembler* d = DataList.FindPid(h.Pid);
  return d != nullptr && d->Push(h, p, *this);
}

bool TSIParser::WantsTable(uint16_t pid, uint8_t tableId) {
  return TableList.FindKey(TableKey(pid, tableId)) != nullptr;
}

void TSIParser::OnSection(uint16_t pid, std::span<const uint8_t> s) {
  // Short-form sections have no current bit and pass without that test; long-form ones pass only
  // when marked current, not when announcing a coming version.
  const bool longForm = (s[1] & 0x80) != 0;
  const bool current = s.size() > 5 && (s[5] & 1) != 0;
  if (!longForm || current) TableList.HandleSection(pid, s.data(), s.size());
}

}  // namespace dvb
