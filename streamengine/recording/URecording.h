#pragma once
// One timer of the timer list and, while it records, the running recording:
// its times, channel and flags; the PIDs chosen from the channel and the
// [Recorder] settings; the tuner it records from, whose PID callbacks feed its
// recorder; and the service's PMT followed for audio and subtitle streams that
// appear while it records.
//
// Threads: ReceivePacket (and with it the PMT following) runs on the capture
// thread inside the tuner's PID dispatch; everything else on the user-interface
// thread. StopRecording takes the callbacks off the tuner (which waits for a
// dispatch in flight) before it stops the recorder, so no packet reaches a
// stopped recorder or a freed parser.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/UTuner.h"
#include "dvbdata/pmt/UPMTParser.h"
#include "hardware/tuner/PidCallbacks.h"
#include "platform/rtl/DateTime.h"
#include "streamengine/recording/URecorder.h"

namespace core {
class TBaseChannel;
class TChannelList;
}  // namespace core
namespace dvb {
class TEPGBuffer;
}
namespace hardware {
class TDVBDevice;
class TDVBHardware;
}  // namespace hardware

namespace streamengine {

class IVCRMainWindow;

// What the timers work with; null members stand for the program's own
// (global channel list, device registry, programme guide; no main window).
struct TVCRContext {
  core::TChannelList* Channels = nullptr;
  hardware::TDVBDevice* Devices = nullptr;
  dvb::TEPGBuffer* Guide = nullptr;
  IVCRMainWindow* MainWindow = nullptr;

  core::TChannelList& ChannelList() const;
  hardware::TDVBDevice& DeviceList() const;
  dvb::TEPGBuffer& EPG() const;
};

// The record with which windows add a timer.
struct tVCREntry {
  std::string Title;
  std::string Channel;  // channel id text
  rtl::TDateTime Start = 0;  // time of day used
  rtl::TDateTime End = 0;    // time of day used
  rtl::TDateTime Date = 0;   // whole days used
  bool Enabled = true;
  bool Shutdown = false;  // after-recording flag
};

class TRecording {
public:
  enum class TRunCheck { Expired, MustStop, Fine };

  // An instant recording starts now, on the main window's channel, for 23 h 59 min.
  TRecording(bool instant, const TVCRContext& context);
  static std::unique_ptr<TRecording> CreateFromEntry(const tVCREntry& entry, const TVCRContext& context);
  // Stops a running recording (callbacks off first), then gives back its tuner.
  ~TRecording();
  TRecording(const TRecording&) = delete;
  TRecording& operator=(const TRecording&) = delete;

  // Title, channel, date and start cannot change while recording.
  void SetChannelName(const std::string& id);
  void SetDate(rtl::TDateTime date);
  void SetTitle(const std::string& title);
  void SetStartTime(rtl::TDateTime time);
  // Allowed while recording: an end moved into the past stops it at the next step.
  void SetEndTime(rtl::TDateTime time);
  void SetEnabled(bool enabled);
  void SetShutdown(bool on) { shutdown_ = on; }

  core::TBaseChannel* GetChannel();
  core::TBaseChannel* FindChannel();
  std::string GetChannelName();
  core::TTuningRec GetTuning();

  TRunCheck CheckRunning();
  bool IsDue();
  // Tunes the tuner when it cannot serve the channel as tuned, registers the
  // PID callbacks and starts the recorder. On failure the tuner stays the caller's.
  bool StartRecording(hardware::TDVBHardware* tuner, const std::string& title);
  // True when a recording was running.
  bool StopRecording();
  void ReceivePacket(const uint8_t* packet);
  hardware::TPidCallback PacketCallback() { return hardware::PidMethod<&TRecording::ReceivePacket>(this); }

  rtl::TDateTime StartDateTime() const { return date_ + startTime_; }
  rtl::TDateTime EndDateTime() const;
  // The file name to record to: name + ext, or name_NN + ext for the first free NN.
  static std::string MakeUniqueFileName(const std::string& name, const std::string& ext);

  const std::string& Title() const { return title_; }
  const std::string& ChannelId() const { return channelId_; }
  rtl::TDateTime Date() const { return date_; }
  rtl::TDateTime StartTime() const { return startTime_; }
  rtl::TDateTime EndTime() const { return endTime_; }
  bool Enabled() const { return enabled_; }
  bool Shutdown() const { return shutdown_; }
  bool Done() const { return done_; }
  bool StoppedEarly() const { return stoppedEarly_; }
  bool Instant() const { return instant_; }
  bool Running() const { return running_; }
  bool Planned() const { return planned_; }
  void SetPlanned(bool on) { planned_ = on; }
  int32_t Id() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  const std::string& FileName() const { return fileName_; }
  hardware::TDVBHardware* Tuner() const { return tuner_; }
  TRecorder& Recorder() { return *recorder_; }
  // A copy of the PIDs recorded.
  TPidInfo Pids();

private:
  bool AddPid(uint16_t pid, uint8_t kind);  // pidsLock_ not held
  void BuildPidList(const core::TTuningRec& t);
  void AddPmtPids();
  void ReleaseTuner();

  TVCRContext context_;
  bool stoppedEarly_ = false;
  core::TBaseChannel* channel_ = nullptr;  // the channel list's
  std::string channelId_;
  rtl::TDateTime date_ = 0;
  std::string title_;
  bool done_ = false;
  bool enabled_ = false;
  bool shutdown_ = false;
  rtl::TDateTime endTime_ = 0;
  bool planned_ = false;
  std::string fileName_;
  hardware::TDVBHardware* tuner_ = nullptr;
  core::TTuningRec tuning_{};  // what the running recording records
  int32_t id_ = 0;
  bool instant_ = false;
  std::mutex pidsLock_;  // leaf: taken inside the tuner's dispatch
  TPidInfo pids_;        // guarded by pidsLock_
  std::unique_ptr<TRecorder> recorder_;
  bool running_ = false;
  rtl::TDateTime startTime_ = 0;
  std::unique_ptr<dvb::TPMTParser> pmtParser_;  // capture thread while recording
  bool recordAllAudio_ = false, recordDVBSub_ = false, recordTeletext_ = false;
};

}  // namespace streamengine
