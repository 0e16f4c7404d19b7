// A channel switch from the key: the Up key injected into the headless main
// window (channel up, the built-in key table) until the video renderer is
// given the new channel's first picture, on the demo world's MPEG-2 and H.264
// services. Beside it, in the same run, the same switches made by calling the
// window's PlayChannel directly: the key path should add nothing.
// BM_KeySwitchOnX does the same in a real window: the SDL back-end on an X
// server of its own, given the focus by xdotool, the key sent through that
// server to the focused window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "core/UInstanceTable.h"
#include "core/ULog.h"
#include "core/uChannelDef.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/Renderer.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/VideoFormat.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/backends/SdlBackend.h"
#include "platform/vcl/forms/Input.h"
#include "playback/graph/UVxGBTypes.h"
#include "sim/broadcast/app/Lineup.h"
#include "sim/tuner/Installation.h"
#include "testing/CountingPicture.h"
#include "testing/DemoChannels.h"
#include "testing/FastDemoWorld.h"
#include "testing/PeerProcess.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "testing/xtest/XClient.h"
#include "testing/xtest/XServer.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UStartup.h"
#include "ui/shell/UfrmMain.h"

namespace {

constexpr com::GUID kKeySwitchPictureClass = {0x7E5C0F79, 0x4444, 0x5555, {6, 6, 6, 6, 6, 6, 6, 9}};

double Percentile95(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
}

class TKeySwitchBench {
public:
  explicit TKeySwitchBench(bool onX = false)
      : user_("ORVANTA_USER_APPDATA", dir_.file("cfg")),
        common_("ORVANTA_COMMON_APPDATA", dir_.file("cfg")),
        objects_("ORV_NAMED_OBJECTS_DIR", dir_.file("objects")) {
    dir_.write("prog/.keep", "");
    dir_.write("cfg/.keep", "");
    dir_.write("objects/.keep", "");
    if (onX) {
      x_ = std::make_unique<xtest::Xvfb>();
      if (x_->Name().empty()) {
        error_ = "no X server: " + x_->Error();
        return;
      }
      setenv("DISPLAY", x_->Name().c_str(), 1);
      auto sdl = vcl::CreateSdlBackend();
      if (!sdl) {
        error_ = "SDL could not open " + x_->Name();
        return;
      }
      vcl::SetBackend(std::move(sdl));
    } else {
      vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>());
    }
    units_ = std::make_unique<ui::TProgramUnits>(dir_.file("prog") + "/", [](std::string&) -> std::shared_ptr<void> {
      return std::make_shared<sim::TSimInstallation>(testing_support::LiveDemoWorld());
    });
    namespace gb = playback::graph;
    gb::UseWaveOut = true;
    gb::BlackList = {};
    gb::PreferredAudioRenderer = gb::AutoFilterItem;
    gb::PreferredVideoRenderer = {"Key switch picture", kKeySwitchPictureClass};
    pictureClass_ = com::RegisterClassObject(kKeySwitchPictureClass, [this](com::IUnknown*, const com::IID& iid, void** out) {
      picture_ = com::Make<testing_support::TCountingPicture>("Key switch picture", kKeySwitchPictureClass);
      return picture_->QueryInterface(iid, out);
    });
    for (const com::CLSID* renderer : {&media::CLSID_DSoundRender, &media::CLSID_AudioRender})
      speakerClasses_.push_back(
          com::RegisterClassObject(*renderer, [this, renderer](com::IUnknown*, const com::IID& iid, void** out) {
            return com::Make<media::TAudioRenderer>(*renderer, speaker_)->QueryInterface(iid, out);
          }));
    core::RegisterInstance();
    hardware::DVBDevices().InitDevice();
    for (int i = 0; i < hardware::DVBDevices().DeviceCount(); ++i) {
      hardware::TDeviceEntry e;
      hardware::DVBDevices().GetDeviceEntry(i, e);
      if (e.TunerType != core::ttSatellite) continue;
      e.DiSEqCCount = 1;
      e.Options.Include(core::NoStandard);
      hardware::DVBDevices().SetDeviceEntry(i, e);
    }
    main = vcl::Application().CreateForm<ui::TfrmMain>();
    ui::frmMain = main;
    main->CommandLine.clear();
    // When the key reaches the window's handler: the key path's own share of a switch.
    main->OnKeyDown = [this, handler = main->OnKeyDown](win::WORD& key, vcl::TShiftState shift) {
      keyArrived_ = bench::Clock::now();
      if (handler) handler(key, shift);
    };
    main->Show();
    if (onX && !FocusOnX()) return;
    // One MPEG-2 and one H.264 service: Up alternates between them.
    auto& list = core::GlobalChannelList();
    list.Clear();
    bool haveMpeg2 = false, haveH264 = false;
    for (const broadcast::Multiplex& m : broadcast::DemoLineup()) {
      if (m.delivery != broadcast::Delivery::Satellite) continue;
      for (const broadcast::Service& s : m.services) {
        const core::TTuningRec t = testing_support::DemoTuningRec(m, s);
        const bool h264 = t.AC3 & 0x10;
        if (!t.VPID || (h264 ? haveH264 : haveMpeg2)) continue;
        (h264 ? haveH264 : haveMpeg2) = true;
        auto c = std::make_unique<core::TBaseChannel>();
        c->Name = s.name;
        c->Tuning = t;
        list.Add(std::move(c));
        isH264_.push_back(h264);
      }
    }
  }
  ~TKeySwitchBench() {
    if (!main) {
      vcl::SetBackend(nullptr);
      return;
    }
    main->StopVideo(true);
    hardware::DVBDevices().CloseAll();
    core::UnregisterInstance();
    playback::graph::PreferredVideoRenderer = {};
    ui::DestroyProgramForms();
    units_.reset();
    core::FreeLog();
    vcl::SetBackend(nullptr);
  }
  bool Ready() const { return error_.empty() && isH264_.size() == 2; }
  std::string Error() const {
    return error_.empty() ? "the demo world has no MPEG-2 and H.264 satellite services" : error_;
  }
  bool TargetIsH264() const {
    const core::TBaseChannel* c = main->Channel();
    const int next = c ? (c->ListIndex + 1) % 2 : 0;
    return isH264_[size_t(next)];
  }

  // Seconds from the switch's start to the first picture of the new player; -1 when none came.
  template <class F>
  double Switch(F start) {
    picture_ = nullptr;
    const auto t0 = bench::Clock::now();
    switchStarted_ = keyArrived_ = t0;
    start();
    const auto until = t0 + std::chrono::seconds(20);
    while (!(picture_ && picture_->Count() > 0)) {
      if (bench::Clock::now() > until) return -1;
      win::ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return bench::Seconds(t0);
  }
  double ByKey() {
    if (!x_) return Switch([this] { vcl::input::PressKey(*main, win::VK_UP); });
    bool sent = false;
    const double s = Switch([this, &sent] { sent = client_->SendKeyToFocus("Up"); });
    return sent ? s : -1;
  }
  double ByCall() {
    return Switch([this] {
      const core::TBaseChannel* c = main->Channel();
      main->PlayChannel(core::GlobalChannelList().GetChannel(c ? (c->ListIndex + 1) % 2 : 0), true);
    });
  }

  // Seconds from the last switch's start to its key in the window's handler.
  double KeyArrival() const { return std::chrono::duration<double>(keyArrived_ - switchStarted_).count(); }

  ui::TfrmMain* main = nullptr;

private:
  // The main window shown on the X server and given the keyboard focus
  // (there is no window manager to give it).
  bool FocusOnX() {
    for (int tries = 0; tries < 200; ++tries) {
      win::ProcessMessages();
      testing_support::TPeerProcess focus(
          "/usr/bin/xdotool", {"search", "--onlyvisible", "--name", main->Caption, "windowfocus", "--sync"});
      if (focus.Wait(10000) == 0) {
        win::ProcessMessages();
        client_ = std::make_unique<xtest::XClient>(x_->Name());
        return client_->Connected();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "the main window did not show on " + x_->Name();
    return false;
  }

  std::unique_ptr<xtest::Xvfb> x_;
  std::unique_ptr<xtest::XClient> client_;
  std::string error_;
  bench::Clock::time_point switchStarted_{}, keyArrived_{};
  testing_support::TempDir dir_;
  testing_support::ScopedEnv user_, common_, objects_;
  rtl::RealClock clock_;
  rtl::ScopedClock useClock_{clock_};
  std::unique_ptr<ui::TProgramUnits> units_;
  com::ComPtr<testing_support::TCountingPicture> picture_;
  std::shared_ptr<media::TCaptureAudioDevice> speaker_ = std::make_shared<media::TCaptureAudioDevice>();
  com::TClassRegistration pictureClass_;
  std::vector<com::TClassRegistration> speakerClasses_;
  std::vector<bool> isH264_;
};

void KeySwitchRounds(benchmark::State& state, bool onX) {
  TKeySwitchBench b(onX);
  if (!b.Ready()) {
    state.SkipWithError(b.Error().c_str());
    return;
  }
  // Rounds of four switches: 50 by key and 50 by call, half of each to either service.
  const int switches = bench::Scaled(25, 1);
  // [h264][by key]
  bench::TSpread spread[2][2], arrival;
  std::vector<double> all[2][2];
  for (auto _ : state) {
    if (b.ByCall() < 0) {
      state.SkipWithError("the first channel showed no picture");
      return;
    }
    for (int n = 0; n < switches; ++n)
      // Two of each: with two channels in the list each way reaches both services.
      for (int byKey : {1, 1, 0, 0}) {
        const bool h264 = b.TargetIsH264();
        const double s = byKey ? b.ByKey() : b.ByCall();
        if (s < 0) {
          state.SkipWithError("a switch showed no picture");
          return;
        }
        spread[h264][byKey].Add(s);
        all[h264][byKey].push_back(s);
        if (byKey) arrival.Add(b.KeyArrival());
      }
  }
  const char* codec[2] = {"mpeg2", "h264"};
  const char* how[2] = {"call", "key"};
  for (int h = 0; h < 2; ++h)
    for (int k = 0; k < 2; ++k) {
      const std::string name = std::string(how[k]) + "_" + codec[h] + "_ms";
      spread[h][k].Report(state, name, 1e3);
      state.counters[name + "_p95"] = Percentile95(all[h][k]) * 1e3;
    }
  arrival.Report(state, "key_arrival_ms", 1e3);
  state.counters["switches"] = switches * 4;
}

void BM_KeySwitchToFirstPicture(benchmark::State& state) { KeySwitchRounds(state, false); }
void BM_KeySwitchOnX(benchmark::State& state) { KeySwitchRounds(state, true); }

BENCHMARK(BM_KeySwitchToFirstPicture)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeySwitchOnX)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
