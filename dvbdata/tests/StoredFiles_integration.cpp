// A process killed at any moment while it saves leaves every stored file
// loadable as its old or its new content: channels.dat (and its .bak),
// an INI file and epg.dat. A saver child alternates two contents; the test
// kills it at random points for a couple of seconds and checks each time.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/tests/ConfigFixture.h"
#include "core/ULog.h"
#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"

using namespace core;

namespace {

class StoredFiles : public ConfigFixture {
protected:
  StoredFiles() { Start("[Mode]\r\nUserMode=0\r\n"); }
  ~StoredFiles() override { FreeLog(); }

  static void FillChannels(TChannelList& l, int n) {
    l.Clear();
    for (int i = 0; i < n; ++i) {
      l.Add(TBaseChannel::CreateFromRecord({}, nullptr));
      l.GetChannel(i)->Tuning.Frequency = 10000 + uint32_t(i);
      l.GetChannel(i)->Name = "Channel " + std::to_string(i);
    }
  }
  static void FillIni(rtl::TMemIniFile& ini, int n) {
    ini.Clear();
    for (int i = 0; i < n; ++i) ini.WriteString("General", "Key" + std::to_string(i), std::string(40, char('a' + n % 26)));
  }
  static void FillEpg(dvb::TEPGBuffer& epg, int n) {
    epg.Clear();
    const double today = double(int64_t(rtl::Clock().Now()));
    for (int i = 0; i < n; ++i) {
      dvb::TEPGClass e;
      e.ServiceKey = TServiceKey{uint16_t(100 + i), 1, 1, 2};
      e.EventId = i + 1;
      e.Start = today + 1 + (i % 20) / 24.0;  // tomorrow: never dropped as past
      e.Duration = 1 / 24.0;
      e.Title = "Event " + std::to_string(i);
      epg.AddEvent(e, 0, 0, true);
    }
  }

  // Saves content a (n = 20) then b (n = 400) forever, as the program would.
  [[noreturn]] void Saver() {
    TChannelList channels;
    rtl::TMemIniFile ini(Path("x.ini"));
    dvb::TEPGBuffer epg;
    for (int round = 0;; ++round) {
      const int n = round % 2 ? 400 : 20;
      FillChannels(channels, n);
      channels.Save(Path("channels.dat"));
      FillIni(ini, n);
      ini.UpdateFile();
      FillEpg(epg, n);
      epg.SaveToFile(Path("epg.dat"));
    }
  }

  std::string Path(const std::string& name) { return Prog() + name; }
};

}  // namespace

TEST_F(StoredFiles, KilledWhileSavingLeavesOldOrNew) {
  // The two contents of each file, as the saver writes them.
  std::string channels[2], ini[2];
  for (int k = 0; k < 2; ++k) {
    TChannelList l;
    FillChannels(l, k ? 400 : 20);
    channels[k] = l.SaveToStream();
    rtl::TMemIniFile doc;
    FillIni(doc, k ? 400 : 20);
    ini[k] = doc.GetText();
  }
  std::mt19937 random(12345);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int kills = 0;
  while (std::chrono::steady_clock::now() < until) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) Saver();
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ++kills;

    if (rtl::FileExists(Path("channels.dat"))) {
      const std::string now = dir_.read("install/prog/channels.dat");
      EXPECT_TRUE(now == channels[0] || now == channels[1]) << "channels.dat torn after kill " << kills;
    }
    if (rtl::FileExists(Path("channels.bak"))) {
      const std::string bak = dir_.read("install/prog/channels.bak");
      EXPECT_TRUE(bak == channels[0] || bak == channels[1]) << "channels.bak torn after kill " << kills;
    }
    if (rtl::FileExists(Path("x.ini"))) {
      const std::string now = dir_.read("install/prog/x.ini");
      EXPECT_TRUE(now == ini[0] || now == ini[1]) << "x.ini torn after kill " << kills;
    }
    if (rtl::FileExists(Path("epg.dat"))) {
      dvb::TEPGBuffer epg;
      EXPECT_TRUE(epg.LoadFromFile(Path("epg.dat"))) << "epg.dat unreadable after kill " << kills;
      EXPECT_TRUE(epg.EventCount() == 20 || epg.EventCount() == 400) << epg.EventCount();
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(kills, 10);
}
