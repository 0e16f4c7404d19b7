/*
 * Keeps the channel list in memory and moves it to and from its binary file. A channel holds its
 * audio variants in a list whose first entry is the channel itself; the file stores them as flat
 * records, a variant directly behind its channel, and loading joins them again by a flag bit.
 * Loading checks the whole file first, falls back to the .bak copy, and takes from a .names
 * companion the names that the code page cannot hold. Saving writes a .tmp file, then the .bak,
 * then the companion, and replaces the list file last. The list owns the channels, while a
 * separate index of raw pointers finds them by service key, so the index must be cleared before or
 * together with them.
 */
#include "core/uChannelDef.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "core/UChannelNames.h"
#include "core/ULog.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Singleton.h"

namespace core {

namespace {

constexpr int kCodePage = 1252;
// Written into new files. Reading accepts kMinFileVersion and anything above it; there is no upper
// limit.
constexpr uint16_t kFileVersion = 264;
constexpr uint16_t kMinFileVersion = 263;
const uint8_t kFileMagic[5] = {0x04, 'B', '2', 'C', '2'};

void Debug(std::string_view source, std::string_view step) { GetLog().LogText(-1, source, step); }

std::string ReadShortString(rtl::ByteReader& r) {
  const size_t len = std::min<size_t>(r.u8(), ChannelNameLength);  // a longer length byte is clamped
  // The whole field is consumed whatever the length byte says, so the next field starts at its
  // fixed offset.
  auto bytes = r.bytes(ChannelNameLength);
  if (bytes.size() < len) return {};
  return rtl::CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), len), kCodePage);
}

// The cut comes after the conversion because the limit counts bytes in the file's code page, which
// uses one byte per character. A name of 3 bytes is followed by 22 zero bytes, so each field takes
// 26 bytes with its length byte.
void WriteShortString(rtl::ByteWriter& w, const std::string& utf8) {
  std::string bytes = rtl::Utf8ToCodePage(utf8, kCodePage);
  if (bytes.size() > ChannelNameLength) bytes.resize(ChannelNameLength);
  std::replace(bytes.begin(), bytes.end(), '\0', ' ');  // a zero byte inside a name reads as damage
  w.u8(uint8_t(bytes.size()));
  w.bytes(bytes);
  w.fill(ChannelNameLength - bytes.size());
}

// Load step 3: DiSEqC modes above 9 are unknown; only modes 7 and 8 keep a value.
void NormalizeDiseqc(TTuningRec& t) {
  // An unknown mode such as 12 becomes 3 here and so loses its value in the next test as well.
  // Mode 9 passes both tests with its value, which LoadRecords needs when it turns 9 into 8.
  if (t.DiseqC > 9) t.DiseqC = 3;
  if (t.DiseqC < 7) t.DiSEqCValue = 0;
}

// Load step 6: a missing position gets the tuner type's placeholder.
void DefaultOrbitalPos(TTuningRec& t) {
  // Indexed by tuner type. Type 1 has 0 here, so its missing position stays 0, and types from 5 up
  // are left alone.
  static constexpr uint16_t defaults[] = {4000, 0, 5000, 6000, 7000};
  if (t.OrbitalPos == 0 && t.TunerType < std::size(defaults)) t.OrbitalPos = defaults[t.TunerType];
}

// Load step 7: a subchannel record joins the channel before it when both are
// one service; otherwise it starts a channel of its own.
void Attach(std::vector<std::unique_ptr<TBaseChannel>>& loaded, const TChannelFileRec& rec, TBaseChannel*& previous) {
  // A flagged record without a matching channel before it is not lost: it becomes a channel, and
  // adding it as its own first entry clears the flag.
  if ((rec.Tuning.Encrypted & EncSubchannel) && previous && SameService(previous->Tuning, rec.Tuning)) {
    previous->AddSubchannel(TBaseChannel::CreateFromRecord(rec, previous));
    return;
  }
  loaded.push_back(TBaseChannel::CreateFromRecord(rec, nullptr));
  // Moves on only for a new channel, so several variants in a row join the same one. The pointer
  // stays good while the vector grows, because the channels live on the heap.
  previous = loaded.back().get();
}

// A variant takes its channel's record but keeps its own audio PID, audio type and flags.
void AdoptTuning(TTuningRec& own, const TTuningRec& channel) {
  // Saved before the assignment overwrites them. For a channel's own entry both arguments are the
  // same record, and then nothing changes.
  const uint16_t apid = own.APID;
  const uint8_t ac3 = own.AC3, flags = own.Encrypted;
  own = channel;
  own.APID = apid;
  own.AC3 = ac3;
  own.Encrypted = flags;
}

// The number part of a channel id; ids are unsigned, but a signed text from an
// older writer is taken modulo 2^32.
uint32_t ParseIdNumber(std::string_view text, bool& isNumber) {
  int64_t v = 0;
  // Example: "-1610612736" becomes 2684354560, which is 0xA0000000. Text that is no number, or out
  // of range, gives 0 with isNumber false.
  isNumber = rtl::TryStrToInt64(text, v) && v >= INT32_MIN && v <= int64_t(UINT32_MAX);
  return isNumber ? uint32_t(v) : 0;
}

}  // namespace

// Field order is the file format: tuning in the first 52 bytes, names at 52, 78 and 104, the flag
// byte at 130 and one filler byte.
TChannelFileRec ReadChannelFileRec(rtl::ByteReader& r) {
  TChannelFileRec rec;
  rec.Tuning = ReadTuningRec(r);
  rec.Root = ReadShortString(r);
  rec.Name = ReadShortString(r);
  rec.Category = ReadShortString(r);
  rec.Flags = r.u8();
  r.skip(1);
  return rec;
}

// Must mirror ReadChannelFileRec. CheckRecord refuses a record whose last byte is not 0 or whose
// Flags differ from the byte at offset 3, so the caller has to set Flags to match the tuning.
void WriteChannelFileRec(rtl::ByteWriter& w, const TChannelFileRec& rec) {
  WriteTuningRec(w, rec.Tuning);
  WriteShortString(w, rec.Root);
  WriteShortString(w, rec.Name);
  WriteShortString(w, rec.Category);
  w.u8(rec.Flags);
  w.u8(0);
}

// Counts UTF-8 characters, not bytes, and cuts just before the lead byte of character n + 1, so no
// character is split. With n = 2, "aéb" is cut at byte 3 and gives "aé", although é takes two
// bytes.
std::string CutChars(std::string_view text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((uint8_t(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars++ == n) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// --- TBaseChannel

TBaseChannel::TBaseChannel() = default;

TBaseChannel::~TBaseChannel() { FreeSubchannels(); }

void TBaseChannel::FreeSubchannels() {
  // Swapped out first, so the list is already empty while the variants are being destroyed. The
  // channel's own entry is skipped below, since deleting it would destroy this object a second
  // time.
  std::vector<TBaseChannel*> subs;
  subs.swap(subs_);
  for (TBaseChannel* c : subs)
    if (c != this) delete c;
}

std::unique_ptr<TBaseChannel> TBaseChannel::CreateCopy(const TBaseChannel& source) {
  auto c = std::make_unique<TBaseChannel>();
  c->Assign(source);
  return c;
}

std::unique_ptr<TBaseChannel> TBaseChannel::CreateFromRecord(const TChannelFileRec& record, TBaseChannel* parent) {
  auto c = std::make_unique<TBaseChannel>();
  // Has to be set before LoadFromRecord, which makes the channel its own first entry only when
  // there is no parent.
  c->Parent = parent;
  c->LoadFromRecord(record);
  return c;
}

// Leaves Parent alone, since LoadFromRecord tests it right afterwards. The own entry goes too;
// LoadFromRecord and Assign put it back.
void TBaseChannel::Clear() {
  ListIndex = -1;
  Tuning = TTuningRec{};
  Category = Root = Name = "unknown";
  FreeSubchannels();
}

void TBaseChannel::LoadFromRecord(const TChannelFileRec& record) {
  Clear();
  Tuning = record.Tuning;
  if (Tuning.Group > 7) Tuning.Group = 0;
  Root = CutChars(record.Root, ChannelNameLength);
  Name = CutChars(record.Name, ChannelNameLength);
  Category = CutChars(record.Category, ChannelNameLength);
  // Gives a channel its entry 0. A variant gets no entries of its own.
  if (!Parent) AddSubchannel(this);
}

// Flags keeps its default here; BuildStream fills it in before writing.
TChannelFileRec TBaseChannel::SaveToRecord() const {
  TChannelFileRec rec;
  rec.Tuning = Tuning;
  rec.Root = Root;
  rec.Name = Name;
  rec.Category = Category;
  return rec;
}

// Takes the plain values only. Parent and the variants stay as they are, so Assign can use it for
// the channel and for each variant.
void TBaseChannel::CopyRecordFrom(const TBaseChannel& source) {
  ListIndex = source.ListIndex;
  Tuning = source.Tuning;
  Root = source.Root;
  Category = source.Category;
  Name = source.Name;
}

void TBaseChannel::Assign(const TBaseChannel& source) {
  // Clear would otherwise wipe the source before it is read.
  if (&source == this) return;
  Clear();
  CopyRecordFrom(source);
  Parent = source.Parent;
  // The list is empty after Clear, so the channel becomes entry 0, ahead of the copied variants.
  AddSubchannel(this);
  // The source's own element is the channel itself; copying it as a variant
  // would recurse without end.
  for (TBaseChannel* sub : source.subs_) {
    if (sub == &source) continue;
    auto copy = std::make_unique<TBaseChannel>();
    copy->CopyRecordFrom(*sub);
    AddSubchannel(std::move(copy));
  }
}

// Takes ownership of the pointer. Entries are told apart by APID: when another object already has
// this one, it receives the new tuning and name and the passed object is deleted, so callers must
// not use the pointer afterwards. With entries 100 and 101, adding a second 101 named "X" renames
// the existing entry and the count stays 2.
void TBaseChannel::AddSubchannel(TBaseChannel* channel) {
  if (!channel) return;
  int i = IndexOfSubchannel(*channel);
  if (i < 0) {
    subs_.push_back(channel);
    i = int(subs_.size()) - 1;
  } else if (subs_[size_t(i)] != channel) {
    TBaseChannel* into = subs_[size_t(i)];
    into->Tuning = channel->Tuning;
    into->Name = channel->Name;
    if (channel != this) delete channel;
  }
  TBaseChannel* e = subs_[size_t(i)];
  // The flag marks variants in the file and is what Attach looks for on loading. AdoptTuning below
  // keeps it.
  if (e == this)
    e->Tuning.Encrypted &= ~EncSubchannel;
  else
    e->Tuning.Encrypted |= EncSubchannel;
  AdoptTuning(e->Tuning, Tuning);
  if (e != this) {
    e->SetRoot(Root);
    e->SetCategory(Category);
  }
  e->ListIndex = ListIndex;
  e->Parent = this;
}

void TBaseChannel::DeleteSubchannel(int i) {
  // Entry 0 is the channel itself and cannot be removed this way. Pointers to a removed variant
  // are dead after the call.
  if (i < 1 || i >= SubchannelCount()) return;
  TBaseChannel* c = subs_[size_t(i)];
  subs_.erase(subs_.begin() + i);
  if (c != this) delete c;
}

// Exchanges the contents, not the pointers, so entry 0 remains the object that the list owns.
void TBaseChannel::SwapSubchannels(int i, int j) {
  if (i == j || i < 0 || j < 0 || i >= SubchannelCount() || j >= SubchannelCount()) return;
  TBaseChannel* a = subs_[size_t(i)];
  TBaseChannel* b = subs_[size_t(j)];
  std::swap(a->Tuning, b->Tuning);
  std::swap(a->Name, b->Name);
  a->ScanMark = b->ScanMark = false;
  if (i == 0 || j == 0) {
    // The flags travelled with the tuning. After swapping 0 and 2, entry 0 would carry the variant
    // flag and entry 2 would lack it, and the next load would join the records wrongly.
    subs_[0]->Tuning.Encrypted &= ~EncSubchannel;
    (i == 0 ? b : a)->Tuning.Encrypted |= EncSubchannel;
  }
}

// Call it after changing the channel's own tuning, so its variants follow; their APID, audio type
// and flags survive.
void TBaseChannel::SyncSubchannels() {
  for (TBaseChannel* e : subs_)
    if (e != this) AdoptTuning(e->Tuning, Tuning);
}

void TBaseChannel::SetCategory(std::string_view text) {
  if (Category == text) return;
  Category = CutChars(text, ChannelNameLength);
  // The own entry must be skipped: a text longer than ChannelNameLength never equals the stored,
  // shortened one, so the early return would not stop the recursion.
  for (TBaseChannel* e : subs_)
    if (e != this) e->SetCategory(text);
}

// Works like SetCategory, including the early return, which leaves the variants unvisited when the
// text is unchanged.
void TBaseChannel::SetRoot(std::string_view text) {
  if (Root == text) return;
  Root = CutChars(text, ChannelNameLength);
  for (TBaseChannel* e : subs_)
    if (e != this) e->SetRoot(text);
}

TBaseChannel* TBaseChannel::GetSubchannel(int i) const {
  return i >= 0 && i < SubchannelCount() ? subs_[size_t(i)] : nullptr;
}

// Includes the channel's own APID, as entry 0. With equal APIDs the first entry wins.
int TBaseChannel::IndexOfAPID(uint16_t pid) const {
  for (size_t i = 0; i < subs_.size(); ++i)
    if (subs_[i]->Tuning.APID == pid) return int(i);
  return -1;
}

int TBaseChannel::IndexOfSubchannel(const TBaseChannel& channel) const { return IndexOfAPID(channel.Tuning.APID); }

bool TBaseChannel::HasSubchannelNamed(std::string_view text) const {
  return std::any_of(subs_.begin(), subs_.end(), [&](TBaseChannel* e) { return e->Name == text; });
}

// Only the low four bits count: 0x11 qualifies, 0x02 does not.
bool TBaseChannel::HasAC3() const {
  return std::any_of(subs_.begin(), subs_.end(), [](TBaseChannel* e) { return (e->Tuning.AC3 & 0x0F) == 1; });
}

// Video takes precedence: 1 with video, 2 with audio only, 3 with neither. The answer is only as
// fresh as the flag bits in Encrypted.
int TBaseChannel::ChannelKind() const {
  if (Tuning.Encrypted & EncHasVideo) return 1;
  if (Tuning.Encrypted & EncHasAudio) return 2;
  return 3;
}

std::string TBaseChannel::ChannelId() const { return std::to_string(ChannelIdNumber(*this)) + "|" + Name; }

uint32_t ChannelIdNumber(const TBaseChannel& channel) {
  const TTuningRec& t = channel.Tuning;
  // Type + 1 goes into the top three bits, so that 0 there can mean "any type" when searching.
  // Type 1, APID 100 and SID 5 give 1073741824 + 6553600 + 5 = 1080295429. The APID must fit 13
  // bits or it would run into the type.
  return (uint32_t(t.TunerType) + 1) << 29 | uint32_t(t.APID) << 16 | t.SID;
}

std::string FrequencyText(const TTuningRec& t) {
  if (t.TunerType == ttCable || t.TunerType == ttTerrestrial) {
    std::string r = std::to_string(t.Frequency / 1000);
    if (uint32_t frac = t.Frequency % 1000) {
      // Adding 1000 keeps leading zeros: 5 becomes "1005" and then "005". So 474250 is shown as
      // "474.25" and 474005 as "474.005".
      std::string digits = std::to_string(1000 + frac).substr(1);
      digits.erase(digits.find_last_not_of('0') + 1);
      r += "." + digits;
    }
    return r;
  }
  return std::to_string(t.Frequency) + ((t.Polarity & 1) ? " V" : " H");
}

// --- TChannelList

TChannelList::~TChannelList() { index_.Clear(); }

// Takes ownership in any case. When the service key is already indexed, the channel still joins
// the list but not the index, and the result is -1. Otherwise the result is the position in the
// index, not in the list; the latter is in ListIndex.
int TChannelList::Add(std::unique_ptr<TBaseChannel> channel) {
  TBaseChannel* c = channel.get();
  c->ListIndex = Count();
  items_.push_back(std::move(channel));
  int at;
  if (index_.Find(c->GetServiceKey(), at)) return -1;
  index_.Insert(at, c);
  return at;
}

std::unique_ptr<TBaseChannel> TChannelList::Extract(TBaseChannel* channel) {
  if (!channel) return nullptr;
  // Taken out of the index first, so no pointer remains there once the caller owns the channel.
  index_.Remove(channel);
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == channel; });
  if (it == items_.end()) return nullptr;
  std::unique_ptr<TBaseChannel> c = std::move(*it);
  items_.erase(it);
  return c;
}

// Dropping the result of Extract destroys the channel together with its variants. Extract itself
// leaves modified_ alone.
void TChannelList::Delete(TBaseChannel* channel) {
  if (!channel) return;
  Extract(channel);
  modified_ = true;
}

void TChannelList::Clear() {
  // The index holds plain pointers into items_, so it is emptied before the channels die.
  index_.Clear();
  items_.clear();
  modified_ = true;
}

// Hands all channels to the caller and, unlike Clear, does not mark the list as modified.
std::vector<std::unique_ptr<TBaseChannel>> TChannelList::ClearLists() {
  index_.Clear();
  return std::exchange(items_, {});
}

TBaseChannel* TChannelList::GetChannel(int i) const { return i >= 0 && i < Count() ? items_[size_t(i)].get() : nullptr; }

void TChannelList::AddAll(std::vector<std::unique_ptr<TBaseChannel>> channels) {
  for (auto& c : channels) Add(std::move(c));
}

// Reverses ChannelIdNumber and returns the matching entry, which may be a variant. For 1080295429
// it looks for type 1, SID 5 and APID 100; a channel with the right SID but without that APID is
// passed over.
TBaseChannel* TChannelList::FindByIdNumber(uint32_t number) const {
  const uint16_t sid = uint16_t(number);
  const uint16_t apid = uint16_t(number >> 16 & 0x1FFF);
  const uint32_t type = number >> 29;
  for (const auto& c : items_) {
    if (type && uint32_t(c->Tuning.TunerType) + 1 != type) continue;
    if (c->Tuning.SID != sid) continue;
    if (int i = c->IndexOfAPID(apid); i >= 0) return c->GetSubchannel(i);
  }
  return nullptr;
}

// Accepts "number|name", a number alone or a name alone. Each channel scores one point each for
// name, SID and APID.
TBaseChannel* TChannelList::FindChannel(std::string_view id) const {
  uint32_t number = 0;
  std::string_view name;
  bool isNumber = false;
  if (size_t bar = id.find('|'); bar != std::string_view::npos) {
    number = ParseIdNumber(id.substr(0, bar), isNumber);
    name = id.substr(bar + 1);
  } else {
    number = ParseIdNumber(id, isNumber);
    if (!isNumber) name = id;
  }
  const uint16_t sid = uint16_t(number);
  uint16_t apid = uint16_t(number >> 16 & 0x1FFF);
  const uint32_t type = number >> 29;
  // Parts the id does not give lower the score needed to stop: a full id needs 3 points, while a
  // name alone has 2 parts missing and needs 1.
  const int missing = name.empty() + (sid == 0) + (apid == 0);
  if (missing == 3) return nullptr;
  // Lies outside the 13-bit range of a PID, so an id without an APID earns no point from entries
  // whose APID is 0.
  if (apid == 0) apid = 0xFFFF;

  TBaseChannel* best = nullptr;
  int bestScore = 0;
  for (const auto& c : items_) {
    if (type && uint32_t(c->Tuning.TunerType) + 1 != type) continue;
    const int apidIndex = c->IndexOfAPID(apid);
    const int score = c->HasSubchannelNamed(name) + (c->Tuning.SID == sid) + (apidIndex >= 0);
    // Only a higher score replaces the best so far, so among equals the first in the list wins.
    if (score <= bestScore) continue;
    best = c.get();
    bestScore = score;
    // Good enough to stop, and the entry with the wanted APID is returned. A partial match at the
    // end returns the channel itself, or null when nothing scored.
    if (bestScore + missing >= 3) return apidIndex >= 0 ? c->GetSubchannel(apidIndex) : c.get();
  }
  return best;
}

// Leaves the APID out of the comparison, so the same service with another main audio track still
// counts as equal.
TBaseChannel* TChannelList::FindEqual(const TBaseChannel& channel) const {
  for (const auto& c : items_)
    if (c->Category == channel.Category && c->Name == channel.Name && c->Tuning.SID == channel.Tuning.SID &&
        c->Tuning.StreamID == channel.Tuning.StreamID && c->Tuning.NetworkID == channel.Tuning.NetworkID)
      return c.get();
  return nullptr;
}

// An empty name accepts any channel with the key. It walks the list rather than the index, so
// channels that Add did not index are found too.
TBaseChannel* TChannelList::FindByServiceKey(const TServiceKey& key, std::string_view name) const {
  for (const auto& c : items_)
    if (CompareServiceKeys(key, c->GetServiceKey()) == 0 && (name.empty() || c->HasSubchannelNamed(name)))
      return c.get();
  return nullptr;
}

std::vector<TBaseChannel*> TChannelList::GetServiceChannels(const TTuningRec& tuning) const {
  std::vector<TBaseChannel*> r;
  for (const auto& c : items_)
    if (SameTransponder(tuning, c->Tuning) && c->Tuning.SID == tuning.SID) r.push_back(c.get());
  return r;
}

bool TChannelList::Load(const std::string& fileName) {
  Debug("TChannelList.Load", "1");
  const std::string ext = rtl::LowerCase(rtl::ExtractFileExt(fileName));
  // A missing .dat file is no failure yet while its .bak exists; LoadFromFile then uses that.
  if (!rtl::FileExists(fileName) && (ext != ".dat" || !rtl::FileExists(rtl::ChangeFileExt(fileName, ".bak"))))
    return false;
  // The extension is searched for inside the string. An empty one would be found at position 0,
  // hence the first test.
  if (!ext.empty() && std::string_view(".ini,.txt").find(ext) != std::string_view::npos) {
    ImportIni(fileName);
    // Returned even after channels were added; fileName_ also stays as it was, so a later Save
    // without a name does not go to the text file.
    return false;
  }
  Debug("TChannelList.Load", "2");
  // Set even if loading then fails, because Save compares against it to avoid replacing a file
  // that could not be read.
  fileName_ = fileName;
  const bool ok = ext == ".dat" && LoadFromFile(fileName);
  Debug("TChannelList.Load", "3");
  return ok;
}

namespace {

void Note(const std::string& text) { GetLog().LogText(90, "TChannelList", text); }

// Must be evaluated before any further call that may change errno.
std::string ErrorText() { return std::strerror(errno); }

// The header takes 7 bytes and a record 132, so 271 bytes hold two records and 270 are refused. A
// header with no records is valid.
std::string CheckHeader(std::string_view bytes) {
  rtl::ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  auto magic = r.bytes(sizeof kFileMagic);
  const uint16_t version = r.u16be();
  if (!r.ok() || !std::equal(magic.begin(), magic.end(), kFileMagic)) return "not a channel file";
  if (version < kMinFileVersion) return "version " + std::to_string(version) + " is too old";
  // Whole records only: a torn file is refused as a whole rather than read
  // as a shorter list.
  if (r.remaining() % ChannelFileRecSize) return "cut inside a record";
  return {};
}

// What the writer guarantees for every record: the flag byte is a copy of
// offset 3, byte 131 is 0, a name's bytes hold no zero and its field is
// zero-filled after them; and it never writes a record of zeros.
std::string CheckRecord(std::string_view rec) {
  if (rec.find_first_not_of('\0') == std::string_view::npos) return "a record of zeros";
  if (rec[130] != rec[3]) return "flag bytes differ";
  if (rec[131] != 0) return "byte 131 is not 0";
  for (size_t at : {52u, 78u, 104u}) {
    // Clamped exactly as in ReadShortString, so the check looks at the same characters the reader
    // will use.
    const size_t len = std::min<size_t>(uint8_t(rec[at]), ChannelNameLength);
    const std::string_view chars = rec.substr(at + 1, len), rest = rec.substr(at + 1 + len, ChannelNameLength - len);
    if (chars.find('\0') != std::string_view::npos || rest.find_first_not_of('\0') != std::string_view::npos)
      return "a name field at offset " + std::to_string(at) + " is damaged";
  }
  return {};
}

// A missing file returns false without touching failed, so the caller must initialise it. It
// becomes true when the file is there but unreadable, or damaged and still in place.
bool ReadNames(const std::string& path, TChannelNamesFile& names, bool& failed) {
  std::string text, why;
  const rtl::ReadResult read = rtl::ReadFileChecked(path, text);
  if (read == rtl::ReadResult::Absent) return false;
  if (read == rtl::ReadResult::Failed) {
    Note("cannot read " + path + ": " + ErrorText());
    failed = true;
    return false;
  }
  if (ParseChannelNames(text, names, why)) return true;
  const std::string aside = rtl::SetFileAside(path);
  Note(path + " is damaged (" + why + "); " + (aside.empty() ? "it could not be set aside" : "kept as " + aside));
  if (aside.empty()) failed = true;  // never write over it
  return false;
}

// The companion, or its .bak when the companion is missing or damaged.
bool LoadNames(const std::string& channelFile, TChannelNamesFile& names, bool& failed) {
  const std::string path = ChannelNamesFileName(channelFile);
  failed = false;
  if (ReadNames(path, names, failed)) return true;
  // Kept apart from failed: only trouble with the companion itself must stop Save from replacing
  // it.
  bool bakFailed = false;
  return ReadNames(path + ".bak", names, bakFailed);
}

// Empty when the file may be used; otherwise why not. Beyond its own checks a
// file is refused when it matches neither sum the companion recorded while the
// .bak is still the one recorded then: nothing but damage changes the file
// alone (another program saving it moves the old one to the .bak).
std::string Assess(std::string_view bytes, const std::string& fileName, const TChannelNamesFile* names) {
  std::string why = CheckChannelFile(bytes);
  if (!why.empty() || !names || !names->File) return why;
  const TStoredFileSum sum = SumOf(bytes);
  // The sum of the .bak is accepted as well, so a list restored from its backup is not taken for
  // damage.
  if (sum == *names->File || (names->Bak && sum == *names->Bak)) return {};
  std::string bak;
  const rtl::ReadResult read = rtl::ReadFileChecked(rtl::ChangeFileExt(fileName, ".bak"), bak);
  const bool bakAsRecorded = names->Bak ? read == rtl::ReadResult::Ok && SumOf(bak) == *names->Bak
                                        : read == rtl::ReadResult::Absent;
  // With a .bak equal to the file, a save by another program looks the same.
  const bool telling = !names->Bak || *names->Bak != *names->File;
  // Example with recorded sums A for the file and B for the .bak: a file now at C beside a .bak
  // still at B is damage, while a .bak now at A shows that another program moved the old file
  // there.
  if (bakAsRecorded && telling) return "changed since it was written, its .bak was not: damaged";
  Note(fileName + " was saved by another program");
  return {};
}

}  // namespace

std::string ChannelNamesFileName(const std::string& channelFile) { return rtl::ChangeFileExt(channelFile, ".names"); }

std::string CheckChannelFile(std::string_view bytes) {
  if (std::string why = CheckHeader(bytes); !why.empty()) return why;
  // CheckHeader has made sure that only whole records follow, so each slice is complete. Records
  // are numbered from 1 in the message.
  for (size_t at = sizeof kFileMagic + 2, n = 1; at < bytes.size(); at += ChannelFileRecSize, ++n)
    if (std::string why = CheckRecord(bytes.substr(at, ChannelFileRecSize)); !why.empty())
      return "record " + std::to_string(n) + ": " + why;
  return {};
}

bool TChannelList::LoadFromFile(const std::string& fileName) {
  TChannelNamesFile names;
  // Read before the list itself, because Assess needs the recorded sums.
  const bool haveNames = LoadNames(fileName, names, namesReadFailed_);
  const TChannelNamesFile* known = haveNames ? &names : nullptr;

  std::string bytes;
  const rtl::ReadResult read = rtl::ReadFileChecked(fileName, bytes);
  // Makes Save refuse to replace this file, since its channels may not have reached the list.
  readFailed_ = read == rtl::ReadResult::Failed;
  bool ok = false;
  if (read == rtl::ReadResult::Ok) {
    if (const std::string why = Assess(bytes, fileName, known); why.empty()) {
      ok = LoadRecords(bytes, known);
    } else {
      // Set aside, never overwritten: the next save must not find it.
      const std::string aside = rtl::SetFileAside(fileName);
      Note(fileName + " is damaged (" + why + "); " + (aside.empty() ? "it could not be set aside" : "kept as " + aside));
      if (aside.empty()) readFailed_ = true;
    }
  } else if (readFailed_) {
    Note("cannot read " + fileName + ": " + ErrorText());
  }
  const std::string bak = rtl::ChangeFileExt(fileName, ".bak");
  if (!ok && read != rtl::ReadResult::Absent) GetLog().LogText(-1, "TChannelList.Load", "trying " + bak);
  // Reached for a missing, unreadable or refused file alike. The .bak goes through the record
  // checks only, not through the comparison with recorded sums.
  if (!ok && rtl::FileExists(bak)) {
    std::string old;
    if (rtl::ReadFileChecked(bak, old) != rtl::ReadResult::Ok) {
      Note("cannot read " + bak + ": " + ErrorText());
    } else if (const std::string why = CheckChannelFile(old); !why.empty()) {
      const std::string aside = rtl::SetFileAside(bak);
      Note(bak + " is damaged (" + why + "); " + (aside.empty() ? "it could not be set aside" : "kept as " + aside));
    } else {
      // The companion serves the older file too: entries are looked up by record, and a record
      // without an entry keeps the name from the file.
      ok = LoadRecords(old, known);
      Note(std::string(read == rtl::ReadResult::Absent ? "no " : "") + fileName + (ok ? ": loaded " : ": cannot load ") + bak);
    }
  }
  modified_ = false;
  return ok;
}

bool TChannelList::LoadFromStream(std::string_view bytes) {
  return CheckChannelFile(bytes).empty() && LoadRecords(bytes, nullptr);
}

// Expects bytes that have passed CheckChannelFile, and adds to what the list already holds. Names
// may be null, and then the file's own names are used.
bool TChannelList::LoadRecords(std::string_view bytes, const TChannelNamesFile* names) {
  if (!CheckHeader(bytes).empty()) return false;
  rtl::ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  r.skip(sizeof kFileMagic + 2);

  // Names are taken once per entry, so two records with one key keep theirs in order.
  std::multimap<std::string, TChannelNames> entries;
  if (names) entries = names->Entries;

  // Read everything first, so a bad file adds nothing.
  std::vector<std::unique_ptr<TBaseChannel>> loaded;
  TBaseChannel* previous = nullptr;
  while (r.remaining() >= ChannelFileRecSize) {
    // Taken before the next line moves the reader on: the companion's key is made from the
    // record's raw bytes.
    const std::string_view raw(reinterpret_cast<const char*>(r.current()), ChannelFileRecSize);
    TChannelFileRec rec = ReadChannelFileRec(r);
    TTuningRec& t = rec.Tuning;
    if (t.Frequency == 0) continue;
    if (!entries.empty())
      if (auto it = entries.find(ChannelNamesKey(raw)); it != entries.end()) {
        rec.Root = it->second.Root;
        rec.Name = it->second.Name;
        rec.Category = it->second.Category;
        entries.erase(it);
      }
    // Has to come before Attach, which reads the variant flag from here.
    t.Encrypted = rec.Flags;
    UpdateAVFlags(t);
    NormalizeDiseqc(t);
    // Runs after NormalizeDiseqc and before DefaultOrbitalPos, so a stored value wins over the
    // placeholder. Mode 9 with value 192 and no position becomes mode 8 at position 192.
    if (t.DiseqC == 9) t.DiseqC = 8;
    if (t.DiseqC == 8 && t.DiSEqCValue != 0 && t.DiSEqCValue != t.OrbitalPos) t.OrbitalPos = t.DiSEqCValue;
    if (t.Group > 7) t.Group = 0;
    DefaultOrbitalPos(t);
    Attach(loaded, rec, previous);
  }
  AddAll(std::move(loaded));
  modified_ = false;
  return true;
}

std::string TChannelList::SaveToStream() { return BuildStream(nullptr); }

// Writes each channel's entries in order, so a variant follows its channel, as Attach requires.
// When names is given, it also collects the names that the file would distort.
std::string TChannelList::BuildStream(TChannelNamesFile* names) {
  Debug("TChannelList.SaveToStream", "1");
  rtl::ByteWriter w;
  for (uint8_t b : kFileMagic) w.u8(b);
  w.u16be(kFileVersion);
  Debug("TChannelList.SaveToStream", "2");
  for (const auto& c : items_)
    for (int i = 0; i < c->SubchannelCount(); ++i) {
      TBaseChannel* e = c->GetSubchannel(i);
      TChannelFileRec rec = e->SaveToRecord();
      // CheckRecord refuses the file if this copy differs from the flag byte inside the tuning.
      rec.Flags = e->Tuning.Encrypted;
      // Built separately, so the finished bytes can be tested for zeros and used as the key of the
      // companion entry.
      rtl::ByteWriter one;
      WriteChannelFileRec(one, rec);
      const std::string_view raw(reinterpret_cast<const char*>(one.data().data()), one.data().size());
      // A record of zeros says nothing and reads as damage (readers skip it anyway).
      if (raw.find_first_not_of('\0') == std::string_view::npos) continue;
      w.bytes(one.data());
      if (!names) continue;
      // Names the file's code page cannot hold go into the companion as they are.
      auto kept = [](const std::string& utf8) {
        // A name survives if converting it to the code page and back gives the same text: "Übung"
        // does, a Cyrillic name does not.
        return rtl::CodePageToUtf8(rtl::Utf8ToCodePage(utf8, kCodePage), kCodePage) == utf8;
      };
      if (!kept(e->Root) || !kept(e->Name) || !kept(e->Category))
        names->Entries.emplace(ChannelNamesKey(raw), TChannelNames{e->Root, e->Name, e->Category});
    }
  // Cleared before anything has reached the disk; Save therefore remembers the old value and
  // restores it on failure.
  modified_ = false;
  Debug("TChannelList.SaveToStream", "3");
  const auto& d = w.data();
  return std::string(d.begin(), d.end());
}

bool TChannelList::Save(const std::string& fileName) {
  const std::string name = fileName.empty() ? fileName_ : fileName;
  Debug("TChannelList.Save", "1");
  if (name.empty()) {  // never loaded nor named: nothing to write to
    Note("the channel list has no file name; not saved");
    return false;
  }
  const bool exists = rtl::FileExists(name);
  if (exists && rtl::IsReadOnly(name)) return false;
  // Applies only to the file this list was loaded from; saving under another name is still
  // possible.
  if (readFailed_ && name == fileName_) {
    Note(name + " could not be read when loading; not replaced");
    return false;
  }
  // A list with channels is written even when unmodified. An empty one is written only over an
  // existing file and only when modified, so clearing the list can be saved; otherwise there is
  // nothing to do and that counts as success.
  if (!((exists || Count() > 0) && (Count() > 0 || modified_))) return true;

  const bool wasModified = modified_;
  const std::string tmp = rtl::ChangeFileExt(name, ".tmp");
  auto fail = [&](const std::string& what, bool dropTmp) {
    Note(what);
    if (dropTmp) rtl::DeleteFile(tmp);  // a partial or unused copy helps no one
    modified_ = wasModified;           // the list was not saved
    return false;
  };
  Debug("TChannelList.Save", "2");
  TChannelNamesFile names;
  const std::string data = BuildStream(&names);
  // The complete new file is on disk before the .bak, the companion or the old file is touched.
  if (!rtl::WriteFileBytes(tmp, data)) return fail("cannot write " + tmp + ": " + ErrorText(), true);
  Debug("TChannelList.Save", "3");

  // A companion that could not be read when loading is left as it is: its
  // names never reached the list.
  TChannelNamesFile oldNames;
  bool namesFailed = false;
  const bool haveOldNames = LoadNames(name, oldNames, namesFailed);
  // Also remembers a failure from loading time, even if the companion can be read again by now.
  namesFailed = namesFailed || (name == fileName_ && namesReadFailed_);
  // The old file becomes the .bak copy (written atomically, and only when it
  // is sound, so a damaged file never replaces a good .bak); the new one
  // replaces it in one step, so the name never points at nothing.
  const std::string bak = rtl::ChangeFileExt(name, ".bak");
  if (exists) {
    std::string old;
    if (rtl::ReadFileChecked(name, old) != rtl::ReadResult::Ok)
      return fail("cannot read " + name + ": " + ErrorText(), true);
    if (const std::string why = Assess(old, name, haveOldNames ? &oldNames : nullptr); !why.empty())
      Note(name + " is damaged (" + why + "); its .bak copy is kept as it is");
    else if (!rtl::AtomicWriteFile(bak, old))
      return fail("cannot keep a .bak copy of " + name + ": " + ErrorText(), true);
  }
  // The companion: the names, and the sums of the new file and of the .bak.
  if (namesFailed) {
    Note(ChannelNamesFileName(name) + " could not be read; not replaced");
  } else {
    names.File = SumOf(data);
    std::string bakBytes;
    // Read back from disk, since the .bak may be an older copy that was kept. Without a .bak no
    // sum is recorded, and Assess then expects none to exist.
    if (rtl::ReadFileChecked(bak, bakBytes) == rtl::ReadResult::Ok) names.Bak = SumOf(bakBytes);
    const std::string namesFile = ChannelNamesFileName(name);
    std::string oldText, why;
    TChannelNamesFile parsed;
    // Parsed once more because the old names may have come from the companion's own .bak; only a
    // sound companion may replace that copy. Failing here is noted but does not stop the save.
    if (haveOldNames && rtl::ReadFileChecked(namesFile, oldText) == rtl::ReadResult::Ok &&
        ParseChannelNames(oldText, parsed, why) &&
        !rtl::AtomicWriteFile(namesFile + ".bak", oldText))
      Note("cannot keep a .bak copy of " + namesFile + ": " + ErrorText());
    // Written before the list file is replaced. If the replacement fails, a sound old file is
    // still in place and matches the sum recorded for the .bak, so the next load accepts it.
    if (!rtl::AtomicWriteFile(namesFile, FormatChannelNames(names)))
      return fail("cannot write " + namesFile + ": " + ErrorText(), true);
  }
  // On failure the .tmp file is kept, as it holds the complete new list.
  if (!rtl::ReplaceFile(tmp, name)) return fail("cannot rename " + tmp + " to " + name + ": " + ErrorText(), false);
  Debug("TChannelList.Save", "4");
  if (name == fileName_) namesReadFailed_ = false;
  modified_ = false;
  return true;
}

void TChannelList::ImportIni(const std::string& fileName) {
  // The name has to contain ".ini"; with any other name nothing is imported.
  if (rtl::LowerCase(fileName).find(".ini") == std::string::npos) return;
  rtl::TMemIniFile ini(fileName);
  std::vector<std::unique_ptr<TBaseChannel>> loaded;
  TBaseChannel* previous = nullptr;
  for (int n = 0;; ++n) {
    const std::string s = "Channel" + std::to_string(n);
    auto num = [&](const char* key, int32_t def) { return ini.ReadInteger(s, key, def); };
    TChannelFileRec rec;
    TTuningRec& t = rec.Tuning;
    t.TunerType = TTunerType(num("TunerType", 1));
    int64_t freq = 0;
    if (!rtl::TryStrToInt64(ini.ReadString(s, "Frequency", "0"), freq)) freq = 0;
    t.Frequency = uint32_t(freq);
    // A missing section reads as frequency 0, so the import ends at the first gap in the
    // numbering: with Channel0, Channel1 and Channel3, the last is not read.
    if (t.Frequency == 0) break;
    if (t.TunerType == ttSatellite)
      t.Polarity = ini.ReadString(s, "Polarity", "h") == "v" ? 1 : 0;
    else
      t.Polarity = uint8_t(num("Polarity", 0));
    t.Symbolrate = uint32_t(num("Symbolrate", 22000));
    // Stored one higher than in the text: a missing key gives -1 + 1 = 0, and 3 becomes 4.
    t.FEC = uint8_t(num("FEC", -1) + 1);
    t.APID = uint16_t(num("APID", 0));
    t.VPID = uint16_t(num("VPID", 0));
    t.PMTPID = uint16_t(num("PMTPID", 0));
    t.PCRPID = uint16_t(num("PCRPID", 0));
    t.TelePID = uint16_t(num("TelePID", 0));
    t.SID = uint16_t(num("SID", 0));
    t.StreamID = uint16_t(num("StreamID", 0));
    t.NetworkID = uint16_t(num("NetworkID", 0));
    t.DiSEqCValue = uint16_t(num("DiSEqCValue", 0));
    t.Encrypted = uint8_t(num("Encrypted", 0));
    t.OrbitalPos = uint16_t(num("OrbitalPos", 0));
    t.AC3 = uint8_t(num("AC3", 0));
    t.SatModulation = uint8_t(num("SatModulation", 0));
    t.Group = uint8_t(num("Group", 0));
    t.EPGFlag = uint8_t(num("EPGFlag", 0));
    t.Volume = uint8_t(num("Volume", 0));
    t.Audiochannel = uint8_t(num("Audiochannel", 0));
    t.DiseqC = uint8_t(num("DiseqC", 0));
    t.LNBSelection = uint8_t(num("LNB-Selection", 1));
    t.LNB = uint16_t(num("LNB", 10600));
    rec.Root = CutChars(ini.ReadString(s, "Root", "Root"), ChannelNameLength);
    rec.Category = CutChars(ini.ReadString(s, "Category", "Standard"), ChannelNameLength);
    rec.Name = CutChars(ini.ReadString(s, "Name", ""), ChannelNameLength);
    SetLanguageCode(ini.ReadString(s, "Language", ""), t.Language);
    // The flags and defaults are settled before Attach, as in LoadRecords, because it compares the
    // tuning with the channel before.
    UpdateAVFlags(t);
    NormalizeDiseqc(t);
    DefaultOrbitalPos(t);
    Attach(loaded, rec, previous);
  }
  // Added only after the loop, once the variants have been joined to their channels.
  AddAll(std::move(loaded));
}

namespace {
rtl::TLazySingleton<TChannelList>& GlobalInstance() {
  // Created on the first call, so it does not depend on the order in which globals are
  // initialised.
  static rtl::TLazySingleton<TChannelList> list;
  return list;
}
}  // namespace

TChannelList& GlobalChannelList() { return GlobalInstance().Get(); }

void FreeGlobalChannelList() {
  // Looks without creating, so shutting down does not build a list just to free it.
  TChannelList* p = GlobalInstance().Peek();
  if (!p) return;
  Debug("TChannelList.Destroy", "1");
  p->Clear();
  Debug("TChannelList.Destroy", "2");
  GlobalInstance().Free();
  Debug("TChannelList.Destroy", "3");
}

}  // namespace core
