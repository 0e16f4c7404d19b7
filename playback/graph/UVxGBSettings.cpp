/*
 * Moves the graph builder's module state to and from an ini file. Loading replaces the state,
 * falling back to built-in groups or defaults where keys are absent and skipping entries it cannot
 * use. Saving writes the lists back with consecutive numbers and removes numbered sections or keys
 * past the new end. Both directions must agree on the numbering: groups and major types count from
 * 1, subtypes and blacklist entries from 0.
 */
#include "playback/graph/UVxGBSettings.h"

#include <algorithm>

namespace playback::graph {

namespace {

void SettingsLog(const TGraphLogEvent& log, const std::string& line) {
  if (log) log(line);
}

// A missing key and a malformed value both give GUID_NULL. Callers store that value instead of
// dropping the entry, so later types keep their positions.
GUID SettingsGuid(const rtl::TMemIniFile& ini, const std::string& section, const std::string& key) {
  GUID g = com::GUID_NULL;
  if (!com::StringToGUID(ini.ReadString(section, key, ""), g)) g = com::GUID_NULL;
  return g;
}

// The dialog's reader keeps the name when the GUID does not parse.
TFilterItem SettingsItem(const std::string& text) {
  // The first bar separates name and GUID. "Foo|x" gives the name Foo with GUID_NULL, while text
  // without a bar, the empty string included, gives an empty item.
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return {};
  TFilterItem item{text.substr(0, bar), com::GUID_NULL};
  if (!com::StringToGUID(text.substr(bar + 1), item.CLSID)) item.CLSID = com::GUID_NULL;
  return item;
}

// Guards the std::stol calls in the save functions, which would throw on text that is no number or
// is too large.
bool IsNumber(const std::string& text) {
  size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  if (text[b] == '-' || text[b] == '+') ++b;
  // The first test rejects a lone sign. The second allows at most nine digits: "123456789" has e -
  // b = 8 and passes, while "1234567890" has 9 and is refused, although it would still fit.
  if (b > e || e - b >= 9) return false;  // fits an int32
  return std::all_of(text.begin() + long(b), text.begin() + long(e) + 1, [](char c) { return c >= '0' && c <= '9'; });
}

// True only if at least one group was read into out; on false the caller uses the built-in groups
// instead.
bool ReadGroups(const rtl::TMemIniFile& ini, TMTGSettings& out, const TGraphLogEvent& log) {
  const std::string countText = ini.ReadString("MTG", "Count", "");
  if (countText.empty()) return false;
  if (!IsNumber(countText)) {
    SettingsLog(log, "GraphBuilder settings: [MTG] Count \"" + countText + "\" is no number - built-in groups kept");
    return false;
  }
  const int32_t count = ini.ReadInteger("MTG", "Count", 0);
  if (count <= 0) return false;
  // The cap bounds the loop when the file holds an absurd count.
  for (int32_t n = 1; n <= std::min(count, 4096); ++n) {
    const std::string section = "MediaTypeGroup" + std::to_string(n);
    if (!ini.SectionExists(section)) {
      SettingsLog(log, "GraphBuilder settings: [" + section + "] missing - skipped");
      // A gap closes up: with Count 3 and only sections 1 and 3 present, the list holds two
      // groups. The next save writes them as 1 and 2 and erases section 3.
      continue;
    }
    TMediaTypeGroup g;
    g.Name = ini.ReadString(section, "Name", section);
    g.Preferred = SettingsItem(ini.ReadString(section, "Preferred", ""));
    // Negative counts become 0, so such a group is kept without types.
    const int32_t types = std::clamp(ini.ReadInteger(section, "Count", 0), 0, 4096);
    for (int32_t m = 1; m <= types; ++m) {
      const std::string q = "MajorType" + std::to_string(m);
      TSimpleGroup t;
      t.MajorType = SettingsGuid(ini, section, q);
      const int32_t subs = std::clamp(ini.ReadInteger(section, q + ".SubCount", 0), 0, 4096);
      for (int32_t k = 0; k < subs; ++k) t.SubTypes.push_back(SettingsGuid(ini, section, q + ".SubType" + std::to_string(k)));
      // The count fields mirror the vector sizes and are set after filling, here and for the types
      // and groups.
      t.SubCount = int32_t(t.SubTypes.size());
      g.Types.push_back(std::move(t));
    }
    g.TypeCount = int32_t(g.Types.size());
    out.Groups.push_back(std::move(g));
  }
  out.Count = int32_t(out.Groups.size());
  if (out.Count == 0) SettingsLog(log, "GraphBuilder settings: no media-type group readable - built-in groups kept");
  return out.Count > 0;
}

}  // namespace

void LoadGraphBuilderSettings(const rtl::TMemIniFile& ini, const TGraphLogEvent& log) {
  TMTGSettings groups;
  // The groups are read into a local first, so a rejected read leaves nothing half filled in
  // MTGSettings.
  MTGSettings = ReadGroups(ini, groups, log) ? std::move(groups) : DefaultMediaTypeGroups();
  // This text is the default for a missing renderer key. A key that is present but has no bar
  // gives an empty item, not the automatic one.
  const std::string autoText = FilterItemToText(AutoFilterItem);
  PreferredAudioRenderer = SettingsItem(ini.ReadString("Preferred", "PreferredAudioRenderer", autoText));
  PreferredVideoRenderer = SettingsItem(ini.ReadString("Preferred", "PreferredVideoRenderer", autoText));
  UseWaveOut = ini.ReadBool("General", "WaveOut", true);
  // Reset before filling; otherwise a second load would append to the entries of the first.
  BlackList = {};
  BlackList.Ignore = ini.ReadBool("Ignore", "Filters", true);
  BlackList.ShowConfirmation = ini.ReadBool("Show", "Confirmation", false);
  const int32_t count = std::clamp(ini.ReadInteger("Blacklist", "Count", 0), 0, 4096);
  for (int32_t i = 0; i < count; ++i) {
    const std::string text = ini.ReadString("Blacklist", std::to_string(i), "");
    const TFilterItem item = ParseFilterItem(text);
    if (item.CLSID == com::GUID_NULL) {
      SettingsLog(log, "GraphBuilder settings: [Blacklist] " + std::to_string(i) + " \"" + text + "\" names no filter - skipped");
      // Skipped entries leave no hole in the list, so the next save numbers the remaining ones
      // from 0 without gaps.
      continue;
    }
    BlackList.Filters.Add(item);
  }
  AudioFilters.Clear();
}

void SaveMediaTypeGroups(rtl::TMemIniFile& ini) {
  // Keys are rewritten in place, so the file keeps its order; groups the
  // list no longer has go.
  for (const std::string& s : ini.ReadSections()) {
    if (s.rfind("MediaTypeGroup", 0) != 0) continue;
    // 14 is the length of "MediaTypeGroup"; the rest is the group number.
    const std::string number = s.substr(14);
    // IsNumber must come first, since it keeps std::stol from throwing. Sections whose suffix is
    // no number are erased as well.
    if (!IsNumber(number) || std::stol(number) > long(MTGSettings.Groups.size()) || std::stol(number) < 1) ini.EraseSection(s);
  }
  ini.WriteInteger("MTG", "Count", int32_t(MTGSettings.Groups.size()));
  for (size_t n = 0; n < MTGSettings.Groups.size(); ++n) {
    const TMediaTypeGroup& g = MTGSettings.Groups[n];
    const std::string section = "MediaTypeGroup" + std::to_string(n + 1);
    ini.WriteString(section, "Name", g.Name);
    ini.WriteString(section, "Preferred", FilterItemToText(g.Preferred));
    // Count and SubCount are written from the vector sizes and limit what the reader looks at, so
    // higher-numbered keys left in a kept section are not read.
    ini.WriteInteger(section, "Count", int32_t(g.Types.size()));
    for (size_t m = 0; m < g.Types.size(); ++m) {
      const std::string q = "MajorType" + std::to_string(m + 1);
      ini.WriteString(section, q, com::GUIDToString(g.Types[m].MajorType));
      ini.WriteInteger(section, q + ".SubCount", int32_t(g.Types[m].SubTypes.size()));
      for (size_t k = 0; k < g.Types[m].SubTypes.size(); ++k)
        ini.WriteString(section, q + ".SubType" + std::to_string(k), com::GUIDToString(g.Types[m].SubTypes[k]));
    }
  }
}

void SavePreferredRenderers(rtl::TMemIniFile& ini) {
  ini.WriteString("Preferred", "PreferredAudioRenderer", FilterItemToText(PreferredAudioRenderer));
  ini.WriteString("Preferred", "PreferredVideoRenderer", FilterItemToText(PreferredVideoRenderer));
}

void SaveBlackList(rtl::TMemIniFile& ini) {
  ini.WriteBool("Ignore", "Filters", BlackList.Ignore);
  ini.WriteBool("Show", "Confirmation", BlackList.ShowConfirmation);
  // Going from five entries to three deletes keys 3 and 4. Keys that are no number, such as Count,
  // are left alone.
  for (const std::string& key : ini.ReadSection("Blacklist"))
    if (IsNumber(key) && std::stol(key) >= BlackList.Filters.Count) ini.DeleteKey("Blacklist", key);
  ini.WriteInteger("Blacklist", "Count", BlackList.Filters.Count);
  // Relies on Filters.Count never exceeding the size of Items.
  for (int32_t i = 0; i < BlackList.Filters.Count; ++i)
    ini.WriteString("Blacklist", std::to_string(i), FilterItemToText(BlackList.Filters.Items[size_t(i)]));
}

void SaveGraphBuilderSettings(rtl::TMemIniFile& ini) {
  SaveMediaTypeGroups(ini);
  SavePreferredRenderers(ini);
  ini.WriteBool("General", "WaveOut", UseWaveOut);
  SaveBlackList(ini);
}

}  // namespace playback::graph
