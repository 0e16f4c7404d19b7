// Picture in picture on the demo broadcast installed in process: "Orvanta
// Eins" plays on one simulated tuner while "Orvanta HD" comes from another
// into the corner, through the program's own renderer of the PiP graph.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hardware/bda/UBDADevice.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/win/HiddenWindow.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/players/tests/PiPTestSupport.h"
#include "sim/tuner/WorldFile.h"
#include "testing/FastDemoWorld.h"

namespace playback::players {
namespace {

// The demo multiplexes behind two tuners on the same committed switch.
std::shared_ptr<sim::World> TwoTunerDemoWorld() {
  std::string text, out;
  EXPECT_TRUE(rtl::ReadFileBytes(testing_support::kDemoDir + "/world.ini", text));
  // Everything from the first tuner section on is dropped, to be replaced by the two tuners
  // written below; the multiplexes and the switch before it are kept.
  text = text.substr(0, text.find("[Tuner 1]"));
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    out += line + "\n";
    // rfind with position 0 tests only the start of the line. The two extra keys go directly after
    // it so that they land in the same section, and make the stream arrive without real-time
    // pacing or a wait for lock.
    if (line.rfind("File=", 0) == 0) out += "Pacing=Fast\nLockDelay=0\n";
  }
  // Both tuners have the same abilities and the same switch ports; only the number in the name and
  // in the device path tells them apart.
  for (int n = 1; n <= 2; ++n)
    out += "[Tuner " + std::to_string(n) + "]\nName=Sim DVB-S2 PCI Tuner " + std::to_string(n) +
           "\nDevicePath=\\\\?\\pci#ven_1131&dev_7146&subsys_101c13c2#4&" + std::to_string(n) +
           "#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\\{" + std::to_string(n) +
           "}\nTypes=S\nPidSlots=32\nComponents=Sim PCI Capture\nOdu=Committed\nPorts=192,130\n\n";
  auto world = std::make_shared<sim::World>();
  std::string error;
  // The text no longer comes from a file, so the demo folder is passed along with it.
  EXPECT_TRUE(sim::ReadWorldText(out, *world, &error, testing_support::kDemoDir)) << error;
  return world;
}

// What the two demo channels have in common; frequency, polarity and switch position are what
// separates them.
core::TTuningRec DemoSat(uint32_t frequency, uint8_t polarity, uint8_t diseqc) {
  core::TTuningRec r;
  r.TunerType = core::ttSatellite;
  r.Frequency = frequency;
  r.Symbolrate = 27500;
  r.Polarity = polarity;
  r.LNB = 10600;
  r.LNBSelection = 1;
  r.DiseqC = diseqc;
  r.NetworkID = 1;
  return r;
}

core::TTuningRec OrvantaEins() {
  core::TTuningRec r = DemoSat(11836, 0, 1);
  r.SID = 28106;
  r.PMTPID = 0x100;
  r.VPID = 0x101;
  r.PCRPID = 0x101;
  r.APID = 0x102;
  r.AC3 = 0;
  r.StreamID = 1101;
  r.Encrypted = core::EncHasVideo | core::EncHasAudio;
  return r;
}

// Differs from the other channel in frequency, polarity and switch position, so a single tuner
// can't receive both at once. This is what forces the PiP onto the second tuner.
core::TTuningRec OrvantaHd() {
  core::TTuningRec r = DemoSat(11766, 1, 2);
  r.SatModulation = 4;
  r.SID = 4801;
  r.PMTPID = 0x400;
  r.VPID = 0x401;
  r.PCRPID = 0x401;
  r.APID = 0x402;
  r.AC3 = 0x12;  // H.264, AAC
  r.StreamID = 1102;
  r.Encrypted = core::EncHasVideo | core::EncHasAudio;
  return r;
}

class PiPDemoWorld : public pip_testing::PiPFixture {
protected:
  PiPDemoWorld() : install_(TwoTunerDemoWorld()) {
    graph::UseWaveOut = true;
    graph::PreferredAudioRenderer = graph::AutoFilterItem;
    device_ = std::make_shared<media::TCaptureAudioDevice>();
    auto device = device_;
    // Stands in for the DirectSound renderer, so the main channel's sound goes to the capture
    // device and no sound card is needed.
    dsound_ = com::RegisterClassObject(media::CLSID_DSoundRender, [device](com::IUnknown*, const com::IID& iid, void** out) {
      return com::Make<media::TAudioRenderer>(media::CLSID_DSoundRender, device)->QueryInterface(iid, out);
    });
    // One entry for each of the two tuners in the world. They must be in simEntries_ before
    // GetAllDevices below, which runs the listing function.
    for (size_t i = 0; i < 2; ++i) {
      hardware::TDeviceEntry e = hardware::test::SimEntry(install_, i);
      e.DiSEqCCount = 1;
      e.Options.Include(core::NoStandard);
      e.Options.Include(core::DVBS2);
      simEntries_.push_back(e);
    }
    // The vendor of fake tuners from the base class is still registered, but its list is empty as
    // long as AddTuners isn't called, so only the simulated tuners can be chosen.
    hardware::RegisterBDADevice(hardware::DVBDevices(), [this] {
      for (const auto& e : simEntries_) hardware::DVBDevices().AddDevice(e);
    });
    hardware::DVBDevices().GetAllDevices();
  }

  sim::TSimInstallation install_;
  std::vector<hardware::TDeviceEntry> simEntries_;
  std::shared_ptr<media::TCaptureAudioDevice> device_;
  com::TClassRegistration dsound_;
};

TEST_F(PiPDemoWorld, SecondChannelShowsInTheCornerWhileTheMainOnePlays) {
  const core::TTuningRec eins = OrvantaEins();
  hardware::TDVBHardware* mainTuner = hardware::DVBDevices().GetHardware(eins, hardware::huView);
  ASSERT_NE(mainTuner, nullptr);
  // A sole viewer may be retuned by the next viewer; the main picture's tuner
  // is held twice here, so the PiP needs one of its own.
  hardware::TDVBHardware* again = hardware::DVBDevices().GetHardware(eins, hardware::huView);
  // The second request for the same channel must be served by the tuner already in use, raising
  // its count rather than taking the free one.
  ASSERT_EQ(again, mainTuner);
  ASSERT_TRUE(mainTuner->SetTuner(eins));
  // The player wants a window to work with; this one is hidden and ignores its messages.
  const win::HWND window = win::AllocateHWnd([](win::TMessage&) {});
  {
    // The main picture through the program's own renderer into the main texture.
    graph::PreferredVideoRenderer = {"Orvanta renderer", graph::kOwnRendererID};
    // The callback connects player and tuner: when asked to add, it registers the player's packet
    // callback for each PID the channel needs. Removal requests are ignored.
    TDVBSourceRenderer player(
        eins,
        [&](TDVBSourceRenderer* p, bool add) {
          if (!add) return;
          for (uint16_t pid : TDVBSourceRenderer::PidsToRegister(p->Tuning())) mainTuner->AddPid(pid, 0, p->PacketCallback());
        },
        window, mainTuner);
    ASSERT_TRUE(player.Graph);
    player.Play();
    // Set to something other than the program's own renderer before the PiP starts, so the check
    // after Start proves that the PiP put it back.
    graph::PreferredVideoRenderer = {"Chosen renderer", graph::kVMR9RendererID};

    TPiP& pip = GetPiP();
    ASSERT_TRUE(pip.AddToScene(GetD3DScene()));
    const auto einsChannel = Channel(eins, "Orvanta Eins");
    // The second argument is the main channel. It has video, so the main picture drives the
    // drawing and RenderAfterFrame is false; a radio channel there would make it true.
    pip.Start(*Channel(OrvantaHd(), "Orvanta HD"), einsChannel.get());
    ASSERT_NE(pip.Tuner(), nullptr);
    EXPECT_NE(pip.Tuner(), mainTuner) << "a tuner of its own";
    EXPECT_FALSE(pip.RenderAfterFrame()) << "the main channel has video";
    EXPECT_TRUE(pip.H264());
    EXPECT_EQ(graph::PreferredVideoRenderer.CLSID, graph::kVMR9RendererID);
    ASSERT_TRUE(pip.Graph());
    EXPECT_TRUE(pip.Visible());

    // Pictures arrive on other threads, so the test polls every 10 ms and gives up after 60 s; the
    // expectations after the loop say which part was missing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool shown = false, mainShown = false;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // Each texture is read under its own mutex, in a scope of its own. The two locks are never
        // held together here, so no lock order has to be agreed with the renderers.
        std::lock_guard lk(pip.Mutex());
        shown = pip.HasTexture && pip.PictureWidth > 0;
      }
      {
        TTexture& main = GetD3DScene().MainTexture();
        std::lock_guard lk(main.Mutex());
        mainShown = main.HasTexture && main.PictureWidth > 0;
      }
      // Leaves early only when both pictures have come and the corner transition has run to 1.0.
      if (shown && mainShown && pip.Progress.load() >= 1.0f) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown) << "Orvanta HD in the PiP texture";
    EXPECT_TRUE(mainShown) << "Orvanta Eins in the main texture";
    EXPECT_GE(pip.Progress.load(), 1.0f) << "the corner transition at rest";
    {
      std::lock_guard lk(pip.Mutex());
      // The width tells that the PiP texture holds the HD channel and not a copy of the main
      // picture.
      EXPECT_EQ(pip.PictureWidth, 1920) << "Orvanta HD's own size";
    }
    // The PiP stops first, then the player; the player's scope closes before its tuner is released
    // and its window destroyed, as it was given both.
    pip.Stop();
    EXPECT_EQ(pip.ChannelIdNumber(), 0u);
    player.Stop();
  }
  // One release for each of the two GetHardware calls above.
  hardware::DVBDevices().ReleaseHardware(again, hardware::huView);
  hardware::DVBDevices().ReleaseHardware(mainTuner, hardware::huView);
  win::DeallocateHWnd(window);
}

}  // namespace
}  // namespace playback::players
