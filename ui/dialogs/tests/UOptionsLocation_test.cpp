/*
 * Checks the city box of the options dialog, from the table of positions behind it to the dish
 * angle worked out for the chosen city. The plain tests cover the table and its conversion to
 * decimal degrees; the fixture tests run a real dialog on a headless backend. A city comes from
 * the stored index or a key press, and its position goes into the site held by DiSEqCIni(), which
 * ComputeUsalsAngle then uses without being handed it. That site is shared and outlives the
 * dialog, so the fixture sets it to a known value before each test and clears it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "core/ULog.h"
#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "core/uLangConst.h"
#include "hardware/diseqc/UDiSEqC.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/evr/Evr.h"
#include "platform/media/MediaFilters.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/forms/Input.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "ui/UOrbitPos.h"
#include "ui/dialogs/UOptions.h"

namespace {

namespace gb = playback::graph;
using hardware::TDiSEqCSite;

// The two decimals are minutes, not hundredths: 50.47 gives 5047, whose last two digits 47 are
// below 60, while 50.75 would be refused. The tolerance absorbs the rounding of the product but
// still rejects a third decimal.
bool IsDegMin(double v) {
  const double hundredths = std::fabs(v) * 100;
  const double whole = std::round(hundredths);
  return std::fabs(hundredths - whole) < 1e-6 && std::llround(whole) % 100 < 60;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Names sort with their letters folded ("Zürich" as "Zurich"): two
// neighbours are checked up to the first letter that is not plain ASCII.
bool InOrder(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Byte values say nothing about the place of such a letter: in UTF-8 "ü" starts with 0xC3,
    // above "z", although it sorts as "u". The pair is therefore accepted undecided.
    if ((a[i] & 0x80) || (b[i] & 0x80)) return true;
    const char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
    if (x != y) return x < y;
  }
  // One name is the start of the other here, so the shorter must come first. Equal names pass too;
  // the set of names in the table test catches those.
  return a.size() <= b.size();
}

TEST(CityTable, EveryRowIsAUniqueCityInOrderInDegreesAndMinutes) {
  ASSERT_EQ(ui::OrbitPos.size(), 1199u);
  std::set<std::string> names;
  for (size_t i = 0; i < ui::OrbitPos.size(); ++i) {
    const ui::TOrbitPos& c = ui::OrbitPos[i];
    std::string lower(c.Name);
    for (char& ch : lower) ch = LowerAscii(ch);
    // The box finds a city by its text: a second one of a name could never be chosen.
    EXPECT_TRUE(names.insert(lower).second) << i << " " << c.Name;
    EXPECT_TRUE(IsDegMin(c.Latitude)) << i << " " << c.Name << " " << c.Latitude;
    EXPECT_TRUE(IsDegMin(c.Longitude)) << i << " " << c.Name << " " << c.Longitude;
    EXPECT_NE(c.Latitude, 0.0) << i << " " << c.Name;  // no USALS angle there
    // The limits are in the stored form as well, so -45.52 is 45 degrees 52 minutes south.
    // Longitudes count west as positive: Eugene is 123.05, Aachen -6.05.
    EXPECT_GE(c.Latitude, -45.52) << c.Name;
    EXPECT_LE(c.Latitude, 65.41) << c.Name;
    EXPECT_GE(c.Longitude, -179.12) << c.Name;
    EXPECT_LE(c.Longitude, 175.14) << c.Name;
    if (i > 0) EXPECT_TRUE(InOrder(ui::OrbitPos[i - 1].Name, c.Name)) << i << " " << ui::OrbitPos[i - 1].Name << " " << c.Name;
  }

  struct Row {
    size_t index;
    const char* name;
    double lat, lon;
  };
  // The settings keep a city as its row number, so a row inserted, removed or moved would make
  // stored numbers mean another city. These samples tie numbers to cities at both ends and in the
  // middle.
  const Row given[] = {
      {0, "Aachen", 50.47, -6.05},     {1, "Aalborg", 57.03, -9.56},  {4, "Abidjan", 5.19, 4.02},
      {327, "Essen", 52.43, -7.56},    {328, "Eugene", 44.03, 123.05}, {1196, "Zomba", -15.22, -35.22},
      {1198, "Zwickau", 50.44, -12.3},
  };
  for (const Row& r : given) {
    EXPECT_STREQ(ui::OrbitPos[r.index].Name, r.name) << r.index;
    EXPECT_EQ(ui::OrbitPos[r.index].Latitude, r.lat) << r.name;
    EXPECT_EQ(ui::OrbitPos[r.index].Longitude, r.lon) << r.name;
  }
  EXPECT_EQ(ui::kDefaultCity, 328);
}

TEST(CityTable, DegreesAndMinutesBecomeDecimalDegrees) {
  // The sign covers the minutes too: -15.22 is -(15 + 22/60), about -15.367, and not -15 + 22/60.
  // The rows 0.59 and 7.0 cover no whole degrees and no minutes.
  const std::pair<double, double> cases[] = {
      {50.47, 50 + 47.0 / 60}, {-15.22, -(15 + 22.0 / 60)}, {-12.3, -12.5}, {44.03, 44.05},
      {0.59, 59.0 / 60},       {-179.12, -179.2},           {7.0, 7.0},
  };
  for (auto [stored, degrees] : cases) EXPECT_NEAR(ui::OrbitPosDegrees(stored), degrees, 1e-12) << stored;
}

class LocationBox : public ConfigFixture {
protected:
  LocationBox() {
    Start();
    media::RegisterMediaFilters();
    evr::RegisterVideoRenderers();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    vcl::SetDialogs(std::make_unique<vcl::THeadlessDialogs>());
    dir_.write("install/prog/Language/English.lng", "[Dialog]\n");
    gb::LoadDefaultMediaTypeGroups();
    // The site DiSEqC.ini gave.
    hardware::DiSEqCIni().SetSite(kIniSite);
  }
  // The form goes first, while the backend and the settings still exist, and queued messages are
  // handled before the backend is removed. The rest resets process-wide state that the next test
  // would otherwise inherit.
  ~LocationBox() override {
    form.reset();
    win::ProcessMessages();
    vcl::SetDialogs(nullptr);
    vcl::SetBackend(nullptr);
    hardware::FreeDVBDevices();
    hardware::DiSEqCIni().SetSite({});
    core::FreeSettings();
    core::FreeLog();
    core::ResetBuiltInTexts();
  }
  void Open() { form = std::make_unique<ui::TfrmOptions>(&vcl::Application()); }
  // The user steps the box down onto the city from the one before it.
  void Pick(const char* name) {
    form->Show();
    form->cbLocation->SetItemIndex(form->cbLocation->Items().IndexOf(name) - 1);
    form->cbLocation->SetFocus();
    vcl::input::PressKey(*form, win::VK_DOWN);
  }
  static constexpr TDiSEqCSite kIniSite{52.52, -13.40};
  std::unique_ptr<ui::TfrmOptions> form;
};

TEST_F(LocationBox, WithoutAStoredCityEugeneIsChosenAndItsPositionConverted) {
  Open();
  EXPECT_EQ(form->cbLocation->Items().Count(), 1199);
  EXPECT_EQ(form->cbLocation->ItemIndex(), 328);
  EXPECT_EQ(form->cbLocation->Text, "Eugene");
  const TDiSEqCSite& site = hardware::DiSEqCIni().Site();
  // The table holds 44.03 and 123.05, that is 44 degrees 3 minutes and 123 degrees 5 minutes; the
  // unconverted numbers would fail here.
  EXPECT_NEAR(site.Latitude, 44.05, 1e-12);
  EXPECT_NEAR(site.Longitude, 123 + 5.0 / 60, 1e-12);
  // The creation writes the default at once.
  EXPECT_EQ(core::GetSettings().ReadString("DiSEqC", "City", ""), "328");
}

TEST_F(LocationBox, StoredIndexesInsideAndOutsideTheTable) {
  // A number outside 0 to 1198 selects nothing and is written back as -1, whatever it was. Text
  // that is no number falls back to the default city instead.
  struct Row {
    const char* stored;
    int index;
    const char* text;
    const char* written;
  } rows[] = {
      {"0", 0, "Aachen", "0"},   {"1198", 1198, "Zwickau", "1198"}, {"1199", -1, "", "-1"},
      {"-1", -1, "", "-1"},      {"-7", -1, "", "-1"},              {"99999", -1, "", "-1"},
      {"abc", 328, "Eugene", "328"},
  };
  for (const Row& r : rows) {
    // The row before may have left a city's position in the shared site: without this, "1199"
    // would be compared with what "1198" set.
    hardware::DiSEqCIni().SetSite(kIniSite);
    core::GetSettings().WriteString("DiSEqC", "City", r.stored);
    Open();
    EXPECT_EQ(form->cbLocation->ItemIndex(), r.index) << r.stored;
    EXPECT_EQ(form->cbLocation->Text, r.text) << r.stored;
    const TDiSEqCSite site = hardware::DiSEqCIni().Site();
    if (r.index < 0) {
      // Nothing chosen: DiSEqC.ini's site stays.
      EXPECT_EQ(site.Latitude, kIniSite.Latitude) << r.stored;
      EXPECT_EQ(site.Longitude, kIniSite.Longitude) << r.stored;
    } else {
      EXPECT_NEAR(site.Latitude, ui::OrbitPosDegrees(ui::OrbitPos[size_t(r.index)].Latitude), 1e-12) << r.stored;
      EXPECT_NEAR(site.Longitude, ui::OrbitPosDegrees(ui::OrbitPos[size_t(r.index)].Longitude), 1e-12) << r.stored;
    }
    EXPECT_EQ(core::GetSettings().ReadString("DiSEqC", "City", ""), r.written) << r.stored;
    // Open() builds the new form before it releases the old one, so without this two dialogs would
    // exist for a moment.
    form.reset();
  }
  // Only the text that is no number is logged.
  const std::string folder = core::GetLog().Folder();
  core::FreeLog();
  std::string log;
  rtl::ReadFileBytes(folder + "osd.log", log);
  EXPECT_NE(log.find("[DiSEqC] City \"abc\" is not valid - 328 used"), std::string::npos) << log;
  // Of the stored values only 99999 starts with a 9, so this stands for the numbers out of range.
  EXPECT_EQ(log.find("City \"9"), std::string::npos) << log;
}

TEST_F(LocationBox, APickActsAtOnceAndOnlyOKStoresIt) {
  Open();
  Pick("Moscow");
  ASSERT_EQ(form->cbLocation->Text, "Moscow");
  const int moscow = form->cbLocation->ItemIndex();
  EXPECT_NEAR(hardware::DiSEqCIni().Site().Latitude, 55.75, 1e-12);
  EXPECT_NEAR(hardware::DiSEqCIni().Site().Longitude, -(37 + 37.0 / 60), 1e-12);
  // Cancel leaves the stored city alone but does not take back the position: the site stays at
  // Moscow's 55.45, which is 55 + 45/60 = 55.75 degrees.
  vcl::input::Click(*form->btnCancel);
  EXPECT_EQ(core::GetSettings().ReadString("DiSEqC", "City", ""), "328");
  EXPECT_NEAR(hardware::DiSEqCIni().Site().Latitude, 55.75, 1e-12);
  form->Show();
  vcl::input::Click(*form->btnOK);
  EXPECT_EQ(core::GetSettings().ReadString("DiSEqC", "City", ""), std::to_string(moscow));
}

// Reference bytes from tools/usals_vectors.py (dish geometry, not the
// receiver's formula) for the cities' positions in decimal degrees, e.g.
// "usals_vectors.py 55.75 -37.6166666 192 130 360 750 3550". Read as they
// are stored (55.45 taken for degrees) every one of these would be off.
TEST_F(LocationBox, UsalsAnglesOfAChosenCityMatchTheDishGeometry) {
  // The position is in tenths of a degree east, so 192 is 19.2. The first hex digit gives the
  // direction, D for negative and E for positive angles, and the other three the angle in
  // sixteenths of a degree: 0x141 is 321, and 321/16 is 20.06 for the -20.093 below.
  struct Row {
    const char* name;
    uint16_t pos;
    uint8_t hi, lo;
  } rows[] = {
      {"Moscow", 192, 0xD1, 0x41},   // -20.093 deg (as stored: 0x3D)
      {"Moscow", 130, 0xD1, 0xAD},   // -26.818 deg (as stored: 0xA9)
      {"Moscow", 360, 0xD0, 0x1C},   // -1.767 deg (as stored: 0x18)
      {"Moscow", 750, 0xE2, 0x89},   // +40.557 deg (as stored: 0x8E)
      {"Moscow", 3550, 0xD2, 0xE2},  // -46.137 deg (as stored: 0xDE)
      {"Eugene", 2390, 0xE0, 0x25},  // +2.337 deg
      {"Eugene", 2210, 0xD1, 0x1D},  // -17.824 deg (as stored: 0x1E)
      {"Eugene", 2700, 0xE2, 0x4D},  // +36.820 deg
  };
  Open();
  for (const Row& r : rows) {
    Pick(r.name);
    ASSERT_EQ(form->cbLocation->Text, r.name);
    hardware::TDiSEqCStep step = hardware::GotoAngularTemplate();
    ASSERT_TRUE(hardware::ComputeUsalsAngle(r.pos, step)) << r.name << " " << r.pos;
    EXPECT_EQ(step.Payload[3], r.hi) << r.name << " " << r.pos;
    EXPECT_EQ(step.Payload[4], r.lo) << r.name << " " << r.pos;
  }
}

}  // namespace
