// The world file and the builder make the same world.
#include "sim/tuner/WorldFile.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

using namespace sim;

namespace {

// BuiltWorld must describe this same world, so change the two together. Keys left out here check
// the reader's defaults against the builder's. Being a raw string, it holds device paths with
// their real backslashes, which the builder has to escape.
const char* kWorldText = R"([Site]
Latitude=52.5
Longitude=13.4

[Transponder 1]
Satellite=192
Name=Astra 1
Frequency=11836
Polarisation=h
SymbolRate=27500
File=astra.ts

[Transponder 2]
Satellite=192
Frequency=12188
Polarisation=V
SymbolRate=27500
System=S2
Modulation=27
File=/abs/hd.ts
Pacing=Fast
Loop=0
Strength=-60000
Quality=55
LockDelay=250
Seed=3
Garbage=0.01
GarbageMax=32
Errors=0.002
CutOnRetune=1

[Cable 1]
Frequency=346000
SymbolRate=6900
QAM=256
File=cable.ts

[Terrestrial 1]
Frequency=506000
Bandwidth=7

[ATSC 1]
Frequency=57000

[Tuner 1]
Name=Sim S2 Tuner
DevicePath=\\?\pci#ven_1131&dev_7146&subsys_101c13c2
Types=S
PidSlots=32
Samples=List:188,376
Odu=Committed
Ports=192,130
Lnb=9750,10600,11700
LazyPins=1
DiseqcNode=0
Personality=acme
Components=Sim Capture;Other|\\?\usb#vid_1234#1|foreign
Fail=run,pidmap

[Tuner 2]
Name=Sim Hybrid
Types=T,C
Samples=Random:188-9400:7
Odu=Direct

[Tuner 3]
Odu=Rotor
RotorSpeed=2.5
Stored=1:6.25,2:-3.5

[Tuner 4]
Odu=Unicable
UserBands=1210,1420
UserBand=1
Pin=66
Positions=192,130
Circular=1
)";

// The folder must end in a separator, as it is put straight before the relative names.
// File=astra.ts is thus expected beside the world file, while /abs/hd.ts stays as written.
World BuiltWorld(const std::string& folder) {
  World w;
  w.Site(52.5, 13.4);
  // Repeated Sat(192) calls reach one satellite, just as both transponder sections do; the test
  // expects exactly one.
  w.Sat(192).name = "Astra 1";
  w.Sat(192).Tp({11836, 'H', 27500}).Ts(folder + "astra.ts");
  w.Sat(192)
      .Tp({12188, 'V', 27500, true, 27})
      .Ts("/abs/hd.ts")
      .Pace(Pacing::Fast)
      .Once()
      .Signal(-60000, 55)
      .LockDelay(250)
      .Impair({.seed = 3, .garbageRate = 0.01, .garbageMax = 32, .errorRate = 0.002, .cutOnRetune = true});
  w.Cable({346000, 6900, 256}).Ts(folder + "cable.ts");
  w.Terrestrial({506000, 7});
  w.Atsc({57000});

  // Each tuner reference is finished with before the next Tuner call, so nothing relies on it
  // surviving an addition.
  TunerSpec& s2 = w.Tuner({.name = "Sim S2 Tuner", .devicePath = "\\\\?\\pci#ven_1131&dev_7146&subsys_101c13c2"});
  s2.pidSlots = 32;
  s2.samples = {.kind = SampleSizes::List, .sizes = {188, 376}};
  s2.odu = OduSpec::Switch(SwitchKind::Committed, {192, 130});
  // In Components, semicolons part the entries and bars part name, path and the word foreign,
  // which clears matchingMedium. Fail=run,pidmap sets two separate flags.
  s2.bda = {.lazyPins = true,
            .diseqcNode = false,
            .personality = "acme",
            .components = {{.name = "Sim Capture"},
                           {.name = "Other", .devicePath = "\\\\?\\usb#vid_1234#1", .matchingMedium = false}},
            .failures = {.run = true, .pidMap = true}};

  TunerSpec& hybrid = w.Tuner({.name = "Sim Hybrid", .deliveries = {Delivery::Terrestrial, Delivery::Cable}});
  // Random:188-9400:7 reads as minimum, maximum and seed.
  hybrid.samples = {.kind = SampleSizes::Random, .min = 188, .max = 9400, .seed = 7};
  // Odu=Direct has to equal a default OduSpec.
  hybrid.odu = OduSpec{};

  // Stored=1:6.25,2:-3.5 becomes a map from stored number to position, here with one negative
  // value.
  w.Tuner({}).odu = OduSpec::Rotor({.speedDegPerSec = 2.5, .stored = {{1, 6.25}, {2, -3.5}}});
  UnicableSpec u{.userBands = {1210, 1420}, .ownBand = 1, .pin = 66};
  // The single Circular=1 key applies to both listed positions.
  u.positions = {{192, {.circular = true}}, {130, {.circular = true}}};
  w.Tuner({}).odu = OduSpec::Unicable(u);
  return w;
}

TEST(WorldFile, FileAndBuilderGiveTheSameWorld) {
  testing_support::TempDir dir;
  dir.write("world.ini", std::string(kWorldText));
  World fromFile;
  std::string error;
  ASSERT_TRUE(ReadWorldFile(dir.file("world.ini"), fromFile, &error)) << error;
  const World built = BuiltWorld(dir.str() + "/");
  // Parts are compared before the whole so that a failure shows which one differs. The size checks
  // are assertions because the indexing below depends on them; the last comparison also covers
  // what no earlier line does, such as the site.
  ASSERT_EQ(fromFile.Satellites().size(), 1u);
  EXPECT_EQ(fromFile.Satellites()[0], built.Satellites()[0]);
  EXPECT_EQ(fromFile.Channels(), built.Channels());
  ASSERT_EQ(fromFile.Tuners().size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(fromFile.Tuners()[i], built.Tuners()[i]) << "tuner " << i;
  EXPECT_TRUE(fromFile == built);
}

// Errors carry the section title as written, number included, then the key. Some cases sit on a
// limit: 0x10000 is one more than 16 bits hold, and Title|Items has two of the four menu fields.
// In the last one the menu itself parses, but the missing name is reported under Cam.
TEST(WorldFile, ABadValueNamesItsSectionAndKey) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[Transponder 1]\nFrequency=11x\n", "[Transponder 1] Frequency: bad value"},
      {"[Transponder 1]\nPolarisation=X\n", "[Transponder 1] Polarisation: bad value"},
      {"[Cable 7]\nPacing=slow\n", "[Cable 7] Pacing: bad value"},
      {"[Tuner 1]\nOdu=Dish\n", "[Tuner 1] Odu: bad value"},
      {"[Tuner 1]\nSamples=Random:5\n", "[Tuner 1] Samples: bad value"},
      {"[Tuner 1]\nOdu=Rotor\nStored=1-3\n", "[Tuner 1] Stored: bad value"},
      {"[Tuner 1]\nTypes=S,X\n", "[Tuner 1] Types: bad value"},
      {"[Site]\nLatitude=north\n", "[Site] Latitude: bad value"},
      {"[Tuner 1]\nFail=run,melt\n", "[Tuner 1] Fail: bad value"},
      {"[Tuner 1]\nComponents=a|b|c\n", "[Tuner 1] Components: bad value"},
      {"[Tuner 1]\nCam=C\nCamMenus=Title|Items\n", "[Tuner 1] CamMenus: title|subtitle|bottom|items expected"},
      {"[Tuner 1]\nCam=C\nCamSystems=0x10000\n", "[Tuner 1] CamSystems: bad value"},
      {"[Tuner 1]\nCamMenus=T|||a\n", "[Tuner 1] Cam: a CAM needs its name"},
  };
  // A new World for each case keeps what a failed read left behind out of the next.
  for (const Case& c : cases) {
    World w;
    std::string error;
    EXPECT_FALSE(ReadWorldText(c.text, w, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  World w;
  std::string error;
  // An unreadable file has no section to name, so the message gives the path instead.
  EXPECT_FALSE(ReadWorldFile("/nonexistent/world.ini", w, &error));
  EXPECT_EQ(error, "cannot read \"/nonexistent/world.ini\"");
}

// Semicolons separate menus, bars their four fields and commas the items. The second menu, Sub|||
// C, shows that empty fields stay empty and that blanks around an item are dropped. Tuner 2 has no
// Cam key and must keep the default CamSpec, untouched by the section before it.
TEST(WorldFile, ATunersCamCarriesItsNameSystemsAndMenus) {
  World w;
  std::string error;
  ASSERT_TRUE(ReadWorldText("[Tuner 1]\nCam=Demo CAM\nCamSystems=0x0B00,0x0100\n"
                            "CamMenus=Demo CAM|Main|Back|A,B;Sub||| C \n[Tuner 2]\n",
                            w, &error))
      << error;
  const CamSpec expected{"Demo CAM", {0x0B00, 0x0100}, {{"Demo CAM", "Main", "Back", {"A", "B"}}, {"Sub", "", "", {"C"}}}};
  EXPECT_EQ(w.Tuners()[0].cam, expected);
  EXPECT_EQ(w.Tuners()[1].cam, CamSpec{});
}

}  // namespace
