#include "dvbdata/epg/UEPGBuffer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/SysFuncs.h"
#include "core/UConfigDir.h"
#include "core/UFileSum.h"
#include "core/ULog.h"
#include "dvbdata/text/DvbText.h"
#include "dvbdata/text/DvbTexts.h"
#include "dvbdata/si/descriptors/ParentalRatingDescriptor.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Singleton.h"
#include "platform/rtl/Strings.h"

namespace dvb {

namespace {

constexpr TDateTime OneMinute = 1.0 / 1440.0;
constexpr int64_t CacheLifeMs = 30000;
const char* const EpgFileName = "epg.dat";

void Log(std::string_view text) { core::GetLog().LogText(-1, "EPGBuffer", text); }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "<xyz>" at text[i]: the lower-case language, or empty.
std::string TagAt(std::string_view text, size_t i) {
  if (i + 5 > text.size() || text[i] != '<' || text[i + 4] != '>') return {};
  std::string lang;
  for (size_t k = 1; k <= 3; ++k) {
    if (!IsAsciiLetter(text[i + k])) return {};
    lang += char(std::tolower(static_cast<unsigned char>(text[i + k])));
  }
  return lang;
}

TDateTime Today() { return std::floor(rtl::Clock().Now()); }

bool AllZero(const core::TServiceKey& k) { return core::ServiceKeyToInt64(k) == 0; }

std::array<char, 3> Code3(std::string_view s, bool lower) {
  std::array<char, 3> c{};
  for (size_t i = 0; i < 3 && i < s.size(); ++i)
    c[i] = lower ? char(std::tolower(static_cast<unsigned char>(s[i]))) : s[i];
  return c;
}

std::string Code3Text(const std::array<char, 3>& c) {
  std::string s(c.data(), 3);
  s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
  return s;
}

// A string field: signed 32-bit length and the bytes (a view of them).
std::string_view ReadText(rtl::ByteReader& r) {
  const int32_t n = r.i32le();
  if (n < 0) { r.fail(); return {}; }
  const auto b = r.bytes(size_t(n));
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
void WriteString(rtl::ByteWriter& w, std::string_view s) {
  w.i32le(int32_t(s.size()));
  w.bytes(s);
}

// A count whose entries take at least minSize bytes each; fails the reader
// when they cannot all be there.
int32_t ReadCount(rtl::ByteReader& r, size_t minSize) {
  const int32_t n = r.i32le();
  if (n < 0 || size_t(n) > r.remaining() / minSize) { r.fail(); return 0; }
  return n;
}

// Components and ratings as epg.dat holds them: counts and entries. With
// null targets the entries are only checked and stepped over. True when
// there is at least one entry.
bool ReadExtras(rtl::ByteReader& b, TComponentArray* components, TRatingArray* ratings) {
  const int32_t nc = ReadCount(b, 10);
  if (components) components->resize(size_t(nc));
  for (int32_t i = 0; i < nc && b.ok(); ++i) {
    tComponentRec scratch;
    tComponentRec& c = components ? (*components)[size_t(i)] : scratch;
    c.ComponentTag = b.u8();
    c.ComponentType = b.u8();
    c.StreamContent = b.u8();
    for (char& ch : c.Language) ch = char(b.u8());
    const std::string_view text = ReadText(b);
    if (components) c.Text.assign(text);
  }
  const int32_t nr = ReadCount(b, 4);
  if (!ratings) {
    b.skip(size_t(nr) * 4);
  } else {
    ratings->resize(size_t(nr));
    for (auto& x : *ratings) {
      x.Rating = b.u8();
      for (char& ch : x.Country) ch = char(b.u8());
    }
  }
  return nc > 0 || nr > 0;
}

// One epg.dat event record, its texts and extras as views into the reader's
// bytes. Leaves the reader's error flag set on any count or length that does
// not fit the bytes present.
void ReadRecord(rtl::ByteReader& r, TEventData& e) {
  e.EventId = r.i32le();
  e.Start = r.f64le();
  e.Duration = r.f64le();
  e.Title = ReadText(r);
  e.ShortText = ReadText(r);
  e.Description = ReadText(r);
  e.Charset = r.u8();
  e.Content = r.u8();
  e.Extras = {};
  const int32_t rest = r.i32le();
  if (rest < 0) { r.fail(); return; }
  if (rest == 0 || r.failed()) return;
  rtl::ByteReader b = r.sub(size_t(rest));
  const uint8_t* from = b.current();
  // An event without components and ratings keeps no extras at all.
  if (ReadExtras(b, nullptr, nullptr) && b.ok()) e.Extras = {reinterpret_cast<const char*>(from), b.pos()};
  const int32_t extra = b.i32le();
  if (extra < 0) b.fail();
  else b.skip(size_t(extra));
  if (b.failed()) r.fail();
}

size_t RecordSize(const TEventData& e) {
  return 4 + 8 + 8 + 12 + e.Title.size() + e.ShortText.size() + e.Description.size() + 2 + 4 +
         (e.Extras.empty() ? 12 : e.Extras.size() + 4);
}

void WriteRecord(rtl::ByteWriter& w, const TEventData& e) {
  w.i32le(e.EventId);
  w.f64le(e.Start);
  w.f64le(e.Duration);
  WriteString(w, e.Title);
  WriteString(w, e.ShortText);
  WriteString(w, e.Description);
  w.u8(e.Charset);
  w.u8(e.Content);
  if (e.Extras.empty()) {
    w.i32le(12);
    w.i32le(0);  // components
    w.i32le(0);  // ratings
  } else {
    w.i32le(int32_t(e.Extras.size() + 4));
    w.bytes(e.Extras);
  }
  w.i32le(0);  // no further bytes
}

// Rounds the times to whole minutes; false when the event is not worth keeping.
bool NormalizeEvent(TDateTime& start, TDateTime& duration, const core::TServiceKey& key, std::string_view title) {
  // Beyond about year 9999 a TDateTime means nothing; it also keeps the rounding finite.
  if (!std::isfinite(start) || !std::isfinite(duration) || std::fabs(start) > 3e6 || std::fabs(duration) > 3e6)
    return false;
  start = core::RoundToMinute(start);
  duration = core::RoundToMinute(duration);
  return !AllZero(key) && start > 0 && duration > 0 && !title.empty();
}

bool Inflate(std::string_view packed, size_t size, std::string& out) {
  out.assign(size, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = uInt(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(size);
  int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.total_out == size;
  inflateEnd(&z);
  return ok;
}

// The plain file bytes, unpacked from the "ZLIB" container when it is one.
bool Unpack(std::string_view data, std::string& plain, std::string_view& view) {
  if (data.size() < 4 || data.substr(0, 4) != "ZLIB") {
    view = data;
    return true;
  }
  rtl::ByteReader r(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  r.skip(4);
  const int32_t size = r.i32le();
  const std::string_view packed = data.substr(std::min<size_t>(8, data.size()));
  // zlib never packs better than about 1:1032; a larger claim is corrupt.
  if (!r.ok() || size < 0 || packed.size() > UINT32_MAX ||
      uint64_t(size) > uint64_t(packed.size()) * 1032 + 64)
    return false;
  if (!Inflate(packed, size_t(size), plain)) return false;
  view = plain;
  return true;
}

}  // namespace

// ---- texts ----

uint8_t LanguageCharset(std::string_view language) {
  static const char* const langs[] = {"gre", "rus", "ara", "hun", "hrv", "pol",
                                      "cze", "slo", "tur", "heb", "bul", "chi"};
  static const uint8_t sets[] = {161, 204, 178, 238, 238, 238, 238, 238, 162, 177, 204, 136};
  for (size_t i = 0; i < std::size(langs); ++i)
    if (language == langs[i]) return sets[i];
  return 1;
}

std::string GuideTextToUtf8(std::string_view text, uint32_t table, std::string_view language) {
  if (DvbTextIsUtf8(table)) return std::string(text);
  const std::string lang = language.empty() ? PreferredEpgLanguage() : std::string(language);
  // ConvertEpgCodePage leaves these languages in Windows-1251 and -1250.
  constexpr std::string_view Cyrillic = "rus,bul", CentralEuropean = "pol,cze,hun,slo,ces,slv";
  const int codePage = lang.empty()                                             ? 1252
                       : Cyrillic.find(lang) != std::string_view::npos        ? 1251
                       : CentralEuropean.find(lang) != std::string_view::npos ? 1250
                                                                               : rtl::CharsetToCodePage(LanguageCharset(lang));
  return rtl::CodePageToUtf8(ConvertEpgCodePage(text, lang), codePage);
}

void FixTaggedText(std::string& text) {
  static const char* const tags[] = {"<pol>", "<cze>", "<hun>", "<rus>", "<bul>", "<chi>", "<slo>"};
  if (text.find('<') == std::string::npos ||
      std::none_of(std::begin(tags), std::end(tags),
                   [&](const char* t) { return text.find(t) != std::string::npos; }))
    return;
  std::string lang = PreferredEpgLanguage(), out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    std::string tag = TagAt(text, i);
    if (!tag.empty()) {
      lang = std::move(tag);
      out.append(text, i, 5);
      i += 5;
      continue;
    }
    const uint8_t c = uint8_t(text[i]);
    if (lang == "cze" || lang == "slo" || lang == "pol" || lang == "hun") {
      if (c >= 0xC1 && c <= 0xCF && i + 1 < text.size()) {
        if (uint8_t composed = ComposeDiacritic(c, uint8_t(text[i + 1]))) {
          out += char(composed);
          i += 2;
          continue;
        }
      }
    } else if ((lang == "chi" || lang == "rus" || lang == "bul") && c > 0x80) {
      out += char(CyrillicToWin1251(c));
      ++i;
      continue;
    }
    out += char(c);
    ++i;
  }
  text = std::move(out);
}

std::string TEPGClass::GetText(int kind, uint8_t* charset) const {
  const std::string& src = kind == 0 ? ShortText : kind == 1 ? Title
                         : Description.empty() ? ShortText : Description;
  struct Segment { std::string lang; std::string_view text; };
  std::vector<Segment> segs{{"", {}}};
  size_t from = 0;
  for (size_t i = 0; i < src.size();) {
    std::string tag = TagAt(src, i);
    if (tag.empty()) { ++i; continue; }
    segs.back().text = std::string_view(src).substr(from, i - from);
    segs.push_back({std::move(tag), {}});
    i += 5;
    from = i;
  }
  segs.back().text = std::string_view(src).substr(from);

  std::string text, lastLang;
  if (segs.size() == 1) {
    text = src;
  } else {
    const std::string pref = PreferredEpgLanguage();
    const bool hasPref = !pref.empty() && std::any_of(segs.begin() + 1, segs.end(),
                                                      [&](const Segment& s) { return s.lang == pref; });
    const std::string want = hasPref ? pref : segs[1].lang;
    if (!hasPref) text.append(segs[0].text);
    for (size_t i = 1; i < segs.size(); ++i)
      if (segs[i].lang == want) {
        text.append(segs[i].text);
        lastLang = want;
      }
  }
  const uint8_t set = Charset ? Charset : lastLang.empty() ? DefaultEpgCharset : LanguageCharset(lastLang);
  if (charset) *charset = set;
  const int codePage = set == Utf8EpgCharset ? 0 : rtl::CharsetToCodePage(set);
  if (codePage) text = rtl::CodePageToUtf8(text, codePage);

  if (kind == 2) {
    auto addLine = [&](const std::string& line) {
      if (!text.empty()) text += "\r\n";
      text += line;
    };
    for (const auto& c : Components) {
      const std::string ct = ComponentText(c.StreamContent, c.ComponentType);
      if (!ct.empty()) addLine(c.Text.empty() ? ct : (codePage ? rtl::CodePageToUtf8(c.Text, codePage) : c.Text) + " - " + ct);
    }
    for (const auto& r : Ratings) addLine(Code3Text(r.Country) + " - " + RatingText(r.Rating));
  }
  return text;
}

// ---- one event ----

void TEPGClass::AddComponent(uint8_t tag, uint8_t type, uint8_t streamContent, std::string_view text,
                             std::string_view language) {
  Components.push_back({tag, type, streamContent, Code3(language, false), std::string(text)});
}

void TEPGClass::AddRating(const TParentalRatingItem& item) { AddRating(item.Rating, item.CountryCode); }

void TEPGClass::AddRating(uint8_t rating, std::string_view country) {
  if (rating < 1 || rating > 15) return;
  Ratings.push_back({rating, Code3(country, true)});
}

void TEPGClass::Assign(const TEPGClass& b) {
  if (this == &b) return;
  if (TakesDescription(Title, Description, b.Title, b.Description)) Description = b.Description;
  ServiceKey = b.ServiceKey;
  EventId = b.EventId;
  Start = b.Start;
  Duration = b.Duration;
  Title = b.Title;
  ShortText = b.ShortText;
  Charset = b.Charset;
  Content = b.Content;
  Components = b.Components;
  Ratings = b.Ratings;
}

bool TEPGClass::Normalize(bool fixTexts) {
  // UTF-8 texts had their language fix-ups when they were decoded.
  if (fixTexts && Charset != Utf8EpgCharset) {
    FixTaggedText(Title);
    FixTaggedText(ShortText);
    FixTaggedText(Description);
  }
  if (fixTexts && ShortText == Title) ShortText.clear();
  return NormalizeEvent(Start, Duration, ServiceKey, Title);
}

TEventData TEPGClass::Data(std::string& extras) const {
  extras.clear();
  if (!Components.empty() || !Ratings.empty()) {
    rtl::ByteWriter w;
    w.i32le(int32_t(Components.size()));
    for (const auto& c : Components) {
      w.u8(c.ComponentTag);
      w.u8(c.ComponentType);
      w.u8(c.StreamContent);
      for (char ch : c.Language) w.u8(uint8_t(ch));
      WriteString(w, c.Text);
    }
    w.i32le(int32_t(Ratings.size()));
    for (const auto& x : Ratings) {
      w.u8(x.Rating);
      for (char ch : x.Country) w.u8(uint8_t(ch));
    }
    const std::vector<uint8_t> bytes = w.take();
    extras.assign(bytes.begin(), bytes.end());
  }
  return {ServiceKey, EventId, Start, Duration, Charset, Content, Title, ShortText, Description, extras};
}

TEPGClass TEPGClass::FromData(const TEventData& d) {
  TEPGClass e;
  e.ServiceKey = d.ServiceKey;
  e.EventId = d.EventId;
  e.Start = d.Start;
  e.Duration = d.Duration;
  e.Charset = d.Charset;
  e.Content = d.Content;
  e.Title.assign(d.Title);
  e.ShortText.assign(d.ShortText);
  e.Description.assign(d.Description);
  if (!d.Extras.empty()) {
    // Checked when they were stored.
    rtl::ByteReader r(reinterpret_cast<const uint8_t*>(d.Extras.data()), d.Extras.size());
    ReadExtras(r, &e.Components, &e.Ratings);
  }
  return e;
}

bool IsSameEvent(TDateTime aStart, TDateTime aDuration, TDateTime bStart, TDateTime bDuration) {
  const bool aFirst = aStart <= bStart;
  const TDateTime xStart = aFirst ? aStart : bStart, xEnd = xStart + (aFirst ? aDuration : bDuration);
  const TDateTime yStart = aFirst ? bStart : aStart, yEnd = yStart + (aFirst ? bDuration : aDuration);
  const TDateTime overlap = xEnd <= yStart ? 0 : std::min(xEnd, yEnd) - yStart;
  if (bDuration <= 0) return false;
  // Times are whole minutes; compare in minutes so rounding noise cannot tip it.
  return std::llround(overlap * 1440) * 2 >= std::llround(aDuration * 1440) &&
         std::fabs(aDuration / bDuration - 1) < 0.3;
}

// ---- lists ----

int TTimeList::FindRunning(TDateTime t, int& index) const {
  if (Find(t, index)) return index;
  if (index > 0 && Items(index - 1)->IsRunningAt(t)) return index - 1;
  return -1;
}

TEventList::TEventList(const core::TServiceKey& key, std::shared_ptr<TEpgStorage> storage)
    : TSortedObjectList(false), ServiceKey(key),
      storage_(storage ? std::move(storage) : std::make_shared<TEpgStorage>()) {}

TEventList::~TEventList() {
  for (TStoredEvent* ev : *this) storage_->Events.Delete(ev);
  TimeList.Clear();
  Clear();
}

TStoredEvent* TEventList::FindId(int32_t id) const {
  int i;
  return Find(id, i) ? Items(i) : nullptr;
}

// Out of the id list (it is in no time list) and back to the pool.
void TEventList::DeleteEvent(TStoredEvent* ev) {
  Remove(ev);
  storage_->Events.Delete(ev);
}

// Moves ev to the place of its (changed) id.
void TEventList::Reindex(TStoredEvent* ev) {
  const int at = IndexOf(ev);
  if (at >= 0) Extract(at);
  InsertSorted(ev->EventId, ev);
}

TStoredEvent* TEventList::AddEvent(const TEPGClass& source) {
  Changed = false;
  std::string extras;
  const TEventData ev = source.Data(extras);
  int i;
  TStoredEvent* stored;
  if (Find(ev.EventId, i)) {
    stored = Items(i);
    if (stored->Start == ev.Start) {
      stored->Assign(ev);
      return stored;
    }
    TimeList.Remove(stored);
    stored->Assign(ev);
  } else {
    stored = storage_->Events.New();
    try {
      stored->Set(ev);
      Insert(i, stored);
    } catch (...) {
      storage_->Events.Delete(stored);
      throw;
    }
  }
  Changed = true;
  return AddToTimeList(stored);
}

// ev is in the id list but not in TimeList. Returns the event that now holds
// ev's data: ev itself, or a neighbour that took it over (ev is then freed).
TStoredEvent* TEventList::AddToTimeList(TStoredEvent* ev) {
  int i;
  if (TimeList.Find(ev->Start, i)) {
    // A renumbered event at the same start replaces the old one outright;
    // keeping the old one in the id list only would leave an unreachable twin.
    TStoredEvent* old = TimeList.Items(i);
    TimeList.Extract(i);
    TimeList.Insert(i, ev);
    DeleteEvent(old);
    return ev;
  }
  TStoredEvent* next = TimeList.Items(i);
  TStoredEvent* prev = TimeList.Items(i - 1);
  TStoredEvent* host = nullptr;
  if (next && next->Start < ev->EndTime() && IsSameEvent(*next, *ev)) host = next;
  else if (prev && prev->EndTime() > ev->Start && IsSameEvent(*prev, *ev)) host = prev;
  if (!host) {
    TimeList.Insert(i, ev);
    return ev;
  }
  // The neighbour takes ev's id as well: drop ev first so the id stays unique,
  // then move the neighbour to its new place in id order.
  host->Assign(ev->Data());
  DeleteEvent(ev);
  Reindex(host);
  return host;
}

bool TEventList::AppendLoaded(TStoredEvent* ev) {
  // The file is written in start order; a file that is not gets sorted here
  // rather than breaking the bisection.
  int ti = TimeList.Count();
  int ii = Count();
  if ((ti > 0 && !(TimeList.Items(ti - 1)->Start < ev->Start) && TimeList.Find(ev->Start, ti)) ||
      (ii > 0 && Compare(ev->EventId, *Items(ii - 1)) <= 0 && Find(ev->EventId, ii))) {
    storage_->Events.Delete(ev);
    return false;
  }
  TimeList.Insert(ti, ev);
  Insert(ii, ev);
  return true;
}

// ---- the store ----

namespace {
TEPGClass ToEvent(const TStoredEvent& ev) { return TEPGClass::FromData(ev.Data()); }
}  // namespace

TEPGBuffer::TEPGBuffer() : storage_(std::make_shared<TEpgStorage>()) {}
TEPGBuffer::~TEPGBuffer() = default;

TEventList* TEPGBuffer::FindList(const core::TServiceKey& key) const {
  int i;
  return lists_.Find(key, i) ? lists_.Items(i) : nullptr;
}

void TEPGBuffer::AddEvent(const TEPGClass& source, int runningStatus, int, bool keepTime) {
  try {
    TEPGClass ev = source;
    if (!keepTime) ev.Start += TimeOffset();
    if (!ev.Normalize() || std::floor(ev.EndTime()) < Today()) return;
    std::lock_guard lk(lock_);
    int i;
    TEventList* list;
    if (lists_.Find(ev.ServiceKey, i)) {
      list = lists_.Items(i);
    } else {
      list = new TEventList(ev.ServiceKey, storage_);
      lists_.Insert(i, list);
      if (!currentList_ && core::CompareServiceKeys(list->ServiceKey, currentKey_) == 0) currentList_ = list;
    }
    const TStoredEvent* stored = list->AddEvent(ev);
    if (list->Changed) changed_ = true;
    if (list == currentList_ && runningStatus == 4 && stored) {
      currentEventId_ = stored->EventId;
      currentEventTime_ = rtl::Clock().Now();
    }
  } catch (const std::exception& e) {
    Log(std::string("AddEvent: ") + e.what());
  }
}

std::optional<TEPGClass> TEPGBuffer::EventAt(const core::TTuningRec& t, TDateTime time) const {
  return EventAt(core::MakeServiceKey(t), time);
}

std::optional<TEPGClass> TEPGBuffer::EventAt(const core::TServiceKey& key, TDateTime time) const {
  std::lock_guard lk(lock_);
  const TEventList* list = FindList(key);
  if (!list) return std::nullopt;
  int i;
  const int r = list->TimeList.FindRunning(time, i);
  if (r < 0) return std::nullopt;
  return ToEvent(*list->TimeList.Items(r));
}

namespace {

void QueryList(const TEventList& list, const TEPGQuery& q, TEPGEvents& result) {
  const TTimeList& tl = list.TimeList;
  const int count = tl.Count();
  if (count == 0) return;
  int first, last;
  if (q.To >= 0) {
    if (q.From <= 0) {
      first = 0;
    } else {
      int i;
      first = tl.FindRunning(q.From, i);
      if (first < 0) {
        if (q.From == q.To) return;
        first = i;
      }
    }
    if (q.To == 0) {
      last = count - 1;
    } else if (q.To == q.From) {
      last = first;
    } else {
      int j;
      last = tl.Find(q.To, j) ? j : j - 1;
    }
  } else {
    const TDateTime limit = -q.To;
    int i;
    const int running = tl.FindRunning(q.From, i);
    const int following = running >= 0 ? running + 1 : i;
    first = running;
    if (following < count && tl.Items(following)->Start < limit &&
        (running < 0 || tl.Items(following)->Start - q.From < q.From - tl.Items(running)->Start))
      first = following;
    if (first < 0) return;
    last = first;
  }
  for (int k = std::max(first, 0); k <= last && k < count; ++k) {
    TEPGClass ev = ToEvent(*tl.Items(k));
    if (q.Filter && !q.Filter(ev, q.Arg)) continue;
    ev.Channel = q.Channel;
    result.push_back(std::move(ev));
  }
}

}  // namespace

void TEPGBuffer::Query(const TEPGQuery& q, TEPGEvents& result) const {
  std::lock_guard lk(lock_);
  if (AllZero(q.ServiceKey)) {
    for (const TEventList* list : lists_) QueryList(*list, q, result);
  } else if (const TEventList* list = FindList(q.ServiceKey)) {
    QueryList(*list, q, result);
  }
}

void TEPGBuffer::SetCurrentService(const core::TTuningRec& t) { SetCurrentService(core::MakeServiceKey(t)); }

void TEPGBuffer::SetCurrentService(const core::TServiceKey& key) {
  std::lock_guard lk(lock_);
  currentKey_ = key;
  currentList_ = FindList(key);
  currentEventId_.reset();
}

TEventList* TEPGBuffer::CurrentListLocked() {
  if (!currentList_) currentList_ = FindList(currentKey_);
  return currentList_;
}

std::optional<TEPGClass> TEPGBuffer::CurrentEvent() {
  std::lock_guard lk(lock_);
  TEventList* list = CurrentListLocked();
  if (!list) return std::nullopt;
  const TDateTime now = rtl::Clock().Now();
  // The cache is held by id: the event behind it may have been merged away.
  const TStoredEvent* ev = currentEventId_ ? list->FindId(*currentEventId_) : nullptr;
  const int64_t age = std::llround((now - currentEventTime_) * rtl::MSecsPerDay);  // whole ms: no float noise
  if (!ev || age >= CacheLifeMs || age < 0) {
    int i;
    const int r = list->TimeList.FindRunning(now, i);
    ev = r >= 0 ? list->TimeList.Items(r) : nullptr;
    currentEventTime_ = now;
    if (ev) currentEventId_ = ev->EventId;
    else currentEventId_.reset();
  }
  if (!ev) return std::nullopt;
  return ToEvent(*ev);
}

std::optional<TEPGClass> TEPGBuffer::NextEvent(const TEPGClass& ev) const {
  std::lock_guard lk(lock_);
  const TEventList* list = FindList(ev.ServiceKey);
  if (!list) return std::nullopt;
  int i;
  if (list->TimeList.Find(ev.Start, i)) ++i;
  if (i >= list->TimeList.Count()) return std::nullopt;
  return ToEvent(*list->TimeList.Items(i));
}

std::optional<TEPGClass> TEPGBuffer::NextEventAfter(const core::TServiceKey& key, TDateTime time) const {
  std::lock_guard lk(lock_);
  const TEventList* list = FindList(key);
  if (!list) return std::nullopt;
  int i;
  const int r = list->TimeList.FindRunning(time, i);
  if (r < 0 || r + 1 >= list->TimeList.Count()) return std::nullopt;
  return ToEvent(*list->TimeList.Items(r + 1));
}

void TEPGBuffer::SetTimeOffset(TDateTime offset) {
  if (!std::isfinite(offset)) return;
  offset = core::RoundToMinute(offset);
  std::lock_guard lk(lock_);
  const TDateTime diff = offset - timeOffset_;
  if (std::fabs(diff) < OneMinute * 0.5) return;
  ShiftLocked(diff);
  timeOffset_ = offset;
  if (lists_.Count() > 0) changed_ = true;
}

// Every start moves by the same amount, so both orders stay intact.
void TEPGBuffer::ShiftLocked(TDateTime diff) {
  for (TEventList* list : lists_)
    for (TStoredEvent* ev : *list) ev->Start = core::RoundToMinute(ev->Start + diff);
}

TDateTime TEPGBuffer::TimeOffset() const {
  std::lock_guard lk(lock_);
  return timeOffset_;
}

void TEPGBuffer::SetExtendedText(const core::TServiceKey& key, int32_t eventId, std::string_view text) {
  std::lock_guard lk(lock_);
  if (TEventList* list = FindList(key))
    if (TStoredEvent* ev = list->FindId(eventId)) ev->SetDescription(text);
}

int TEPGBuffer::ServiceCount() const {
  std::lock_guard lk(lock_);
  return lists_.Count();
}

int TEPGBuffer::EventCount() const {
  std::lock_guard lk(lock_);
  int n = 0;
  for (const TEventList* list : lists_) n += list->Count();
  return n;
}

void TEPGBuffer::Clear() {
  std::lock_guard lk(lock_);
  currentList_ = nullptr;
  currentEventId_.reset();
  lists_.Clear();
}

// ---- epg.dat ----

// The bytes of epg.dat as the loader takes them: whole, or a piece at a time.
class TEpgByteSource {
public:
  explicit TEpgByteSource(uint64_t total) : total_(total) {}
  virtual ~TEpgByteSource() = default;
  // Once every byte was consumed: whether they match the recorded checksum.
  virtual bool Sound() const { return true; }
  // The bytes not consumed yet: at least `need` of them unless fewer are left
  // (or reading failed).
  virtual std::string_view Window(size_t need) = 0;
  void Consume(size_t n) {
    consumed_ += n;
    Advance(n);
  }
  uint64_t Remaining() const { return total_ - consumed_; }
  uint64_t Consumed() const { return consumed_; }

protected:
  virtual void Advance(size_t n) = 0;

private:
  uint64_t total_, consumed_ = 0;
};

namespace {

class TMemorySource : public TEpgByteSource {
public:
  explicit TMemorySource(std::string_view data) : TEpgByteSource(data.size()), data_(data) {}
  std::string_view Window(size_t) override { return data_.substr(at_); }

private:
  void Advance(size_t n) override { at_ += n; }
  std::string_view data_;
  size_t at_ = 0;
};

// The companion epg.sum: the sums of the file as saved and of the one before.
constexpr std::string_view EpgSumHeader = "Orvanta guide sum 1\n";

struct TEpgSums {
  std::optional<core::TStoredFileSum> File, Prev;
  bool Match(const core::TStoredFileSum& sum) const { return (File && *File == sum) || (Prev && *Prev == sum); }
};

std::string EpgSumPath(const std::string& path) { return rtl::ChangeFileExt(path, ".sum"); }

// Nothing when there is no companion or it does not read (logged: the file
// then loads unchecked, as one written before companions existed).
std::optional<TEpgSums> ReadEpgSums(const std::string& path) {
  const std::string sumPath = EpgSumPath(path);
  std::string text;
  if (!rtl::FileExists(sumPath)) return std::nullopt;
  std::string_view body;
  std::string why;
  if (rtl::ReadFileChecked(sumPath, text) != rtl::ReadResult::Ok) why = "not readable";
  else if (core::UnsealText(text, EpgSumHeader, body, why)) {
    TEpgSums sums;
    while (!body.empty() && why.empty()) {
      const size_t nl = body.find('\n');
      const std::string_view line = body.substr(0, nl);
      body.remove_prefix(nl + 1);
      core::TStoredFileSum sum;
      if (line.substr(0, 5) == "file " && !sums.File && core::ParseSum(line.substr(5), sum)) sums.File = sum;
      else if (line.substr(0, 5) == "prev " && !sums.Prev && core::ParseSum(line.substr(5), sum)) sums.Prev = sum;
      else why = "a line not understood";
    }
    if (why.empty() && sums.File) return sums;
    if (why.empty()) why = "no file line";
  }
  Log(sumPath + ": " + why + "; epg.dat is not checked against it");
  return std::nullopt;
}

std::optional<core::TStoredFileSum> SumOfFile(const std::string& path) {
  rtl::TFileStream file;
  if (!file.Open(path, rtl::TFileStream::fmOpenRead)) return std::nullopt;
  core::TStoredFileSum sum;
  std::string buf(256 * 1024, '\0');
  for (;;) {
    const size_t got = file.Read(buf.data(), buf.size());
    if (got == 0) break;
    sum.Crc = core::Crc32(sum.Crc, std::string_view(buf.data(), got));
    sum.Size += got;
  }
  return sum;
}

std::string FormatEpgSums(const TEpgSums& sums) {
  std::string text(EpgSumHeader);
  if (sums.File) text += "file " + core::SumText(*sums.File) + "\n";
  if (sums.Prev) text += "prev " + core::SumText(*sums.Prev) + "\n";
  return core::SealText(std::move(text));
}

// Reads the file in pieces, so a large guide never sits in memory twice.
class TFileSource : public TEpgByteSource {
public:
  TFileSource(rtl::TFileStream& file, uint64_t size, std::optional<TEpgSums> sums)
      : TEpgByteSource(size), file_(file), left_(size), sums_(std::move(sums)) {}
  bool Failed() const { return failed_; }
  bool Sound() const override { return !sums_ || sums_->Match({crc_, read_}); }
  std::string_view Window(size_t need) override {
    if (end_ - start_ < need && left_ > 0 && !failed_) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
      if (buf_.size() < need) buf_.resize(std::max(need, buf_.size() * 2));
      const size_t want = size_t(std::min<uint64_t>(left_, buf_.size() - end_));
      const size_t got = file_.Read(buf_.data() + end_, want);
      if (got < want) failed_ = true;  // shrunk or unreadable: what is missing reads as damage
      if (sums_) crc_ = core::Crc32(crc_, std::string_view(buf_.data() + end_, got));
      read_ += got;
      end_ += got;
      left_ -= got;
    }
    return std::string_view(buf_.data() + start_, end_ - start_);
  }

private:
  void Advance(size_t n) override { start_ += n; }
  static constexpr size_t Piece = 256 * 1024;
  rtl::TFileStream& file_;
  uint64_t left_;
  std::string buf_ = std::string(Piece, '\0');
  size_t start_ = 0, end_ = 0;
  bool failed_ = false;
  std::optional<TEpgSums> sums_;
  uint32_t crc_ = 0;
  uint64_t read_ = 0;
};

// One record from the source, its views into the source's window (valid until
// the next Window call). False when it does not read even with every byte left.
bool NextRecord(TEpgByteSource& src, TEventData& e, size_t& used) {
  for (size_t want = 4096;;) {
    const std::string_view w = src.Window(want);
    rtl::ByteReader r(reinterpret_cast<const uint8_t*>(w.data()), w.size());
    ReadRecord(r, e);
    if (r.ok()) {
      used = r.pos();
      return true;
    }
    if (w.size() >= src.Remaining() || w.size() < want) return false;  // all there, or unreadable
    want = w.size() * 2;
  }
}

}  // namespace

bool TEPGBuffer::Load(TEpgByteSource& src) {
  rtl::ByteReader h = [&] {
    const std::string_view w = src.Window(10);
    return rtl::ByteReader(reinterpret_cast<const uint8_t*>(w.data()), std::min<size_t>(w.size(), 10));
  }();
  const uint16_t version = h.u16le();
  if (!h.ok() || version != EpgFileVersion) {
    Log("epg.dat: version " + std::to_string(version) + " not loaded");
    return false;
  }
  const TDateTime savedOffset = h.f64le();
  if (!h.ok() || !std::isfinite(savedOffset) || std::fabs(savedOffset) > 2) return false;
  src.Consume(10);

  // Read into a fresh list set; the store changes only when all of it read.
  auto storage = std::make_shared<TEpgStorage>();
  TServiceLists loaded;
  const TDateTime today = Today();
  constexpr size_t MinRecord = 4 + 8 + 8 + 12 + 2 + 4;
  bool ok = true;
  // Stored times are whole minutes (NormalizeEvent rounds them); a changed
  // byte in one of them rarely leaves it so.
  auto onMinute = [](TDateTime t) {
    return std::isfinite(t) && std::fabs(t * 1440.0 - std::nearbyint(t * 1440.0)) <= 1e-6;
  };
  while (ok && src.Remaining() > 0) {
    const std::string_view w = src.Window(12);
    rtl::ByteReader r(reinterpret_cast<const uint8_t*>(w.data()), std::min<size_t>(w.size(), 12));
    const uint64_t rawKey = r.u64le();
    const core::TServiceKey key = core::ServiceKeyFromInt64(rawKey);
    const int32_t count = r.i32le();
    if (!r.ok() || count < 0 || uint64_t(count) > (src.Remaining() - 12) / MinRecord) break;
    // What the writer guarantees: no empty block, a known tuner type. (Blocks
    // and events out of order are sorted, as files of other writers need.)
    if (count == 0 || uint8_t(rawKey >> 48) > 6) {
      ok = false;
      break;
    }
    src.Consume(12);
    int at;
    TEventList* list = loaded.Find(key, at) ? loaded.Items(at) : nullptr;
    auto fresh = list ? nullptr : std::make_unique<TEventList>(key, storage);
    if (!list) list = fresh.get();
    for (int32_t n = 0; n < count && ok; ++n) {
      TEventData e;
      size_t used = 0;
      ok = NextRecord(src, e, used);
      ok = ok && onMinute(e.Start) && onMinute(e.Duration);
      e.ServiceKey = key;
      if (ok && NormalizeEvent(e.Start, e.Duration, key, e.Title) && e.Start + e.Duration > today) {
        // The texts go to the arena in one piece, as the record held them.
        const size_t size = e.Title.size() + e.ShortText.size() + e.Description.size() + e.Extras.size();
        char* block = storage->Texts.Allocate(size);
        char* p = block;
        for (std::string_view part : {e.Title, e.ShortText, e.Description, e.Extras}) {
          if (!part.empty()) std::memcpy(p, part.data(), part.size());
          p += part.size();
        }
        TStoredEvent* ev = list->NewEvent();
        ev->SetInArena(block, e);
        list->AppendLoaded(ev);
      }
      if (ok) src.Consume(used);
    }
    if (fresh && fresh->Count() > 0) loaded.Insert(at, fresh.release());
  }
  if (!ok || src.Remaining() > 0) {
    Log("epg.dat: damaged at byte " + std::to_string(src.Consumed()));
    return false;
  }
  if (!src.Sound()) {
    Log("epg.dat: does not match the checksum in epg.sum (damaged, or written by another program)");
    return false;
  }

  std::lock_guard lk(lock_);
  const TDateTime current = timeOffset_;
  lists_.Clear();
  while (loaded.Count() > 0) lists_.Insert(lists_.Count(), loaded.Extract(0));
  currentList_ = nullptr;
  currentEventId_.reset();
  timeOffset_ = core::RoundToMinute(savedOffset);
  const TDateTime diff = core::RoundToMinute(current - timeOffset_);
  if (diff != 0) ShiftLocked(diff);
  timeOffset_ = current;
  changed_ = true;
  return true;
}

bool TEPGBuffer::LoadFromBytes(std::string_view data) {
  std::string plain;
  std::string_view view;
  if (!Unpack(data, plain, view)) {
    Log("epg.dat: damaged ZLIB container");
    return false;
  }
  TMemorySource source(view);
  return Load(source);
}

bool TEPGBuffer::LoadFromFile() { return LoadFromFile(core::GetConfigFile(EpgFileName, true)); }

bool TEPGBuffer::LoadFromFile(const std::string& path) {
  struct LoadedOnExit {
    std::atomic<bool>& flag;
    ~LoadedOnExit() { flag = true; }
  } done{loaded_};
  if (!rtl::FileExists(path)) return true;
  rtl::TFileStream file;
  // Another instance may still be writing it: retry for a while.
  bool opened = file.Open(path, rtl::TFileStream::fmOpenRead);
  for (int tries = 0; !opened && tries < 40; ++tries) {
    rtl::Clock().Sleep(500);
    opened = file.Open(path, rtl::TFileStream::fmOpenRead);
  }
  const int64_t size = opened ? file.Size() : -1;
  if (size < 0) {
    // There but unreadable: moved aside, so the save at the end cannot wipe it.
    Log("epg.dat: cannot open " + path);
    file.Close();
    if (rtl::SetFileAside(path).empty()) Log("epg.dat: cannot keep the unread file aside");
    return false;
  }
  bool ok = false;
  try {
    char magic[4] = {};
    const bool packed = file.Read(magic, 4) == 4 && std::string_view(magic, 4) == "ZLIB";
    std::optional<TEpgSums> sums = ReadEpgSums(path);
    if (packed) {
      // The container is unpacked whole.
      std::string data;
      ok = rtl::ReadFileBytes(path, data);
      if (ok && sums && !sums->Match(core::SumOf(data))) {
        Log("epg.dat: does not match the checksum in epg.sum (damaged, or written by another program)");
        ok = false;
      }
      ok = ok && LoadFromBytes(data);
    } else if (file.Seek(0, rtl::TFileStream::soBeginning) == 0) {
      TFileSource source(file, uint64_t(size), std::move(sums));
      ok = Load(source);
      if (source.Failed()) Log("epg.dat: read error in " + path);
    }
  } catch (const std::exception& e) {
    Log(std::string("epg.dat: ") + e.what());
  }
  file.Close();
  // Keep a file that did not load, so the save at the end cannot wipe it.
  if (!ok && rtl::SetFileAside(path).empty()) Log("epg.dat: cannot keep the unread file aside");
  return ok;
}

std::vector<uint8_t> TEPGBuffer::SaveToBytes() const {
  std::lock_guard lk(lock_);
  const TDateTime today = Today();
  struct Range { const TEventList* list; int first; };
  std::vector<Range> ranges;
  size_t size = 2 + 8;
  for (const TEventList* list : lists_) {
    int i;
    const int r = list->TimeList.FindRunning(today, i);
    const int first = r >= 0 ? r : i;
    if (first >= list->TimeList.Count()) continue;
    ranges.push_back({list, first});
    size += 12;
    for (int k = first; k < list->TimeList.Count(); ++k) size += RecordSize(list->TimeList.Items(k)->Data());
  }
  // Sized up front: one allocation however large the guide grows.
  rtl::ByteWriter w;
  w.reserve(size);
  w.u16le(EpgFileVersion);
  w.f64le(timeOffset_);
  for (const Range& rg : ranges) {
    const TTimeList& tl = rg.list->TimeList;
    w.u64le(core::ServiceKeyToInt64(rg.list->ServiceKey));
    w.i32le(tl.Count() - rg.first);
    for (int k = rg.first; k < tl.Count(); ++k) WriteRecord(w, tl.Items(k)->Data());
  }
  return w.take();
}

bool TEPGBuffer::SaveToFile() const { return SaveToFile(core::GetConfigFile(EpgFileName, false)); }

bool TEPGBuffer::SaveToFile(const std::string& path) const {
  try {
    const std::vector<uint8_t> bytes = SaveToBytes();
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The companion first: until the file is replaced, the old one still
    // matches its "prev" line. Without the companion the file is not written,
    // as the old companion would not match it.
    TEpgSums sums;
    sums.File = core::SumOf(data);
    // "prev" is the file on disk now, when its companion vouches for it (or
    // it has none): a save cut off before the rename leaves exactly that
    // file, however many saves were cut off before.
    if (rtl::FileExists(path)) {
      const auto old = ReadEpgSums(path);
      if (auto disk = SumOfFile(path); disk && (!old || old->Match(*disk))) sums.Prev = disk;
    }
    if (!rtl::AtomicWriteFile(EpgSumPath(path), FormatEpgSums(sums))) {
      Log("epg.dat: cannot write " + EpgSumPath(path));
      return false;
    }
    if (rtl::AtomicWriteFile(path, data)) return true;
    Log("epg.dat: cannot write " + path);
  } catch (const std::exception& e) {
    Log(std::string("epg.dat: ") + e.what());
  }
  return false;
}

// ---- the process-wide store ----

namespace {
rtl::TLazySingleton<TEPGBuffer>& GlobalBuffer() {
  static rtl::TLazySingleton<TEPGBuffer> instance;
  return instance;
}
}  // namespace

TEPGBuffer& EPGBuffer() { return GlobalBuffer().Get(); }

void FreeEPGBuffer() { GlobalBuffer().Free(); }

}  // namespace dvb
