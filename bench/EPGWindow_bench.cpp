// The guide window on a store of 1,000,000 events (the size measured for
// epg.dat), 5,000 of them on the channel it opens with: the window made,
// shown and painted; a change to the next channel; the 10-second refresh;
// each to the painted list. The peer is the bare work under it: the store's
// query for the channel and the five column texts of every row. Both must
// give the same number of rows. BM_EPGWindowOnX does the same in a real
// window: the SDL back-end on an X server of its own, each paint presented.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "bench/BenchRounds.h"
#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/backends/SdlBackend.h"
#include "platform/win/Messages.h"
#include "testing/xtest/XServer.h"
#include "ui/panels/UEPG.h"

namespace {

const int kEwServices = bench::Scaled(200, 4);
const int kEwPerService = bench::Scaled(5000, 50);

rtl::VirtualClock& EwClock() {
  static rtl::VirtualClock clock(rtl::LocalToUtc(rtl::EncodeDateTime(2026, 12, 17, 12, 0, 0)));
  static rtl::ScopedClock scoped(clock);
  return clock;
}

core::TBaseChannel* EwAddChannel(core::TChannelList& list, const std::string& name, uint16_t sid) {
  core::TChannelFileRec rec;
  rec.Tuning.TunerType = core::ttSatellite;
  rec.Tuning.Frequency = 11000;
  rec.Tuning.Symbolrate = 27500;
  rec.Tuning.SID = sid;
  rec.Tuning.StreamID = 1;
  rec.Tuning.NetworkID = 1;
  rec.Tuning.VPID = 0x100;
  rec.Tuning.APID = uint16_t(0x101 + sid);
  rec.Name = name;
  rec.Root = rec.Category = "bench";
  auto c = core::TBaseChannel::CreateFromRecord(rec, nullptr);
  core::TBaseChannel* p = c.get();
  list.Add(std::move(c));
  return p;
}

struct TEwWorld {
  core::TChannelList channels;
  dvb::TEPGBuffer guide;
  TEwWorld() {
    EwClock();
    const double today = std::floor(rtl::Clock().Now());
    dvb::TEPGClass e;
    e.Charset = dvb::Utf8EpgCharset;
    e.Duration = 10 / 1440.0;
    e.Description = std::string(120, 'd');
    e.ShortText = "Episode";
    for (int s = 0; s < kEwServices; ++s) {
      core::TBaseChannel* c = EwAddChannel(channels, "Channel " + std::to_string(s), uint16_t(s + 1));
      e.ServiceKey = c->GetServiceKey();
      for (int i = 0; i < kEwPerService; ++i) {
        e.EventId = i;
        e.Start = (today * 1440 + i * 10) / 1440.0;
        e.Title = "Programme title " + std::to_string(i);
        guide.AddEvent(e, 0, 0, true);
      }
    }
  }
};

TEwWorld& EwFilled() {
  static TEwWorld world;
  return world;
}

// The peer: the rows' data and texts, nothing drawn.
size_t EwPeerRows(const TEwWorld& w, int channel) {
  dvb::TEPGEvents events;
  dvb::TEPGQuery q;
  q.ServiceKey = w.channels.GetChannel(channel)->GetServiceKey();
  w.guide.Query(q, events);
  size_t chars = 0;
  for (const dvb::TEPGClass& ev : events)
    chars += rtl::FormatDateTime("ddd", ev.Start).size() + rtl::FormatDateTime("hh:nn", ev.Start).size() +
             rtl::FormatDateTime("hh:nn", ev.Duration).size() + ev.GetText(1).size() + ev.GetText(0).size();
  benchmark::DoNotOptimize(chars);
  return events.size();
}

void EwRounds(benchmark::State& state, std::unique_ptr<vcl::IBackend> backend) {
  TEwWorld& w = EwFilled();
  vcl::SetBackend(std::move(backend));
  bench::TPinnedToOneCore pinned;
  bench::TSpread open, change, refresh, peer;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds(); ++round) {
      auto t0 = bench::Clock::now();
      auto form = std::make_unique<ui::TfrmEPG>(nullptr);
      form->Channels = &w.channels;
      form->Guide = &w.guide;
      form->CurrentChannel = [&w]() -> const core::TBaseChannel* { return w.channels.GetChannel(0); };
      form->Show();
      form->Framebuffer();
      open.Add(bench::Seconds(t0));
      const int opened = form->lvEvents->ItemCount();

      t0 = bench::Clock::now();
      form->tvchannels->SetItemIndex(1);
      form->tvchannels->OnClick();
      form->Framebuffer();
      change.Add(bench::Seconds(t0));
      const int changed = form->lvEvents->ItemCount();

      t0 = bench::Clock::now();
      form->tmrUpdate->OnTimer();
      form->Framebuffer();
      refresh.Add(bench::Seconds(t0));

      t0 = bench::Clock::now();
      const size_t peerRows = EwPeerRows(w, 0);
      peer.Add(bench::Seconds(t0));
      if (size_t(opened) != peerRows || changed != kEwPerService || form->lvEvents->ItemCount() != kEwPerService) {
        state.SkipWithError("the window and the peer list different rows");
        break;
      }
      form.reset();
      win::ProcessMessages();
    }
  }
  vcl::SetBackend(nullptr);
  state.counters["events"] = double(w.guide.EventCount());
  state.counters["rows"] = kEwPerService;
  open.Report(state, "open_ms", 1000);
  change.Report(state, "change_ms", 1000);
  refresh.Report(state, "refresh_ms", 1000);
  peer.Report(state, "peer_ms", 1000);
}

void BM_EPGWindowOpenChangeRefresh(benchmark::State& state) {
  EwRounds(state, std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
}

void BM_EPGWindowOnX(benchmark::State& state) {
  xtest::Xvfb x;
  if (x.Name().empty()) {
    state.SkipWithError(("no X server: " + x.Error()).c_str());
    return;
  }
  setenv("DISPLAY", x.Name().c_str(), 1);
  auto sdl = vcl::CreateSdlBackend();
  if (!sdl) {
    state.SkipWithError(("SDL could not open " + x.Name()).c_str());
    return;
  }
  EwRounds(state, std::move(sdl));
}

}  // namespace

BENCHMARK(BM_EPGWindowOpenChangeRefresh)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EPGWindowOnX)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
