#pragma once
// The timer list: timed and instant recordings, kept in recordings.ini,
// planned against the tuners, and started and stopped once a second by the
// main window's status timer. It gets tuners from the device registry and,
// when the tuner it needs shows live TV, has the main window follow the timer's
// channel or stop. Through the notifier others may take a recording's tuner
// away or ask whether they may.
//
// User-interface thread only; one recording runs at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/SysFuncs.h"
#include "core/uNotify.h"
#include "platform/rtl/DateText.h"
#include "streamengine/recording/URecording.h"

namespace streamengine {

class TVCR : public core::TUnreferencedObject, public uNotify::INotifyClient {
public:
  // Registers with the notifier for device and recorder events.
  explicit TVCR(const TVCRContext& context = {}, uNotify::TNotifier* notifier = nullptr);
  ~TVCR() override;
  TVCR(const TVCR&) = delete;
  TVCR& operator=(const TVCR&) = delete;

  // The main window, once it exists; null again before it goes.
  void SetMainWindow(IVCRMainWindow* window) { context_.MainWindow = window; }
  const TVCRContext& Context() const { return context_; }

  // The new timer's id, or -1 when it is already over.
  int32_t AddEntry(const tVCREntry& entry);
  int32_t AddTimer(std::unique_ptr<TRecording> timer);
  void Delete(int32_t id);
  // -1 stops every recording.
  void StopRecording(int32_t id);
  // An instant recording of the channel on screen; false when none is shown or
  // one of that service runs already.
  bool RecordNow();
  // The timer at that position, the last one past the end; null on an empty list.
  TRecording* GetItem(uint16_t index);
  int Count() const { return int(timers_.size()); }
  bool IsRecording() const { return RunningCount() > 0; }
  int RunningCount() const;

  // recordings.ini in the configuration folder, or the given file.
  void LoadFromFile();
  void LoadFromFile(const std::string& path);
  // False when nothing was written.
  bool SaveToFile();
  bool SaveToFile(const std::string& path);

  // Marks the timers that a tuner will be free for.
  void CheckConflicts();
  void Changed();
  // The scheduler step: true when a recording finished or started.
  bool Tick();
  void Notify(uint8_t kind, int32_t code, int32_t data, bool& cancel) override;
  void Clear();

  // The date format that timer-file values not in the file's own form are read in.
  rtl::TDateFormat DateFormat = rtl::SystemDateFormat();

private:
  struct TTimerItem {
    int32_t id;
    std::unique_ptr<TRecording> timer;
  };
  int32_t InsertTimer(std::unique_ptr<TRecording> timer);
  void ClearTimers();
  void DeleteTimer(TRecording* timer);
  int IndexOf(const TRecording* timer) const;
  TRecording* FindById(int32_t id) const;
  void StopById(int32_t id);
  int32_t FindInstantRecording(const core::TTuningRec& t) const;
  int FindPlanDevice(const core::TTuningRec& t) const;
  bool StartTimer(TRecording& timer);
  hardware::TDVBHardware* AllocateTuner(TRecording& timer);
  bool BeginRecording(hardware::TDVBHardware* tuner, TRecording& timer);
  void FinishRecording(TRecording& timer);
  bool TunerMatches(const hardware::TDVBHardware& tuner, int32_t code, int32_t data) const;
  void Log(const std::string& source, const std::string& text) const;

  TVCRContext context_;
  uNotify::TNotifier& notifier_;
  std::mutex lock_;  // additions to and removals from the list
  bool changed_ = false;
  bool inTick_ = false;
  bool loading_ = false;
  int32_t nextId_ = 0;
  bool busy_ = false;
  std::vector<TTimerItem> timers_;  // in order of addition
  // The file held lines that could not be used: the next save sets it aside
  // instead of replacing it.
  bool fileDamaged_ = false;
  // The file could not be read nor set aside: saving would overwrite it.
  bool saveBlocked_ = false;
};

// The process-wide timer list, made on first call.
TVCR& VCR();
// Program end: before the device registry is freed, since running recordings
// give their tuners back to it.
void FreeVCR();

}  // namespace streamengine
