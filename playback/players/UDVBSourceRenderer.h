#pragma once
// The DVB players. TDVBBaseRenderer plays whatever arrives as transport-stream
// packets through a graph around an in-process DVB Source filter, routes the
// packets by PID to teletext, captions, DVB subtitles and the PMT parser, and
// keeps the track lists the menus read. TDVBSourceRenderer is the live player:
// the tuner's PID callbacks feed ReceivePacket, which can divert the stream
// through the timeshift file.
//
// Threads: ReceivePacket and ProcessPackets run on the capture thread (live)
// or the reader thread (timeshift); everything else on the user-interface
// thread.
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/UTuner.h"
#include "dvbdata/pmt/UPMTParser.h"
#include "hardware/tuner/UHardware.h"
#include "platform/dshow/FilterInterfaces.h"
#include "playback/players/UDVBRenderer.h"
#include "playback/players/UDVBTracks.h"
#include "playback/players/URenderer.h"
#include "streamengine/recording/UAsyncFileReader.h"
#include "streamengine/source/DVBSourceIntf.h"

namespace playback::players {

constexpr win::UINT WM_DVBSOURCE = 1335;

class TDVBBaseRenderer : public TRenderer {
public:
  TDVBBaseRenderer();
  ~TDVBBaseRenderer() override;

  void GetMpgInfo(streamengine::TMpgInfo& info) override;
  int32_t SubtitleCount() override;
  std::string GetSubtitleName(int32_t index) override;
  void SelectSubtitle(int32_t index) override;
  int32_t AudioCount() override;
  std::string GetAudioName(int32_t index) override;

  virtual bool TimeshiftActive() { return true; }
  virtual void SetTimeshift(bool) {}
  virtual void SetTimeshiftWriting(bool) {}
  virtual bool TimeshiftWriting() { return false; }
  virtual void UpdateAudioTracks(const dvb::TPMTInfo& pmt);
  virtual bool SetSourcePids();
  virtual bool ChangeChannel(const core::TTuningRec& rec);
  virtual void GetTimeshiftRange(double& total, double& current) {
    total = 1;
    current = 0;
  }
  virtual void SeekTimeshift(double) {}
  virtual bool ReceivePacket(const uint8_t*) { return false; }

  bool BuildGraph(bool isLive);
  void FindSourcePins();
  void SetReferenceClock(bool isLive);
  bool SwitchAudioKind();
  bool WaitForStreams();
  void ResetStreams();
  void ProcessPackets(const uint8_t* buffer, int32_t length);
  void BuildSubtitleList();

  // The tuner the player's PIDs live on (the main window's); none in file play.
  void SetTuner(hardware::TDVBHardware* tuner) { tuner_ = tuner; }
  const core::TTuningRec& Tuning() const { return tuning_; }
  const TStreamFlags& Streams() const { return streams_; }
  uint16_t FilterVersion() const { return filterVersion_; }
  streamengine::IDVBSourceSet* SourceSet() const { return sourceSet_.Get(); }
  dshow::IBaseFilter* ClockFilter() const { return clockFilter_.Get(); }
  hardware::TPidCallback PacketCallback() { return hardware::PidMethod<&TDVBBaseRenderer::ReceivePacketEntry>(this); }
  const TSubtitleTrack& CurrentSubtitle() const { return currentSubtitle_; }
  // The last PMT named neither audio nor video: the player stays stopped.
  bool NoPlayableStream() const { return noPlayableStream_.load(std::memory_order_acquire); }

protected:
  void ProcessPmt();
  void ReceivePacketEntry(const uint8_t* packet) { ReceivePacket(packet); }
  dshow::IPin* VideoPinInUse() const;
  dshow::IPin* AudioPinInUse() const;

  TSubtitleTrack currentSubtitle_;
  core::TTuningRec tuning_;
  com::ComPtr<dshow::IBaseFilter> sourceFilter_;
  std::vector<TSubtitleTrack> subtitles_;  // user-interface thread only
  std::unique_ptr<streamengine::TAsyncFileReader> reader_;
  std::mutex pmtLock_;                      // the parser against ResetStreams
  std::unique_ptr<dvb::TPMTParser> pmtParser_;  // guarded by pmtLock_
  uint16_t filterVersion_ = 0;
  TStreamFlags streams_;
  com::ComPtr<dshow::IPin> audioPin_, ac3Pin_, aacPin_, videoPin_, h264Pin_;
  com::ComPtr<streamengine::IDVBSourceSet> sourceSet_;
  TDVBTrackLists tracks_;
  // The tuning PIDs as the feeder reads them.
  std::atomic<uint16_t> telePid_{0}, videoPid_{0}, pmtPid_{0}, audioPid_{0};
  hardware::TDVBHardware* tuner_ = nullptr;
  bool isLive_ = false;
  std::atomic<bool> noPlayableStream_{false};
  // Receives the feeder's request to stop on the user-interface thread.
  win::HWND stopWindow_{};
  void PublishPids();
};

class TDVBSourceRenderer final : public TDVBBaseRenderer {
public:
  using TPidHook = std::function<void(TDVBSourceRenderer* player, bool add)>;

  TDVBSourceRenderer(const core::TTuningRec& rec, TPidHook hook, win::HWND notifyWindow,
                     hardware::TDVBHardware* tuner = nullptr);
  ~TDVBSourceRenderer() override;

  double GetPosition() override;
  void SetPosition(double fraction) override;
  double GetDuration() override { return 1.0; }
  void SelectAudio(int32_t index) override;
  // Follows the PMT: the entry of the playing audio PID.
  int32_t AudioIndex() const override { return tracks_.AudioIndex(); }
  void Play() override;
  void Pause() override;
  void Stop() override;

  bool TimeshiftActive() override { return timeshiftActive_; }
  void SetTimeshift(bool on) override;
  void SetTimeshiftWriting(bool on) override;
  bool TimeshiftWriting() override { return writing_; }
  bool SetSourcePids() override;
  bool ChangeChannel(const core::TTuningRec& rec) override;
  void GetTimeshiftRange(double& total, double& current) override;
  void SeekTimeshift(double seconds) override;
  bool ReceivePacket(const uint8_t* packet) override;

  // The registrations the hook makes: VPID, APID, PAT, PMTPID, then PCRPID and TelePID when they add one.
  static std::vector<uint16_t> PidsToRegister(const core::TTuningRec& rec);
  // User-interface thread: ends timeshift when the disk refused the file (back to live, file kept).
  bool CheckTimeshiftWriter();
  bool PlayingFromFile() const { return fromFile_.load(std::memory_order_acquire); }
  const std::string& TimeshiftFile() const { return fileName_; }
  streamengine::TAsyncFileReader* Reader() const { return reader_.get(); }
  // The file system of the timeshift file (tests give a faulty one).
  void SetFileSystem(rtl::IFileSystem& files) { files_ = &files; }

private:
  void DetachReader();
  void AttachReader();
  void EndTimeshift(bool deleteFile);

  TTimeshiftWriterSlot writer_;
  uint64_t startTick_ = 0;
  uint64_t stopTick_ = 0;
  std::string fileName_;
  bool timeshiftActive_ = false;
  std::atomic<bool> fromFile_{false};
  bool writing_ = false;
  TPidHook hook_;
  rtl::IFileSystem* files_;
};

}  // namespace playback::players
