// The program started and closed as a user does, headless and in a real
// window under an X server of its own: from exec to the main window shown,
// and from the close request to the process's end. The peer is the bare cost
// of starting and reaping a process (/bin/true).
//
// The main window shown stands in for the first picture until the program
// plays a channel at start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Files.h"
#include "testing/PeerProcess.h"
#include "testing/TempDir.h"
#include "testing/xtest/XClient.h"
#include "testing/xtest/XServer.h"

namespace {

using testing_support::TPeerProcess;
using TEnv = std::vector<std::pair<std::string, std::string>>;

TEnv FolderEnv(const testing_support::TempDir& dir) {
  std::filesystem::create_directories(dir.file("cfg"));
  std::filesystem::create_directories(dir.file("objects"));
  // A folder that has run before with no channel playing: the build's
  // first-start settings (the last channel, the window's size) stay out.
  std::filesystem::create_directories(dir.file("cfg") + "/Yelk/Orvanta");
  rtl::WriteFileBytes(dir.file("cfg") + "/Yelk/Orvanta/dvboptions.ini", "");
  return {{"ORV_NAMED_OBJECTS_DIR", dir.file("objects")},
          {"ORVANTA_COMMON_APPDATA", dir.file("cfg")},
          {"ORVANTA_USER_APPDATA", dir.file("cfg")}};
}

double PeerStart() {
  const auto t0 = bench::Clock::now();
  TPeerProcess p("/bin/true", {});
  p.Wait(10000);
  return bench::Seconds(t0);
}

void BM_ProgramStartHeadless(benchmark::State& state) {
  bench::TPinnedToOneCore pin;
  bench::TSpread start, exit, peer;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds() * 2; ++round) {
      testing_support::TempDir dir;
      TEnv env = FolderEnv(dir);
      env.push_back({"ORVANTA_VCL_BACKEND", "headless"});
      env.push_back({"ORVANTA_HEADLESS_INPUT", "stdin"});
      const auto t0 = bench::Clock::now();
      TPeerProcess p(ORVANTA_EXE, {}, env, {"DISPLAY", "WAYLAND_DISPLAY", "ORVANTA_SIM_WORLD"});
      if (p.Ask("caption", 30000) != "VIVAVU") {
        state.SkipWithError("the main window did not show");
        return;
      }
      start.Add(bench::Seconds(t0));
      const auto t1 = bench::Clock::now();
      p.Ask("close", 30000);
      if (p.Wait(30000) != 0) {
        state.SkipWithError("the program did not end cleanly");
        return;
      }
      exit.Add(bench::Seconds(t1));
      peer.Add(PeerStart());
    }
  }
  start.Report(state, "start_s");
  exit.Report(state, "exit_s");
  peer.Report(state, "peer_s");
}
BENCHMARK(BM_ProgramStartHeadless)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ProgramStartOnX(benchmark::State& state) {
  xtest::Xvfb x;
  if (x.Name().empty()) {
    state.SkipWithError(("no X server: " + x.Error()).c_str());
    return;
  }
  xtest::XClient client(x.Name());
  // The main window's look once it is on the screen: the middle of its skin,
  // away from the frame's colour-keyed edges.
  gdi::Bitmap snapshot, band;
  std::string error;
  if (!gdi::LoadPictureFromFile(SHELL_SNAPSHOT, gdi::PictureFormat::Png, snapshot, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  constexpr int kBandLeft = 40, kBandTop = 10;
  band = gdi::Bitmap(snapshot.Width() - 2 * kBandLeft, snapshot.Height() - 2 * kBandTop);
  for (int y = 0; y < band.Height(); ++y)
    for (int xx = 0; xx < band.Width(); ++xx) band.SetColor(xx, y, snapshot.GetColor(xx + kBandLeft, y + kBandTop));
  bench::TPinnedToOneCore pin;
  bench::TSpread start, exit, peer;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds() * 2; ++round) {
      testing_support::TempDir dir;
      TEnv env = FolderEnv(dir);
      env.push_back({"ORVANTA_VCL_BACKEND", "sdl"});
      env.push_back({"DISPLAY", x.Name()});
      const auto t0 = bench::Clock::now();
      TPeerProcess p(ORVANTA_EXE, {}, env, {"WAYLAND_DISPLAY", "ORVANTA_SIM_WORLD"});
      std::vector<unsigned long> shown;
      // Looks every 5 ms: the program shares the pinned core with this loop.
      while (bench::Seconds(t0) < 30 && (shown.empty() || x.Differences(kBandLeft, kBandTop, band) != 0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        shown = client.ShownWindows();
      }
      if (shown.empty() || x.Differences(kBandLeft, kBandTop, band) != 0) {
        p.Kill();
        state.SkipWithError("the main window did not show");
        return;
      }
      start.Add(bench::Seconds(t0));
      const auto t1 = bench::Clock::now();
      for (unsigned long w : shown) client.RequestClose(w);
      if (p.Wait(30000) != 0) {
        p.Kill();
        state.SkipWithError("the program did not end cleanly");
        return;
      }
      exit.Add(bench::Seconds(t1));
      peer.Add(PeerStart());
    }
  }
  start.Report(state, "start_s");
  exit.Report(state, "exit_s");
  peer.Report(state, "peer_s");
}
BENCHMARK(BM_ProgramStartOnX)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
