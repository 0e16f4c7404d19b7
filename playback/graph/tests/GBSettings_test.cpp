// Media-type groups, the text form of filter items, the named type tables
// and the filter listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBSettings.h"
#include "playback/graph/tests/GraphTestSupport.h"

namespace playback::graph::testing {
namespace {

// Checks how settings text becomes media-type groups, filter items and a blacklist, and how type
// names and registered filters are looked up. Small ini texts go through the readers, and the
// results are compared with values written out here. Two layouts occur: ReadMediaTypeGroups takes
// dotted keys from one [MGT] section, while LoadGraphBuilderSettings takes [MTG] and one section
// per group. The loader fills globals such as MTGSettings and BlackList, so tests that change the
// groups put the built-in ones back at their end. Filter listings run against a scripted registry.
GUID G(const char* text) {
  GUID g{};
  EXPECT_TRUE(com::StringToGUID(text, g)) << text;
  return g;
}

rtl::TMemIniFile IniOf(std::string_view text) {
  rtl::TMemIniFile ini;
  ini.SetText(text);
  return ini;
}

TEST(MediaTypeGroups, BuiltInGroupsParseByKeyWhateverTheOrder) {
  const TMTGSettings s = DefaultMediaTypeGroups();
  ASSERT_EQ(s.Count, 12);
  ASSERT_EQ(s.Groups.size(), 12u);
  const char* names[] = {"MPEG Layer II", "MPEG Layer III", "Vorbis", "Dolby AC3", "XviD", "DivX 3",
                         "DivX 4", "DivX 5", "MPEG 1 Video", "MPEG 2 Video", "AAC Audio", "H264"};
  // Runs parallel to names: entry 7, DivX 5, has ten subtypes, the ten codes listed further down.
  const int subCounts[] = {1, 1, 2, 1, 2, 2, 2, 10, 1, 1, 3, 4};
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(s.Groups[i].Name, names[i]);
    ASSERT_EQ(s.Groups[i].TypeCount, 1);
    EXPECT_EQ(s.Groups[i].Types[0].SubCount, subCounts[i]);
    // Indices count from 0, so the audio groups are 1 to 4 and 11 (AAC Audio); the other seven are
    // video.
    EXPECT_EQ(s.Groups[i].Types[0].MajorType, i == 0 || i == 1 || i == 2 || i == 3 || i == 10
                                                  ? G("{73647561-0000-0010-8000-00AA00389B71}")
                                                  : G("{73646976-0000-0010-8000-00AA00389B71}"));
  }
  // Group 9's preferred decoder; DivX 3 has no Preferred key; group 6 lists SubType1 first.
  EXPECT_EQ(s.Groups[8].Preferred.Name, "MPEG Video Decoder");
  EXPECT_EQ(s.Groups[8].Preferred.CLSID, G("{FEB50740-7BEF-11CE-9BD9-0000E202599C}"));
  EXPECT_EQ(s.Groups[5].Preferred, TFilterItem{});
  // These are the codes DIV3 and then div3: the number in the key decides the place, not the
  // position of the line in the text.
  EXPECT_EQ(s.Groups[5].Types[0].SubTypes[0], G("{33564944-0000-0010-8000-00AA00389B71}"));
  EXPECT_EQ(s.Groups[5].Types[0].SubTypes[1], G("{33766964-0000-0010-8000-00AA00389B71}"));
  EXPECT_EQ(s.Groups[9].Types[0].SubTypes[0], G("{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}"));  // "1 "
  // DivX 5: DIV5 div5 DIV6 div6 DIVX divx DX50 dx50 DVX1 dvx1.
  const char* fourccs[] = {"DIV5", "div5", "DIV6", "div6", "DIVX", "divx", "DX50", "dx50", "DVX1", "dvx1"};
  for (int k = 0; k < 10; ++k) {
    const char* f = fourccs[k];
    // The first character goes into the lowest byte: DIV5 becomes 0x35564944, the first field of
    // the GUID.
    EXPECT_EQ(s.Groups[7].Types[0].SubTypes[size_t(k)], com::FourCCGUID(com::MakeFourCC(f[0], f[1], f[2], f[3]))) << f;
  }
  // Start-up left them in force.
  EXPECT_EQ(MTGSettings.Count, 12);
}

// This reader trusts Count: with Count=2 and one group present it still delivers two entries.
// LoadGraphBuilderSettings differs and skips a group whose section is missing. A negative or
// unreadable count reads as 0, and spaces around key and value do not matter.
TEST(MediaTypeGroups, DamagedLayoutReadsDefaultsAndNeverFails) {
  struct Case {
    const char* text;
    int32_t groups;
    std::string firstName;
    int32_t firstTypes;
  };
  const Case cases[] = {
      {"", 0, "", 0},
      {"[MGT]\nCount=abc\n", 0, "", 0},
      {"[MGT]\nCount=-4\n", 0, "", 0},
      // A count above the keys present: the missing groups take their defaults.
      {"[MGT]\nCount=2\nMediaTypeGroup1.Name=A\n", 2, "A", 0},
      {"[MGT]\n Count = 1 \nMediaTypeGroup1.Count=x\n", 1, "MediaTypeGroup1", 0},
      {"[MGT]\nCount=1\nMediaTypeGroup1.Count=1\nMediaTypeGroup1.MajorType1=not a guid\n"
       "MediaTypeGroup1.MajorType1.SubCount=1\n",
       1, "MediaTypeGroup1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto ini = IniOf(c.text);
    TMTGSettings s;
    EXPECT_EQ(ReadMediaTypeGroups(&ini, s), com::S_OK);
    EXPECT_EQ(s.Count, c.groups);
    ASSERT_EQ(s.Groups.size(), size_t(c.groups));
    if (c.groups > 0) {
      EXPECT_EQ(s.Groups[0].Name, c.firstName);
      EXPECT_EQ(s.Groups[0].TypeCount, c.firstTypes);
      if (c.firstTypes > 0) {
        // An unreadable GUID becomes GUID_NULL but keeps its slot. The same goes for a subtype
        // that is counted but has no key, so SubCount=1 gives exactly one null entry.
        EXPECT_EQ(s.Groups[0].Types[0].MajorType, com::GUID_NULL);
        EXPECT_EQ(s.Groups[0].Types[0].SubTypes, std::vector<GUID>{com::GUID_NULL});
      }
    }
  }
  TMTGSettings s;
  // Having no ini at all is an error, whereas an empty one succeeds with zero groups.
  EXPECT_EQ(ReadMediaTypeGroups(nullptr, s), com::E_FAIL);
}

// The text is split at the first bar and the rest must be a GUID in braces, in either letter case.
// "A|B|{...}" therefore leaves "B|{...}" as the GUID part and fails. A failed parse yields an
// empty item, not one with the name alone.
TEST(FilterItems, TextFormRoundTripsAndRejectsWhatIsNoGuid) {
  struct Case {
    const char* text;
    TFilterItem item;
  };
  const GUID dec = G("{FEB50740-7BEF-11CE-9BD9-0000E202599C}");
  const Case cases[] = {
      {"MPEG Video Decoder|{FEB50740-7BEF-11CE-9BD9-0000E202599C}", {"MPEG Video Decoder", dec}},
      {"MPEG Video Decoder|{feb50740-7bef-11ce-9bd9-0000e202599c}", {"MPEG Video Decoder", dec}},
      {"Auto|{00000000-0000-0000-0000-000000000000}", AutoFilterItem},
      {"A|B|{FEB50740-7BEF-11CE-9BD9-0000E202599C}", {}},  // the first bar decides
      {"No bar at all", {}},
      {"Name|not a guid", {}},
      {"Name|FEB50740-7BEF-11CE-9BD9-0000E202599C", {}},
      {"|", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseFilterItem(c.text), c.item);
  }
  EXPECT_EQ(FilterItemToText(AutoFilterItem), "Auto|{00000000-0000-0000-0000-000000000000}");
  const TFilterItem item{"Name", dec};
  // The round trip holds for names without a bar; a bar inside the name would move the split.
  EXPECT_EQ(ParseFilterItem(FilterItemToText(item)), item);
}

// Typed from the published identifiers, not from the code.
TEST(NamedTypes, TablesCarryThePublishedIdentifiers) {
  // The sizes are fixed on purpose: adding or removing a table row means changing these numbers
  // too.
  EXPECT_EQ(MajorTypeNames.size(), 14u);
  EXPECT_EQ(SubTypeNames.size(), 53u);
  const std::pair<const char*, const char*> majors[] = {
      {"MEDIATYPE_Audio", "{73647561-0000-0010-8000-00AA00389B71}"},
      {"MEDIATYPE_Video", "{73646976-0000-0010-8000-00AA00389B71}"},
      {"MEDIATYPE_Stream", "{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
      {"MEDIATYPE_MPEG2_PES", "{E06D8020-DB46-11CF-B4D1-00805F6CBBEA}"},
      {"MEDIATYPE_AnalogVideo", "{0482DDE1-7817-11CF-8A03-00AA006ECB65}"},
      {"MEDIATYPE_AnalogAudio", "{0482DEE1-7817-11CF-8A03-00AA006ECB65}"},
      {"MEDIATYPE_AUXLine21Data", "{670AEA80-3A82-11D0-B79B-00AA003767A7}"},
      {"MEDIATYPE_Text", "{73747874-0000-0010-8000-00AA00389B71}"},
  };
  for (const auto& [name, guid] : majors) EXPECT_EQ(TypeNameToGuid(MajorTypeNames, name), G(guid)) << name;
  const std::pair<const char*, const char*> subs[] = {
      {"MEDIASUBTYPE_None", "{E436EB8E-524F-11CE-9F53-0020AF0BA770}"},
      {"MEDIASUBTYPE_MPEG1Packet", "{E436EB80-524F-11CE-9F53-0020AF0BA770}"},
      {"MEDIASUBTYPE_MPEG1Payload", "{E436EB81-524F-11CE-9F53-0020AF0BA770}"},
      {"MEDIASUBTYPE_MPEG1Audio", "{E436EB87-524F-11CE-9F53-0020AF0BA770}"},
      {"MEDIASUBTYPE_MPEG2_AUDIO", "{E06D802B-DB46-11CF-B4D1-00805F6CBBEA}"},
      {"MEDIASUBTYPE_DOLBY_AC3", "{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}"},
      {"MEDIASUBTYPE_DTS", "{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}"},
      {"MEDIASUBTYPE_DVD_LPCM_AUDIO", "{E06D8032-DB46-11CF-B4D1-00805F6CBBEA}"},
      {"MEDIASUBTYPE_DVD_SUBPICTURE", "{E06D802D-DB46-11CF-B4D1-00805F6CBBEA}"},
      {"MEDIASUBTYPE_MPEG2_VIDEO", "{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}"},
      {"MEDIASUBTYPE_AnalogVideo_NTSC_M", "{0482DDE2-7817-11CF-8A03-00AA006ECB65}"},
      {"MEDIASUBTYPE_AnalogVideo_PAL_B", "{0482DDE5-7817-11CF-8A03-00AA006ECB65}"},
      {"MEDIASUBTYPE_AnalogVideo_PAL_N", "{0482DDEB-7817-11CF-8A03-00AA006ECB65}"},
      {"MEDIASUBTYPE_AnalogVideo_SECAM_B", "{0482DDF0-7817-11CF-8A03-00AA006ECB65}"},
      {"MEDIASUBTYPE_AnalogVideo_SECAM_L", "{0482DDF6-7817-11CF-8A03-00AA006ECB65}"},
      {"MEDIASUBTYPE_MP3", "{00000055-0000-0010-8000-00AA00389B71}"},
      {"MEDIASUBTYPE_AVI_AC3", "{00002000-0000-0010-8000-00AA00389B71}"},
      {"FOURCC_AVC1", "{8D2D71CB-243F-45E3-B2D8-5FD7867EC09B}"},
      {"FOURCC_AVC2", "{41435641-0000-0010-8000-00AA00389B71}"},
      {"FOURCC_XVID", "{44495658-0000-0010-8000-00AA00389B71}"},
      {"FOURCC_H264", "{34363248-0000-0010-8000-00AA00389B71}"},
  };
  for (const auto& [name, guid] : subs) EXPECT_EQ(TypeNameToGuid(SubTypeNames, name), G(guid)) << name;
  // Every other FOURCC_ row: the four characters as a little-endian number.
  for (const TNamedGuid& row : SubTypeNames) {
    // AVC1 and AVC2 are left out because their GUIDs do not spell their names; both are checked in
    // the list above.
    if (row.Name.rfind("FOURCC_", 0) != 0 || row.Name == "FOURCC_AVC1" || row.Name == "FOURCC_AVC2") continue;
    const std::string f = row.Name.substr(7);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(row.Guid, com::FourCCGUID(com::MakeFourCC(f[0], f[1], f[2], f[3]))) << row.Name;
  }
  // Names are unique, and so are the GUIDs, so the lookups go both ways.
  for (const auto* table : {&MajorTypeNames, &SubTypeNames})
    for (const TNamedGuid& row : *table) {
      // If two rows shared a GUID, the lookup would give one name for both and the check would
      // fail for the other row.
      EXPECT_EQ(GuidToTypeName(*table, row.Guid), row.Name);
      EXPECT_EQ(TypeNameToGuid(*table, row.Name), row.Guid);
    }
}

// A GUID that is in no row comes back as its text, and that text is accepted in place of a name,
// so unlisted types survive a trip through the names. A text that is neither gives GUID_NULL.
TEST(NamedTypes, LookupsFallBackToTheGuidText) {
  EXPECT_EQ(GuidToTypeName(SubTypeNames, G("{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}")), "MEDIASUBTYPE_MPEG2_VIDEO");
  EXPECT_EQ(GuidToTypeName(SubTypeNames, TestSub(1)), com::GUIDToString(TestSub(1)));
  EXPECT_EQ(TypeNameToGuid(SubTypeNames, com::GUIDToString(TestSub(1))), TestSub(1));
  EXPECT_EQ(TypeNameToGuid(SubTypeNames, "mediasubtype_mp3"), com::GUID_NULL);  // case counts
  EXPECT_EQ(TypeNameToGuid(SubTypeNames, "Unknown"), com::GUID_NULL);
}

TEST(FilterItems, SortIgnoresCaseAndMatchesAPlainSort) {
  TFilterItemList list;
  list.Add({"beta", {}});
  list.Add({"Beta2", {}});
  list.Add({"alpha", {}});
  list.Add({"Alpha0", {}});
  SortFilterItems(list);
  EXPECT_EQ(list.Items[0].Name, "alpha");
  EXPECT_EQ(list.Items[1].Name, "Alpha0");
  EXPECT_EQ(list.Items[2].Name, "beta");

  // The fixed seed gives the same 200 lists on every run. They hold 0 to 39 items, so empty and
  // single-item lists can occur.
  std::mt19937 rng(77);
  // '_' and '[' lie between the upper-case and lower-case letters in ASCII, so their place depends
  // on which way the comparison folds case.
  const std::string alphabet = "aAbBcC _z[Z";
  for (int round = 0; round < 200; ++round) {
    TFilterItemList l;
    const int n = int(rng() % 40);
    for (int i = 0; i < n; ++i) {
      std::string name;
      // k runs down to 0 inclusive, so a name has one to five characters and is never empty.
      for (int k = int(rng() % 5); k >= 0; --k) name += alphabet[rng() % alphabet.size()];
      l.Add({name, {}});
    }
    auto expected = l.Items;
    std::sort(expected.begin(), expected.end(),
              [](const TFilterItem& a, const TFilterItem& b) { return CompareFilterNames(a.Name, b.Name) < 0; });
    // Sorts the original list, while expected is a sorted copy. They are compared by
    // CompareFilterNames and not by equality, because "aB" and "Ab" rank the same and either may
    // come first.
    SortFilterItems(l);
    ASSERT_EQ(l.Items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(CompareFilterNames(l.Items[i].Name, expected[i].Name), 0) << round << " " << i;
  }
}

TEST(FilterListings, RenderersLegacyFiltersAndGroupDecoders) {
  dshow::RegisterClasses();
  TScriptRegistry reg;
  // A decoder for a test group, one that does not output the group's major type, and one below DO_NOT_USE.
  reg.Add({TestClass(1), "Group decoder", {In({TestSub(1)})}, {Out({MediaType(dshow::MEDIATYPE_Video, TestSub(9))})},
           dshow::MERIT_NORMAL});
  reg.Add({TestClass(2), "Audio only", {In({TestSub(1)})}, {Out({MediaType(dshow::MEDIATYPE_Audio, TestSub(9))})},
           dshow::MERIT_NORMAL});
  reg.Add({TestClass(3), "Unlisted", {In({TestSub(1)})}, {Out({MediaType(dshow::MEDIATYPE_Video, TestSub(9))})},
           dshow::MERIT_SW_COMPRESSOR});
  TMediaTypeGroup group;
  // The counts are kept beside the vectors and must be set by hand to match: two subtypes here,
  // two types in TypeCount below.
  group.Types = {{com::GUID_NULL, {TestSub(7), TestSub(1)}, 2}};
  group.Types[0].MajorType = com::GUID_NULL;
  group.Types.push_back({dshow::MEDIATYPE_Video, {TestSub(2)}, 1});
  group.TypeCount = 2;
  TFilterItemList list;
  ASSERT_EQ(GetGroupFilters(group, list), com::S_OK);
  // All three filters take TestSub(1). "Audio only" has the same merit as the first, so its output
  // type keeps it out, and the null major type of the group's first entry does not let it in.
  // "Unlisted" puts out video, so its merit keeps it out.
  ASSERT_EQ(list.Count, 1);
  EXPECT_EQ(list.Items[0], (TFilterItem{"Group decoder", TestClass(1)}));

  reg.AddDevices(dshow::CLSID_AudioRendererCategory,
                 {com::TDeviceInfo::Make("Speakers", "", TestClass(4)), com::TDeviceInfo::Make("No class", "", com::GUID_NULL)});
  ASSERT_EQ(GetAudioRenderers(list), com::S_OK);
  // Looked up by search and not by position, since the listing may hold other registered renderers
  // as well.
  EXPECT_NE(std::find(list.Items.begin(), list.Items.end(), TFilterItem{"Speakers", TestClass(4)}), list.Items.end());
  EXPECT_NE(std::find(list.Items.begin(), list.Items.end(), TFilterItem{"No class", com::GUID_NULL}), list.Items.end());

  // Reuses the list that just held "No class" with a null CLSID. The loop below finds no null, so
  // the call replaces the old contents and leaves out filters without a class.
  ASSERT_EQ(GetLegacyFilters(list), com::S_OK);
  EXPECT_NE(std::find(list.Items.begin(), list.Items.end(), TFilterItem{"Group decoder", TestClass(1)}), list.Items.end());
  for (const auto& item : list.Items) EXPECT_NE(item.CLSID, com::GUID_NULL) << item.Name;
}

// Two renderers are offered without any registration. Once the enhanced renderer's class is
// registered, the next call adds it as the third item, so the check happens on each call and the
// order of the first two stays.
TEST(FilterListings, EnhancedRendererOfferedOnlyWhereItCanBeMade) {
  TFilterItemList list;
  ASSERT_EQ(GetVideoRenderers(list), com::S_OK);
  ASSERT_EQ(list.Count, 2);
  EXPECT_EQ(list.Items[0], (TFilterItem{"Video Mixing Renderer 9", kVMR9RendererID}));
  EXPECT_EQ(list.Items[1], (TFilterItem{"DirectX Video Renderer", kOwnRendererID}));

  TScriptRegistry reg;
  reg.Add({CLSID_EnhancedVideoRenderer, "EVR", {In({})}, {}});
  ASSERT_EQ(GetVideoRenderers(list), com::S_OK);
  ASSERT_EQ(list.Count, 3);
  EXPECT_EQ(list.Items[2], (TFilterItem{"Enhanced Video Renderer", kEVRRendererID}));
}

TEST(GraphBuilderSettings, BuiltInsKeptUntilTheFileHoldsGroupsAndTheFirstSaveWritesThemAll) {
  const char* keep[] = {"", "[MTG]\nCount=0\n", "[MTG]\nCount=abc\n[MediaTypeGroup1]\nName=X\n",
                        "[MTG]\nCount=2\n"};  // names no group present
  for (const char* text : keep) {
    SCOPED_TRACE(text);
    std::vector<std::string> lines;
    // Emptied first, so the twelve groups checked below must come from this load and not from an
    // earlier test.
    MTGSettings = {};
    LoadGraphBuilderSettings(IniOf(text), [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(MTGSettings.Count, 12);
    EXPECT_EQ(MTGSettings.Groups[8].Name, "MPEG 1 Video");
    // A log line is expected just for the last two texts, where the count is unreadable or names
    // groups that are not there. An empty file and Count=0 bring the built-in groups silently.
    EXPECT_EQ(lines.empty(), std::string(text).find("abc") == std::string::npos && std::string(text).find("=2") == std::string::npos);
  }
  // Defaults of the other keys.
  EXPECT_EQ(PreferredAudioRenderer, AutoFilterItem);
  EXPECT_EQ(PreferredVideoRenderer, AutoFilterItem);
  EXPECT_TRUE(UseWaveOut);
  EXPECT_TRUE(BlackList.Ignore);
  EXPECT_FALSE(BlackList.ShowConfirmation);

  // The foreign section must still be there after saving: the save writes its own keys into the
  // existing ini and leaves others alone.
  rtl::TMemIniFile ini = IniOf("[Other]\nKey=Value\n");
  SaveGraphBuilderSettings(ini);
  EXPECT_EQ(ini.ReadInteger("MTG", "Count", 0), 12);
  EXPECT_TRUE(ini.SectionExists("MediaTypeGroup12"));
  EXPECT_EQ(ini.ReadString("MediaTypeGroup9", "Preferred", ""),
            "MPEG Video Decoder|{FEB50740-7BEF-11CE-9BD9-0000E202599C}");
  EXPECT_EQ(ini.ReadString("Other", "Key", ""), "Value");
  // The round trip keeps the bytes.
  const std::string first = ini.GetText();
  LoadGraphBuilderSettings(ini);
  rtl::TMemIniFile again = IniOf(first);
  // Saves over a copy of the text that was just loaded. Rewriting equal values must not move,
  // repeat or reformat a line, or the byte comparison fails.
  SaveGraphBuilderSettings(again);
  EXPECT_EQ(again.GetText(), first);
  LoadDefaultMediaTypeGroups();
}

TEST(GraphBuilderSettings, DamagedEntriesAreSkippedWithALogLine) {
  std::vector<std::string> lines;
  // One text gathers many kinds of damage, so the checks also show that a bad entry does not stop
  // the reading of those after it.
  LoadGraphBuilderSettings(IniOf("[MTG]\nCount=3\n"
                                 "[MediaTypeGroup1]\nName=One\nPreferred=Mine|not a guid\nCount=1\nMajorType1=bad\n"
                                 "MajorType1.SubCount=1 \nMajorType1.SubType0={E06D8026-DB46-11CF-B4D1-00805F6CBBEA}\n"
                                 "[MediaTypeGroup3]\nCount=x\n"
                                 "[Blacklist]\nCount=4\n0=Bad|{79376820-07D0-11CF-A24D-0020AFD79767}\n1=no guid\n"
                                 "3=Worse|{E30629D1-27E5-11CE-875D-00608CB78066}\n"
                                 "[Ignore]\nFilters=0\n[Show]\nConfirmation=1\n[General]\nWaveOut=0\n"),
                           [&](const std::string& l) { lines.push_back(l); });
  // Count=3, but section 2 is absent, so two groups remain and the third moves up to index 1.
  ASSERT_EQ(MTGSettings.Count, 2);
  EXPECT_EQ(MTGSettings.Groups[0].Name, "One");
  // The name survives a bad GUID here, while ParseFilterItem would return an empty item for the
  // same text.
  EXPECT_EQ(MTGSettings.Groups[0].Preferred, (TFilterItem{"Mine", com::GUID_NULL}));
  EXPECT_EQ(MTGSettings.Groups[0].Types[0].MajorType, com::GUID_NULL);
  EXPECT_EQ(MTGSettings.Groups[0].Types[0].SubTypes, std::vector<GUID>{G("{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}")});
  // A group without a Name key takes its section's name, which keeps the number 3 from the file
  // although the group now stands second.
  EXPECT_EQ(MTGSettings.Groups[1].Name, "MediaTypeGroup3");
  EXPECT_EQ(MTGSettings.Groups[1].TypeCount, 0);
  // Count=4 covers the keys 0 to 3. Key 1 has no valid item and key 2 is absent, so 0 and 3
  // remain, and "Worse" from key 3 ends at index 1.
  ASSERT_EQ(BlackList.Filters.Count, 2);
  EXPECT_EQ(BlackList.Filters.Items[1].Name, "Worse");
  // These three values are the opposite of the defaults checked in the previous test, so they can
  // only come from the file.
  EXPECT_FALSE(BlackList.Ignore);
  EXPECT_TRUE(BlackList.ShowConfirmation);
  EXPECT_FALSE(UseWaveOut);
  // The comparison is exact in text and order. Skipped entries are reported, and an absent
  // blacklist key shows as empty text. The bad Preferred, MajorType1 and Count values are replaced
  // without a line.
  const std::vector<std::string> expected = {
      "GraphBuilder settings: [MediaTypeGroup2] missing - skipped",
      "GraphBuilder settings: [Blacklist] 1 \"no guid\" names no filter - skipped",
      "GraphBuilder settings: [Blacklist] 2 \"\" names no filter - skipped",
  };
  EXPECT_EQ(lines, expected);
  LoadDefaultMediaTypeGroups();
}

}  // namespace
}  // namespace playback::graph::testing
