/*
 * Gives timer-list tests a small world whose parts are wired to each other. A test adds tuners,
 * calls StartRegistry, adds channels and sets the time with At; Vcr then builds the timer list on
 * first use, over pointers to the fixture's members. The fake window and the timer list draw
 * tuners from the same registry, so live viewing and recording can compete for them. The window
 * logs its calls and messages for the test to check.
 */
#pragma once
// The timer list's world for tests: the device registry over a fake back-end
// (its devices run no guide parsers), a channel list, a programme guide, a
// notifier, a main window that plays live TV through the registry the way the
// real one does, recordings in a temporary folder, and a virtual clock set to
// local times.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/USettings.h"
#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "hardware/tuner/UHardware.h"
#include "hardware/tests/RegistryFixture.h"
#include "platform/rtl/Clock.h"
#include "streamengine/recording/IVCRServices.h"
#include "streamengine/recording/UVCR.h"

namespace streamengine::test {

class TFakeMainWindow : public IVCRMainWindow, public IVCRPlayer {
public:
  explicit TFakeMainWindow(hardware::TDVBDevice& devices) : devices_(devices) {}
  ~TFakeMainWindow() override { StopVideo(true); }

  hardware::TDVBHardware* Hardware() override { return hardware_; }
  // The window is its own player, and is handed out as one only while something plays.
  IVCRPlayer* Renderer() override { return playing_ ? this : nullptr; }
  const core::TBaseChannel* Channel() override { return channel_.get(); }
  bool PlayChannel(core::TBaseChannel* channel, bool) override {
    // Logged before anything can fail, so refused attempts show up too.
    calls.push_back("PlayChannel " + channel->Name);
    if (failPlay) return false;
    const core::TTuningRec t = channel->Tuning;
    // A tuner that others share cannot leave its transponder: take another.
    if (hardware_ && hardware_->AllocCount() > 1 && !hardware_->CanShare(t))
      devices_.ReleaseHardware(hardware_, hardware::huView);
    // Takes a new tuner after the release above only if ReleaseHardware has cleared hardware_;
    // otherwise the tuner already held is retuned.
    if (!hardware_) hardware_ = devices_.GetHardware(t, hardware::huView);
    if (!hardware_ || !hardware_->SetTuner(t)) return false;
    playing_ = true;
    // A copy keeps Channel() valid after the caller's channel is gone.
    channel_ = core::TBaseChannel::CreateCopy(*channel);
    return true;
  }
  void StopVideo(bool release) override {
    calls.push_back(std::string("StopVideo") + (release ? " release" : ""));
    playing_ = false;
    channel_.reset();
    // Without release the tuner stays held, and the next PlayChannel starts from it.
    if (release && hardware_) devices_.ReleaseHardware(hardware_, hardware::huView);
  }
  win::HWND Handle() override { return handle; }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
  }
  bool Terminating() override { return false; }

  bool IsLiveTV() const override { return true; }
  bool TimeshiftActive() override { return timeshift; }
  void SetTimeshift(bool on) override {
    calls.push_back(on ? "SetTimeshift on" : "SetTimeshift off");
    timeshift = on;
  }

  std::vector<std::string> calls, messages;
  bool failPlay = false;
  bool timeshift = false;
  win::HWND handle{};

private:
  hardware::TDVBDevice& devices_;
  hardware::TDVBHardware* hardware_ = nullptr;
  std::unique_ptr<core::TBaseChannel> channel_;
  bool playing_ = false;
};

struct TChannelSpec {
  std::string name;
  uint32_t frequency = 11000;
  uint16_t sid = 1;
  uint16_t vpid = 0x100, apid = 0x101, pmtpid = 0x64, telepid = 0, pcrpid = 0x100;
  uint8_t ac3 = 0;
  uint8_t encrypted = 0;
  core::TTunerType type = core::ttSatellite;
};

class VCRFixture : public hardware::test::RegistryFixture {
protected:
  VCRFixture() { rtl::SetClock(&clock_); }
  ~VCRFixture() override {
    // The timer list goes first because it was given pointers to the other members; the virtual
    // clock is taken out last, before clock_ itself is destroyed.
    vcr_.reset();
    main_.StopVideo(true);
    core::FreeSettings();
    rtl::SetClock(nullptr);
  }
  void SetUp() override {
    RegistryFixture::SetUp();
    core::GetSettings().WriteString("Recorder", "Path", RecordFolder());
  }

  std::string RecordFolder() const { return dir_.file("rec"); }
  // The recordings made, by file name.
  std::vector<std::string> RecordedFiles() const {
    std::vector<std::string> names;
    if (std::filesystem::exists(RecordFolder()))
      for (const auto& e : std::filesystem::directory_iterator(RecordFolder())) names.push_back(e.path().filename());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A tuner of the fake back-end; call StartRegistry once all are added.
  hardware::TDeviceEntry& AddTuner(const std::string& id, core::TTunerType type = core::ttSatellite) {
    hardware::TDeviceEntry& e = bda_.Add(id, type);
    e.Options.Include(core::DisableEPG);
    return e;
  }
  void StartRegistry() { Registry().GetAllDevices(); }
  hardware::TDVBHardware* DeviceObject(int index) {
    hardware::TDeviceEntry e;
    return Registry().GetDeviceEntry(index, e) ? e.Hardware : nullptr;
  }

  // Symbol rate, stream and network are the same for each channel, so two specs with equal type
  // and frequency describe one transponder, with SIDs 1 and 2 for example. The list owns the
  // channel, and the returned pointer is good only while the channel lives there.
  core::TBaseChannel* AddChannel(const TChannelSpec& s) {
    core::TChannelFileRec rec;
    core::TTuningRec& t = rec.Tuning;
    t.TunerType = s.type;
    t.Frequency = s.frequency;
    t.Symbolrate = 27500;
    t.SID = s.sid;
    t.StreamID = 1;
    t.NetworkID = 1;
    t.VPID = s.vpid;
    t.APID = s.apid;
    t.PMTPID = s.pmtpid;
    t.TelePID = s.telepid;
    t.PCRPID = s.pcrpid;
    t.AC3 = s.ac3;
    t.Encrypted = s.encrypted;
    rec.Name = s.name;
    rec.Root = rec.Category = "test";
    auto channel = core::TBaseChannel::CreateFromRecord(rec, nullptr);
    core::TBaseChannel* p = channel.get();
    channels_.Add(std::move(channel));
    return p;
  }

  // Local wall-clock time.
  void At(int year, int month, int day, int hour, int minute, int second = 0) {
    clock_.SetNowUtc(rtl::LocalToUtc(rtl::EncodeDateTime(year, month, day, hour, minute, second)));
  }
  static tVCREntry Entry(const std::string& title, const core::TBaseChannel& channel, rtl::TDateTime day,
                         int startHour, int startMinute, int endHour, int endMinute) {
    tVCREntry e;
    e.Title = title;
    e.Channel = channel.ChannelId();
    e.Date = day;
    // Start and End are fractions of a day without a date: 23:30 to 0:30 gives about 0.979 and
    // 0.021, so a recording past midnight has its End below its Start.
    e.Start = rtl::EncodeTime(startHour, startMinute, 0, 0);
    e.End = rtl::EncodeTime(endHour, endMinute, 0, 0);
    return e;
  }

  TVCRContext Context() { return {&channels_, &Registry(), &guide_, &main_}; }
  TVCR& Vcr() {
    // Built late, which leaves the test time to set the clock and tuners; after vcr_.reset() the
    // next call builds a new list over the same members.
    if (!vcr_) vcr_ = std::make_unique<TVCR>(Context(), &notifier_);
    return *vcr_;
  }

  rtl::VirtualClock clock_{46000.0, false};
  core::TChannelList channels_;
  dvb::TEPGBuffer guide_;
  uNotify::TNotifier notifier_;
  // Keeps a reference to the registry of the base class, which is constructed before this member
  // and destroyed after it.
  TFakeMainWindow main_{Registry()};
  std::unique_ptr<TVCR> vcr_;
};

}  // namespace streamengine::test
