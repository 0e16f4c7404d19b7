// The channel list panel's rebuild of 10,000 channels grouped "Sat +
// Category" with TV/Radio nodes and sorting on, and one search keystroke on
// that list, beside a plain grouping of the same channels (a map of
// root, kind and category to sorted name vectors) as the floor, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/BenchRounds.h"
#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "core/uChannelDef.h"
#include "platform/vcl/backends/Headless.h"
#include "testing/TempDir.h"
#include "ui/panels/UChannelList.h"

namespace {

// Replaces the global list with a repeatable set: the seed is fixed, so names and kinds come out
// the same in every run. With 10,000 channels each of the 20 roots gets 500, and since the
// category changes every 20 channels and wraps after 25, each root holds 25 categories of 20
// channels.
void FillChannels(int count) {
  core::TChannelList& list = core::GlobalChannelList();
  list.Clear();
  uint32_t seed = 4711;
  for (int i = 0; i < count; ++i) {
    core::TChannelFileRec rec;
    seed = seed * 1103515245u + 12345u;
    rec.Root = "Sat " + std::to_string(i * 20 / count) + ".0E";
    rec.Category = "Paket " + std::to_string(i / 20 % 25);
    rec.Name = "Orvanta " + std::to_string(seed >> 12 & 0xFFFF);
    rec.Tuning.TunerType = core::ttSatellite;
    rec.Tuning.Frequency = 10700 + uint32_t(i / 10);
    rec.Tuning.SID = uint16_t(i + 1);
    rec.Tuning.APID = uint16_t(0x100 + i % 7000);
    // Bit 8 is the one PeerGroup reads as the kind. It is left out only when the three seed bits
    // are zero, one value in eight; 16 is set either way.
    rec.Tuning.Encrypted = uint8_t((seed >> 3 & 7) ? 8 | 16 : 16);
    list.Add(core::TBaseChannel::CreateFromRecord(rec, nullptr));
  }
}

// The floor: the same channels grouped and sorted in plain containers.
size_t PeerGroup(const std::string& search) {
  // The tuple key makes the map order groups by root, then kind, then category, so only the names
  // inside a group still need sorting.
  std::map<std::tuple<std::string, bool, std::string>, std::vector<std::string>> groups;
  core::TChannelList& list = core::GlobalChannelList();
  size_t n = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const core::TBaseChannel* c = list.GetChannel(i);
    if (!search.empty() && c->Name.find(search) == std::string::npos) continue;
    groups[{c->Root, (c->Tuning.Encrypted & 8) != 0, c->Category}].push_back(c->Name);
    ++n;
  }
  for (auto& [key, names] : groups) std::stable_sort(names.begin(), names.end());
  benchmark::DoNotOptimize(groups);
  return n;
}

void BM_ChannelListRebuild(benchmark::State& state) {
  testing_support::TempDir dir;
  for (const char* f : {"prog/.keep", "user/.keep", "common/.keep"}) dir.write(f, "");
  // The folders and variables are set up before InitConfigDir, and the backend before the first
  // form is created.
  setenv("ORVANTA_USER_APPDATA", dir.file("user").c_str(), 1);
  setenv("ORVANTA_COMMON_APPDATA", dir.file("common").c_str(), 1);
  core::InitConfigDir(dir.file("prog") + "/");
  vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
  const int count = bench::Scaled(10000, 200);
  FillChannels(count);
  ui::TChannelListSettings& s = ui::ChannelListSettings();
  s = {};
  s.Grouping = 2;
  s.UseAVID = true;
  s.SortChannels = true;
  s.SortCategorie = true;
  auto form = std::make_unique<vcl::TForm>(nullptr);
  form->SetBounds(0, 0, 260, 600);
  auto* panel = form->Create<ui::TframeDVBChannelList>();
  panel->SetParent(form.get());
  panel->SetAlign(vcl::TAlign::alClient);
  panel->SetVisible(false);
  panel->SetVisible(true);

  bench::TPinnedToOneCore pin;
  bench::TSpread rebuild, search, peerRebuild, peerSearch;
  for (auto _ : state) {
    for (int r = 0; r < bench::Rounds(); ++r) {
      // Clearing the text triggers a rebuild of its own, so it happens before the timer starts;
      // from the second round on it also removes the previous search.
      panel->edSearch->SetText("");
      auto t = bench::Clock::now();
      panel->Rebuild();
      rebuild.Add(bench::Seconds(t));
      const int shown = panel->ShownCount();
      t = bench::Clock::now();
      const size_t peerShown = PeerGroup("");
      peerRebuild.Add(bench::Seconds(t));
      t = bench::Clock::now();
      // Matches the names whose number starts with 1, such as 1, 17 or 10542: 11,111 of the 65,536
      // possible numbers, about 17 percent.
      panel->edSearch->SetText("Orvanta 1");  // one keystroke: each change rebuilds
      search.Add(bench::Seconds(t));
      const int found = panel->ShownCount();
      t = bench::Clock::now();
      const size_t peerFound = PeerGroup("Orvanta 1");
      peerSearch.Add(bench::Seconds(t));
      if (size_t(shown) != peerShown || size_t(found) != peerFound) {
        state.SkipWithError("the panel and the floor show different channels");
        // Leaves by break, not return, so the teardown below still runs.
        break;
      }
    }
  }
  rebuild.Report(state, "rebuild_ms", 1000);
  search.Report(state, "search_ms", 1000);
  peerRebuild.Report(state, "floor_rebuild_ms", 1000);
  peerSearch.Report(state, "floor_search_ms", 1000);
  state.counters["channels"] = count;
  // The form goes first, while the channel list and the backend its panel was built on still
  // exist.
  form.reset();
  core::GlobalChannelList().Clear();
  vcl::SetBackend(nullptr);
  core::FreeSettings();
}
BENCHMARK(BM_ChannelListRebuild)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
