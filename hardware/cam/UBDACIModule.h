#pragma once
// CAM modules with a list of services to descramble. TBDACIModule keeps the
// list; TBDACIHandleModule adds a hidden window, a PMT parser per listed
// service fed by the tuner, and the rules for adding, removing and sending.
//
// Threads: the list and everything in it are guarded by the list's lock, taken
// before the tuner's PID-table lock. Each service's parser runs on the capture
// thread under its own leaf lock, so the user-interface thread reads a whole
// kept section, never one half-written. Parsers only post to the window;
// vendor callbacks on other threads reach it through Post.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "dvbdata/pmt/UPMTParser.h"
#include "hardware/tuner/PidCallbacks.h"
#include "hardware/cam/UDVBCIModule.h"
#include "platform/win/PostedWork.h"

namespace hardware {

// One listed service.
struct TCIChannel {
  TCIChannel(uint64_t id, const core::TTuningRec& tuning, win::HWND window);

  // Feeds the parser; capture thread (a PID callback).
  void ProcessPacket(const uint8_t* packet);
  TPidCallback Callback() { return PidMethod<&TCIChannel::ProcessPacket>(this); }
  // The same service: transponder, SID, and the PMT PID it was listed with or now has.
  bool Names(const core::TTuningRec& tuning, bool comparePmtPid = true) const;
  bool Scrambled() const { return (Tuning.Encrypted & 1) != 0; }

  const uint64_t Id;        // unique within the module, unlike an address
  core::TTuningRec Tuning;  // PMTPID follows the service's PMT
  uint16_t ListedPmtPid;    // as the users named it
  dvb::TPMTParser Parser;   // fed on the capture thread, read anywhere
  int32_t Users = 1;
  bool Sent = false;
};

// The list; `Exists` stands for the list object of the design (made by the first SetChannel).
struct TCIChannelList {
  std::mutex Lock;
  bool Exists = false;
  std::vector<std::unique_ptr<TCIChannel>> Items;
  uint64_t NextId = 1;
};

// What a pass of SendPmtList sends of one service, copied under the locks.
struct TCIPmt {
  uint64_t ChannelId;
  core::TTuningRec Tuning;
  uint16_t ServiceId;
  std::vector<uint8_t> Section;  // the kept PMT section, CRC included
};

class TBDACIModule : public TDVBCIModule {
public:
  bool SetChannel(const core::TTuningRec& tuning) override;
  virtual void FreeChannels() = 0;
  virtual bool SendPmtList() = 0;
  std::string_view ClassName() const override { return "TBDACIModule"; }

  bool ChannelsExist();
  size_t ChannelCount();

protected:
  using TDVBCIModule::TDVBCIModule;
  void FreeChannelList() override;

  // The services to send, in list order: parsed, and scrambled unless every
  // service is sent; with unsentOnly only those not yet Sent.
  std::vector<TCIPmt> EligibleChannels(bool unsentOnly = false);
  // The CA PMT body of an entry with its list-management byte; empty when it does not build.
  std::vector<uint8_t> CaPmtBody(const TCIPmt& entry, uint8_t listManagement) const;
  void MarkSent(const std::vector<TCIPmt>& sent);

  TCIChannelList Channels;
};

class TBDACIHandleModule : public TBDACIModule {
public:
  bool SetChannel(const core::TTuningRec& tuning) override;
  bool AddChannel(const core::TTuningRec& tuning);
  bool RemoveChannel(const core::TTuningRec& tuning) override;
  void ClearChannels() override;
  void FreeChannels() override;
  std::string_view ClassName() const override { return "TBDACIHandleModule"; }

  win::HWND Window() const { return window_; }
  // Runs work on the user-interface thread from any thread; false once shut down.
  bool Post(std::function<void()> work) { return work_.Post(std::move(work)); }
  // OnMMI for a menu object a vendor library delivered on its own thread.
  void PostMMIEvent();

  bool ResendAll = false;

protected:
  explicit TBDACIHandleModule(TDVBHardware& device);
  ~TBDACIHandleModule() override;

  // Vendor messages (poll timer id 1, library notifications); false: default answer.
  virtual bool HandleWindowMessage(win::TMessage& message) { return false; }
  void ReleaseWindow() override;

private:
  void WindowProc(win::TMessage& message);
  void OnPmtReady(win::LPARAM parser);
  void OnPmtPid(win::LPARAM parser);
  void Unregister(TCIChannel& channel);

  win::HWND window_;
  win::TPostedWork work_;
};

}  // namespace hardware
