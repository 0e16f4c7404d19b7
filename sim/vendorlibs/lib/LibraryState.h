#pragma once
// The state behind one simulated vendor library, compiled into each shared
// object. It links nothing of the platform: the program's clock, messages and
// globals stay the loading program's own.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "sim/vendorlibs/VendorLibControl.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace sim::vendorlibs {

class LibraryState final : public ILibraryControl {
public:
  using EventHandler = std::function<void(const std::string& event, const std::vector<int64_t>& args,
                                          const std::vector<std::string>& texts)>;
  LibraryState() = default;
  ~LibraryState();

  // Records the call; returns the scripted answer, else natural.
  int64_t Call(const char* entry, std::vector<int64_t> args, std::vector<uint8_t> bytes, int64_t natural);
  // The world hook; a default one that accepts everything when none is set.
  IWorldHook& World();
  std::vector<std::string> Strings(const std::string& key);
  int64_t Value(const std::string& key, int64_t def);
  // The library's handler of fired events (runs on the library thread).
  void OnEvent(EventHandler handler);

  void Reset() override;
  void SetAnswer(const std::string& entry, int64_t result) override;
  void QueueAnswers(const std::string& entry, std::vector<int64_t> results) override;
  std::vector<LibCall> Calls() override;
  std::vector<LibCall> CallsOf(const std::string& entry) override;
  void SetStrings(const std::string& key, std::vector<std::string> values) override;
  void SetValue(const std::string& key, int64_t value) override;
  void SetWorld(IWorldHook* world) override;
  void Fire(const std::string& event, std::vector<int64_t> args, std::vector<std::string> texts) override;
  void WaitIdle() override;

private:
  struct Event {
    std::string name;
    std::vector<int64_t> args;
    std::vector<std::string> texts;
  };
  void Run();

  std::mutex m_;
  std::map<std::string, std::deque<int64_t>> queued_;
  std::map<std::string, int64_t> answers_;
  std::vector<LibCall> calls_;
  std::map<std::string, std::vector<std::string>> strings_;
  std::map<std::string, int64_t> values_;
  IWorldHook* world_ = nullptr;
  IWorldHook acceptAll_;
  EventHandler handler_;

  std::condition_variable cv_;
  std::deque<Event> events_;
  bool running_ = false;  // an event is being handled
  bool stop_ = false;
  std::thread thread_;
};

// The one state of this library instance.
LibraryState& State();

}  // namespace sim::vendorlibs
