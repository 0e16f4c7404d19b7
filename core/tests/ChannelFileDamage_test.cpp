// channels.dat with its .bak and the UTF-8 names companion under the damages
// a disk or an editor does to stored files: no good byte may be lost, and
// names the file's code page cannot hold come back as they were.
#include <filesystem>
#include <functional>
#include <set>

#include "ConfigFixture.h"
#include "core/UChannelNames.h"
#include "core/ULog.h"
#include "core/uChannelDef.h"
#include "platform/rtl/Files.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {"Das Erste", "Кино Орванта", "Ελληνικά", "Café €", "ZDF"};

class ChannelFileDamage : public ConfigFixture {
protected:
  ChannelFileDamage() { Start("[Mode]\r\nUserMode=0\r\n"); }
  ~ChannelFileDamage() override { FreeLog(); }
  std::string Path(const std::string& name) { return dir_.file(name); }

  static void AddChannel(TChannelList& l, uint16_t sid, const std::string& name) {
    auto c = std::make_unique<TBaseChannel>();
    c->Tuning.TunerType = ttSatellite;
    c->Tuning.Frequency = 11000 + sid;
    c->Tuning.SID = sid;
    c->Tuning.APID = 0x100 + sid;
    c->Tuning.VPID = 0x200 + sid;
    c->Tuning.StreamID = 1101;
    c->Tuning.NetworkID = 1;
    c->Name = name;
    c->Root = sid % 2 ? "Спутник" : "Astra";
    c->AddSubchannel(c.get());
    l.Add(std::move(c));
  }
  static std::multiset<std::string> Names(const TChannelList& l) {
    std::multiset<std::string> r;
    for (int i = 0; i < l.Count(); ++i) r.insert(l.GetChannel(i)->Name + "/" + l.GetChannel(i)->Root);
    return r;
  }
  // Every file of the folder, by content.
  std::set<std::string> Contents() {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(dir_.str()))
      if (e.is_regular_file()) r.insert(dir_.read(e.path().filename().string()));
    return r;
  }
};

}  // namespace

TEST_F(ChannelFileDamage, NamesOutsideTheCodePageSurviveSaveAndLoad) {
  TChannelList l;
  for (uint16_t i = 0; i < std::size(kNames); ++i) AddChannel(l, i + 1, kNames[i]);
  const auto names = Names(l);
  ASSERT_TRUE(l.Save(Path("channels.dat")));
  ASSERT_TRUE(l.Save(Path("channels.dat")));  // and once more, through the .bak rotation

  TChannelList back;
  ASSERT_TRUE(back.Load(Path("channels.dat")));
  EXPECT_EQ(Names(back), names);

  // Other readers still see the Windows-1252 form.
  TChannelList plain;
  ASSERT_TRUE(plain.LoadFromStream(dir_.read("channels.dat")));
  EXPECT_EQ(plain.GetChannel(1)->Name, "???? ???????");
  EXPECT_EQ(plain.GetChannel(3)->Name, "Café €");

  // Another program reorders the list (saving it moves the old file to the
  // .bak) and renames one channel: the others keep their names, the renamed
  // one shows what that program stored.
  const std::string file = dir_.read("channels.dat");
  const size_t rec = ChannelFileRecSize, head = 7;
  std::string moved = file.substr(0, head) + file.substr(head + 2 * rec, rec) + file.substr(head + 3 * rec, 2 * rec) +
                      file.substr(head, 2 * rec);
  // Record 0 of the new file is the Greek channel: its name becomes "Ellinika".
  moved.replace(head + 78, 26, std::string("\x08" "Ellinika", 9) + std::string(17, '\0'));
  ASSERT_TRUE(rtl::ReplaceFile(Path("channels.dat"), Path("channels.bak")));
  dir_.write("channels.dat", moved);
  TChannelList other;
  ASSERT_TRUE(other.Load(Path("channels.dat")));
  std::vector<std::string> got;
  for (int i = 0; i < other.Count(); ++i) got.push_back(other.GetChannel(i)->Name);
  EXPECT_EQ(got, (std::vector<std::string>{"Ellinika", "Café €", "ZDF", "Das Erste", "Кино Орванта"}));
  EXPECT_FALSE(rtl::FileExists(Path("channels.dat.bad")));

  // Files written before the companion existed load as before.
  TChannelList old;
  ASSERT_TRUE(rtl::DeleteFile(Path("channels.names")));
  ASSERT_TRUE(rtl::DeleteFile(Path("channels.names.bak")));
  ASSERT_TRUE(old.Load(Path("channels.dat")));
  EXPECT_EQ(old.GetChannel(4)->Name, "???? ???????");
}

// The damages, applied to channels.dat beside a good .bak and a companion, and
// to channels.dat alone; after the load, an added channel and two saves, every
// good byte is still in a file and the list the user sees holds the .bak's.
TEST_F(ChannelFileDamage, NoGoodDataLost) {
  struct Damage {
    std::string what;
    std::function<std::string(std::string)> apply;  // empty result: a folder in its place
  };
  std::vector<Damage> damages;
  auto flip = [](size_t at) { return [at](std::string s) { s[at % s.size()] ^= 0x10; return s; }; };
  auto zero = [](size_t at, size_t n) {
    return [at, n](std::string s) { for (size_t i = at; i < at + n && i < s.size(); ++i) s[i] = 0; return s; };
  };
  auto cut = [](size_t n) { return [n](std::string s) { return s.substr(0, n); }; };
  const size_t head = 7, rec = ChannelFileRecSize;
  for (size_t at : {0u, 3u, 5u, 6u, 7u + 3u, 7u + 5u, 7u + 30u, 7u + 49u, 7u + 60u, 7u + 79u, 7u + 100u, 7u + 130u,
                    7u + 132u + 4u, 7u + 264u + 37u, 7u + 264u + 131u})
    damages.push_back({"flip at " + std::to_string(at), flip(at)});
  damages.push_back({"zeroed record", zero(head + rec, rec)});
  damages.push_back({"zeroed tuning part", zero(head + rec, 52)});
  damages.push_back({"zeroed block across records", zero(head + rec + 100, 80)});
  damages.push_back({"cut on a record boundary", cut(head + 3 * rec)});
  damages.push_back({"cut to the header", cut(head)});
  damages.push_back({"cut inside a record", cut(head + 2 * rec + 10)});
  damages.push_back({"empty", cut(0)});
  damages.push_back({"as UTF-16LE", [](std::string s) {
                       std::string r = "\xFF\xFE";
                       for (char c : s) r += std::string{c, '\0'};
                       return r;
                     }});
  damages.push_back({"a folder in its place", [](std::string) { return std::string(); }});

  for (bool withBak : {true, false}) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.what + (withBak ? " (with .bak)" : " (alone)"));
      for (const auto& e : fs::directory_iterator(dir_.str()))
        if (e.path().filename().string().rfind("channels", 0) == 0) fs::remove_all(e.path());
      TChannelList first;
      for (uint16_t i = 0; i < 4; ++i) AddChannel(first, i + 1, kNames[i]);
      ASSERT_TRUE(first.Save(Path("channels.dat")));
      if (withBak) {
        AddChannel(first, 9, "Neu");
        ASSERT_TRUE(first.Save(Path("channels.dat")));
      }
      const std::string good = dir_.read("channels.dat");
      std::string bakNames;
      std::multiset<std::string> bakList;
      if (withBak) {
        TChannelList b;
        ASSERT_TRUE(b.LoadFromStream(dir_.read("channels.bak")));
        ASSERT_EQ(b.Count(), 4);
      }
      const std::string damaged = d.apply(good);
      if (damaged.empty() && d.what == "a folder in its place") {
        ASSERT_TRUE(rtl::DeleteFile(Path("channels.dat")));
        fs::create_directory(Path("channels.dat"));
      } else {
        dir_.write("channels.dat", damaged);
      }

      TChannelList l;
      l.Load(Path("channels.dat"));
      if (withBak) {
        std::multiset<std::string> expect;
        for (uint16_t i = 0; i < 4; ++i) expect.insert(std::string(kNames[i]) + "/" + (i % 2 ? "Astra" : "Спутник"));
        EXPECT_EQ(Names(l), expect) << "the .bak's list";
      }
      AddChannel(l, 20, "Added");
      l.Save();
      l.Save();
      const auto files = Contents();
      if (!damaged.empty()) EXPECT_TRUE(files.count(damaged)) << "the damaged file is kept";
      if (d.what == "a folder in its place") EXPECT_TRUE(fs::is_directory(Path("channels.dat")));
      if (withBak) {
        // Everything of the .bak is in the list that was saved.
        TChannelList saved;
        if (rtl::FileExists(Path("channels.dat"))) {
          ASSERT_TRUE(saved.Load(Path("channels.dat")));
          auto expect = Names(l);
          EXPECT_EQ(Names(saved), expect);
        }
      }
    }
  }
}

// A missing channels.dat beside a readable .bak loads the .bak; a damaged .bak
// alone is set aside, and no empty temporary file is left by a failed save.
TEST_F(ChannelFileDamage, MissingFileLoadsTheBakAndFailedSavesLeaveNoTemporary) {
  TChannelList l;
  AddChannel(l, 1, "Кино Орванта");
  ASSERT_TRUE(l.Save(Path("channels.dat")));
  ASSERT_TRUE(l.Save(Path("channels.dat")));
  ASSERT_TRUE(rtl::DeleteFile(Path("channels.dat")));
  TChannelList back;
  ASSERT_TRUE(back.Load(Path("channels.dat")));
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.GetChannel(0)->Name, "Кино Орванта");

  // A damaged companion is set aside and its .bak supplies the names.
  std::string names = dir_.read("channels.names");
  names[names.size() / 2] ^= 1;
  dir_.write("channels.names", names);
  TChannelList again;
  ASSERT_TRUE(again.Load(Path("channels.dat")));
  EXPECT_EQ(again.GetChannel(0)->Name, "Кино Орванта");
  EXPECT_EQ(dir_.read("channels.names.bad"), names);

  // A full disk: the write of the temporary file fails.
  if (rtl::DirectoryExists("/dev/full") || !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string before = dir_.read("channels.dat");
  fs::create_symlink("/dev/full", Path("channels.tmp"));
  again.SetModified();
  EXPECT_FALSE(again.Save());
  EXPECT_TRUE(again.Modified());
  EXPECT_EQ(dir_.read("channels.dat"), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("channels.tmp"))));
}

// A list that was never loaded nor named has nowhere to go: no file appears
// in the working folder.
TEST_F(ChannelFileDamage, AListWithoutFileNameIsNotSaved) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.str());
  TChannelList l;
  AddChannel(l, 1, "ZDF");
  EXPECT_FALSE(l.Save());
  fs::current_path(cwd);
  EXPECT_TRUE(Contents().empty());
}

TEST(ChannelNamesFile, FormatAndParse) {
  TChannelNamesFile f;
  f.File = TStoredFileSum{0x12345678, 7};
  f.Entries.emplace("01.0001", TChannelNames{"a\tb%", "Кино", std::string("\xC0\x01", 2)});
  const std::string text = FormatChannelNames(f);
  TChannelNamesFile back;
  std::string why;
  ASSERT_TRUE(ParseChannelNames(text, back, why)) << why;
  EXPECT_EQ(back.File, f.File);
  EXPECT_FALSE(back.Bak);
  ASSERT_EQ(back.Entries.size(), 1u);
  EXPECT_EQ(back.Entries.begin()->second.Root, "a\tb%");
  EXPECT_EQ(back.Entries.begin()->second.Name, "Кино");
  EXPECT_EQ(back.Entries.begin()->second.Category, std::string("\xC0\x01", 2));
  for (size_t i = 0; i < text.size(); ++i) {
    std::string bad = text;
    bad[i] ^= 0x04;
    EXPECT_FALSE(ParseChannelNames(bad, back, why)) << i;
  }
  EXPECT_FALSE(ParseChannelNames(text.substr(0, text.size() - 1), back, why));
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
}
