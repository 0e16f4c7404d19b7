/*
 * Holds the process-wide filter settings and turns INI text into media-type groups.
 * ReadMediaTypeGroups fills the records from an INI object, DefaultMediaTypeGroups feeds it the
 * text compiled in below, and a static initialiser stores that result in MTGSettings during
 * start-up. ParseFilterItem and FilterItemToText convert one filter between its record and its
 * text form, and the reader uses the former for preferred decoders. SortFilterItems and
 * CompareFilterNames order filter lists by their names in code page 1252.
 */
#include "playback/graph/UVxGBTypes.h"

#include <algorithm>
#include <exception>

#include "platform/rtl/CodePage.h"

namespace playback::graph {

const TFilterItem AutoFilterItem{"Auto", com::GUID_NULL};

// Must stay defined above kMgtLoaded, whose initialiser assigns to it: objects in one file are
// initialised in the order of their definitions.
TMTGSettings MTGSettings;
// Empty until the options dialog applies the settings file.
TFilterItem PreferredVideoRenderer;
TFilterItem PreferredAudioRenderer;
// Changes nothing by itself: AddAudioRenderer turns to WaveOut when this is set and the pin's
// first type has more than two channels.
bool UseWaveOut = false;
TBlackListSettings BlackList;
// The order of the items is the order of the chain. RunPostChain links them front to back, so
// sorting this list or VideoFilters changes how the filters follow each other.
TFilterItemList AudioFilters;
TFilterItemList VideoFilters;

namespace {

// Group 12 first, group 1 last, some keys out of order and one "1 ": the
// reader goes by key and drops blanks.
constexpr std::string_view kBuiltInMGT = R"([MGT]
Count=12
MediaTypeGroup12.Name=H264
MediaTypeGroup12.Preferred=|{00000000-0000-0000-0000-000000000000}
MediaTypeGroup12.Count=1
MediaTypeGroup12.MajorType1={73646976-0000-0010-8000-00AA00389B71}
MediaTypeGroup12.MajorType1.SubCount=4
MediaTypeGroup12.MajorType1.SubType0={34363248-0000-0010-8000-00AA00389B71}
MediaTypeGroup12.MajorType1.SubType1={48535356-0000-0010-8000-00AA00389B71}
MediaTypeGroup12.MajorType1.SubType2={8D2D71CB-243F-45E3-B2D8-5FD7867EC09B}
MediaTypeGroup12.MajorType1.SubType3={41435641-0000-0010-8000-00AA00389B71}
MediaTypeGroup11.Name=AAC Audio
MediaTypeGroup11.Preferred=|{00000000-0000-0000-0000-000000000000}
MediaTypeGroup11.Count=1
MediaTypeGroup11.MajorType1={73647561-0000-0010-8000-00AA00389B71}
MediaTypeGroup11.MajorType1.SubCount=3
MediaTypeGroup11.MajorType1.SubType0={000000FF-0000-0010-8000-00AA00389B71}
MediaTypeGroup11.MajorType1.SubType1={000001FF-0000-0010-8000-00AA00389B71}
MediaTypeGroup11.MajorType1.SubType2={AAC93364-B684-405C-AAEB-AEEE26106901}
MediaTypeGroup10.Name=MPEG 2 Video
MediaTypeGroup10.Preferred=|{00000000-0000-0000-0000-000000000000}
MediaTypeGroup10.Count=1
MediaTypeGroup10.MajorType1={73646976-0000-0010-8000-00AA00389B71}
MediaTypeGroup10.MajorType1.SubCount=1 
MediaTypeGroup10.MajorType1.SubType0={E06D8026-DB46-11CF-B4D1-00805F6CBBEA}
MediaTypeGroup9.Name=MPEG 1 Video
MediaTypeGroup9.Preferred=MPEG Video Decoder|{FEB50740-7BEF-11CE-9BD9-0000E202599C}
MediaTypeGroup9.Count=1
MediaTypeGroup9.MajorType1={73646976-0000-0010-8000-00AA00389B71}
MediaTypeGroup9.MajorType1.SubCount=1
MediaTypeGroup9.MajorType1.SubType0={E436EB80-524F-11CE-9F53-0020AF0BA770}
MediaTypeGroup8.Name=DivX 5
MediaTypeGroup8.Preferred=DivX Decoder Filter|{78766964-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.Count=1
MediaTypeGroup8.MajorType1={73646976-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubCount=10
MediaTypeGroup8.MajorType1.SubType0={35564944-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubType1={35766964-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubType2={36564944-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubType3={36766964-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubType4={58564944-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubType5={78766964-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubType6={30355844-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubType7={30357864-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubType8={31585644-0000-0010-8000-00AA00389B71}
MediaTypeGroup8.MajorType1.SubType9={31787664-0000-0010-8000-00AA00389B71}
MediaTypeGroup7.Name=DivX 4
MediaTypeGroup7.Preferred=DivX Decoder Filter|{78766964-0000-0010-8000-00AA00389B71}
MediaTypeGroup7.Count=1
MediaTypeGroup7.MajorType1={73646976-0000-0010-8000-00AA00389B71}
MediaTypeGroup7.MajorType1.SubCount=2
MediaTypeGroup7.MajorType1.SubType0={34564944-0000-0010-8000-00AA00389B71}
MediaTypeGroup7.MajorType1.SubType1={34766964-0000-0010-8000-00AA00389B71}
MediaTypeGroup6.Name=DivX 3
MediaTypeGroup6.Count=1
MediaTypeGroup6.MajorType1.SubCount=2
MediaTypeGroup6.MajorType1.SubType1={33766964-0000-0010-8000-00AA00389B71}
MediaTypeGroup6.MajorType1.SubType0={33564944-0000-0010-8000-00AA00389B71}
MediaTypeGroup6.MajorType1={73646976-0000-0010-8000-00AA00389B71}
MediaTypeGroup5.Name=XviD
MediaTypeGroup5.Count=1
MediaTypeGroup5.MajorType1={73646976-0000-0010-8000-00AA00389B71}
MediaTypeGroup5.MajorType1.SubCount=2
MediaTypeGroup5.MajorType1.SubType0={44495658-0000-0010-8000-00AA00389B71}
MediaTypeGroup5.MajorType1.SubType1={64697678-0000-0010-8000-00AA00389B71}
MediaTypeGroup4.Name=Dolby AC3
MediaTypeGroup4.Preferred=|{00000000-0000-0000-0000-000000000000}
MediaTypeGroup4.Count=1
MediaTypeGroup4.MajorType1={73647561-0000-0010-8000-00AA00389B71}
MediaTypeGroup4.MajorType1.SubCount=1
MediaTypeGroup4.MajorType1.SubType0={E06D802C-DB46-11CF-B4D1-00805F6CBBEA}
MediaTypeGroup3.Name=Vorbis
MediaTypeGroup3.Count=1
MediaTypeGroup3.MajorType1={73647561-0000-0010-8000-00AA00389B71}
MediaTypeGroup3.MajorType1.SubCount=2
MediaTypeGroup3.MajorType1.SubType0={CDDCA2D5-6D75-4F98-840E-737BEDD5C63B}
MediaTypeGroup3.MajorType1.SubType1={8D2FD10B-5841-4A6B-8905-588FEC1ADED9}
MediaTypeGroup2.Name=MPEG Layer III
MediaTypeGroup2.Count=1
MediaTypeGroup2.MajorType1={73647561-0000-0010-8000-00AA00389B71}
MediaTypeGroup2.MajorType1.SubCount=1
MediaTypeGroup2.MajorType1.SubType0={00000055-0000-0010-8000-00AA00389B71}
MediaTypeGroup1.Name=MPEG Layer II
MediaTypeGroup1.Preferred=|{00000000-0000-0000-0000-000000000000}
MediaTypeGroup1.Count=1
MediaTypeGroup1.MajorType1={73647561-0000-0010-8000-00AA00389B71}
MediaTypeGroup1.MajorType1.SubCount=1
MediaTypeGroup1.MajorType1.SubType0={E06D802B-DB46-11CF-B4D1-00805F6CBBEA}
)";

// Strips spaces and tabs alone; line ends stay. For a text of nothing but blanks b runs up to e,
// the second loop stops at once and the result is empty.
std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// Integers that do not parse read as the default.
int32_t ReadMgtInt(const rtl::TMemIniFile& ini, const std::string& key, int32_t def) {
  return ini.ReadInteger("MGT", key, def);
}

GUID ReadMgtGuid(const rtl::TMemIniFile& ini, const std::string& key) {
  GUID g = com::GUID_NULL;
  // The reset after a failed parse gives the caller GUID_NULL whatever StringToGUID may have left
  // in g.
  if (!com::StringToGUID(TrimBlanks(ini.ReadString("MGT", key, "")), g)) g = com::GUID_NULL;
  return g;
}

// Works on the unsigned byte, so characters from 0x80 up sort after the ASCII ones instead of as
// negative numbers. 'b' (98) becomes 'B' (66); accented letters are not folded.
uint8_t FoldAnsi(char c) {
  const auto u = uint8_t(c);
  return u >= 'a' && u <= 'z' ? uint8_t(u - 32) : u;
}

}  // namespace

// The scan ends at the smaller of Count and Items.size(), with a negative Count taken as 0, so a
// Count out of step with the vector cannot lead past its end.
bool TBlackListSettings::Contains(const GUID& clsid) const {
  return std::any_of(Filters.Items.begin(), Filters.Items.begin() + std::min<size_t>(Filters.Items.size(), size_t(std::max(Filters.Count, 0))),
                     [&](const TFilterItem& f) { return f.CLSID == clsid; });
}

// Name goes in unescaped and ParseFilterItem cuts at the first bar, so a name must hold no bar to
// survive the round trip.
std::string FilterItemToText(const TFilterItem& item) { return item.Name + "|" + com::GUIDToString(item.CLSID); }

TFilterItem ParseFilterItem(std::string_view text) {
  const size_t bar = text.find('|');
  if (bar == std::string_view::npos) return {};
  TFilterItem item;
  // StringToGUID also takes the bare form; the text form always has braces.
  const std::string guidText = TrimBlanks(text.substr(bar + 1));
  // 38 is the 36 characters of a GUID plus two braces. Any failure returns a fresh empty item, so
  // no half-parsed CLSID gets out.
  if (guidText.size() != 38 || guidText.front() != '{' || !com::StringToGUID(guidText, item.CLSID)) return {};
  item.Name = std::string(text.substr(0, bar));
  return item;
}

std::string_view BuiltInMediaTypeGroupsText() { return kBuiltInMGT; }

// Groups and major types are numbered from 1 in the keys but subtypes from 0:
// MediaTypeGroup9.MajorType1.SubType0 ends up in Groups[8].Types[0].SubTypes[0]. Clearing out
// first means a null ini leaves empty settings, not the previous ones.
HRESULT ReadMediaTypeGroups(const rtl::TMemIniFile* ini, TMTGSettings& out) {
  out = {};
  if (!ini) return com::E_FAIL;
  try {
    // A damaged count cannot make us allocate the world.
    const int32_t count = std::clamp(ReadMgtInt(*ini, "Count", 0), 0, 4096);
    // Vector and count are set together before any entry is read. If reading then throws, Count
    // still equals Groups.size() and the entries not reached hold their defaults.
    out.Groups.resize(size_t(count));
    out.Count = count;
    for (int32_t i = 1; i <= count; ++i) {
      const std::string p = "MediaTypeGroup" + std::to_string(i);
      TMediaTypeGroup& g = out.Groups[size_t(i - 1)];
      // Without a Name key the group is called by its key prefix, for instance "MediaTypeGroup3".
      g.Name = TrimBlanks(ini->ReadString("MGT", p + ".Name", p));
      g.Preferred = ParseFilterItem(ini->ReadString("MGT", p + ".Preferred", ""));
      const int32_t types = std::clamp(ReadMgtInt(*ini, p + ".Count", 0), 0, 4096);
      g.Types.resize(size_t(types));
      g.TypeCount = types;
      for (int32_t j = 1; j <= types; ++j) {
        const std::string q = p + ".MajorType" + std::to_string(j);
        TSimpleGroup& t = g.Types[size_t(j - 1)];
        t.MajorType = ReadMgtGuid(*ini, q);
        const int32_t subs = std::clamp(ReadMgtInt(*ini, q + ".SubCount", 0), 0, 4096);
        t.SubTypes.resize(size_t(subs));
        t.SubCount = subs;
        // A subtype that is absent or unreadable keeps its slot as GUID_NULL, so SubCount still
        // matches the vector.
        for (int32_t k = 0; k < subs; ++k) t.SubTypes[size_t(k)] = ReadMgtGuid(*ini, q + ".SubType" + std::to_string(k));
      }
    }
  } catch (const std::exception&) {
    // A failed allocation in one of the resizes lands here as well, since std::bad_alloc derives
    // from std::exception.
    return com::E_FAIL;
  }
  return com::S_OK;
}

// Parses the text anew on each call and leaves MTGSettings alone. The HRESULT is dropped, so after
// a failure the caller would get the groups read until then.
TMTGSettings DefaultMediaTypeGroups() {
  rtl::TMemIniFile ini;
  ini.SetText(kBuiltInMGT);
  TMTGSettings s;
  ReadMediaTypeGroups(&ini, s);
  return s;
}

// Replaces the settings as a whole; changes made to the groups since start-up are lost.
void LoadDefaultMediaTypeGroups() { MTGSettings = DefaultMediaTypeGroups(); }

namespace {
// Unit start-up: the groups exist before any form does.
const bool kMgtLoaded = (LoadDefaultMediaTypeGroups(), true);
}  // namespace

// Compares byte by byte after folding, and when one name is the start of the other the shorter
// comes first: "ac3" against "AC3 Filter" matches for three bytes and gives -1. A result of 0
// means equal apart from ASCII case, not identical.
int CompareFilterNames(std::string_view a, std::string_view b) {
  const std::string x = rtl::Utf8ToCodePage(a, 1252), y = rtl::Utf8ToCodePage(b, 1252);
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t cx = FoldAnsi(x[i]), cy = FoldAnsi(y[i]);
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

namespace {
// Quicksort over the inclusive range lo..hi. It is not stable: items whose names compare equal may
// change places.
void QuickSortItems(std::vector<TFilterItem>& a, int lo, int hi) {
  while (lo < hi) {
    int i = lo, j = hi;
    // Copied, because the swaps below can move the pivot's item while the scans still need its
    // name.
    const std::string pivot = a[size_t(lo + (hi - lo) / 2)].Name;
    // Both scans stop on a name equal to the pivot, which keeps them inside the range. With C, A,
    // B the pivot is A: i stops at C, j walks back to A, and the swap gives A, C, B with i=1 and
    // j=0. The left part 0..0 is finished and the loop goes on with 1..2.
    while (i <= j) {
      while (CompareFilterNames(a[size_t(i)].Name, pivot) < 0) ++i;
      while (CompareFilterNames(a[size_t(j)].Name, pivot) > 0) --j;
      if (i <= j) {
        std::swap(a[size_t(i)], a[size_t(j)]);
        ++i;
        --j;
      }
    }
    // Recurse into the smaller side so the depth stays logarithmic.
    if (j - lo < hi - i) {
      QuickSortItems(a, lo, j);
      lo = i;
    } else {
      QuickSortItems(a, i, hi);
      hi = j;
    }
  }
}
}  // namespace

void SortFilterItems(TFilterItemList& list) {
  // Items beyond Count stay where they are, and a Count larger than the vector is cut to its size.
  // A zero or negative Count gives n < 2 and returns.
  const int n = std::min(int(list.Items.size()), list.Count);
  if (n < 2) return;
  QuickSortItems(list.Items, 0, n - 1);
}

}  // namespace playback::graph
