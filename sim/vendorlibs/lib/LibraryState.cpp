/*
 * Keeps the scripted answers, recorded calls and fired events of one library instance behind a
 * single mutex. Test code fills the answers, strings and values. Library entries read them through
 * Call, Strings, Value and World. Fire queues an event and starts a worker thread on first use,
 * and Run hands the events to the registered handler one at a time with the mutex released.
 * WaitIdle blocks until that queue has drained, and Reset relies on it before clearing the script.
 */
#include "sim/vendorlibs/lib/LibraryState.h"

namespace sim::vendorlibs {

LibraryState::~LibraryState() {
  {
    // Setting the flag under the mutex keeps Run from missing it between testing its condition and
    // going to sleep.
    std::lock_guard lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int64_t LibraryState::Call(const char* entry, std::vector<int64_t> args, std::vector<uint8_t> bytes,
                           int64_t natural) {
  std::lock_guard lk(m_);
  calls_.push_back({entry, std::move(args), std::move(bytes), std::this_thread::get_id()});
  // Queued answers go first, one per call, then the standing answer. With 5 and 6 queued and 1
  // set, four calls return 5, 6, 1, 1.
  if (auto q = queued_.find(entry); q != queued_.end() && !q->second.empty()) {
    const int64_t r = q->second.front();
    q->second.pop_front();
    return r;
  }
  if (auto a = answers_.find(entry); a != answers_.end()) return a->second;
  return natural;
}

IWorldHook& LibraryState::World() {
  std::lock_guard lk(m_);
  return world_ ? *world_ : acceptAll_;
}

std::vector<std::string> LibraryState::Strings(const std::string& key) {
  std::lock_guard lk(m_);
  auto it = strings_.find(key);
  return it == strings_.end() ? std::vector<std::string>{} : it->second;
}

int64_t LibraryState::Value(const std::string& key, int64_t def) {
  std::lock_guard lk(m_);
  auto it = values_.find(key);
  return it == values_.end() ? def : it->second;
}

void LibraryState::OnEvent(EventHandler handler) {
  std::lock_guard lk(m_);
  handler_ = std::move(handler);
}

void LibraryState::Reset() {
  // Must come before the lock, because WaitIdle takes the same non-recursive mutex. The handler
  // stays registered across a reset.
  WaitIdle();
  std::lock_guard lk(m_);
  queued_.clear();
  answers_.clear();
  calls_.clear();
  strings_.clear();
  values_.clear();
  world_ = nullptr;
}

void LibraryState::SetAnswer(const std::string& entry, int64_t result) {
  std::lock_guard lk(m_);
  answers_[entry] = result;
}

void LibraryState::QueueAnswers(const std::string& entry, std::vector<int64_t> results) {
  std::lock_guard lk(m_);
  auto& q = queued_[entry];
  q.insert(q.end(), results.begin(), results.end());
}

std::vector<LibCall> LibraryState::Calls() {
  std::lock_guard lk(m_);
  return calls_;
}

std::vector<LibCall> LibraryState::CallsOf(const std::string& entry) {
  std::lock_guard lk(m_);
  std::vector<LibCall> out;
  for (const auto& c : calls_)
    if (c.entry == entry) out.push_back(c);
  return out;
}

void LibraryState::SetStrings(const std::string& key, std::vector<std::string> values) {
  std::lock_guard lk(m_);
  strings_[key] = std::move(values);
}

void LibraryState::SetValue(const std::string& key, int64_t value) {
  std::lock_guard lk(m_);
  values_[key] = value;
}

void LibraryState::SetWorld(IWorldHook* world) {
  std::lock_guard lk(m_);
  world_ = world;
}

void LibraryState::Fire(const std::string& event, std::vector<int64_t> args, std::vector<std::string> texts) {
  {
    std::lock_guard lk(m_);
    events_.push_back({event, std::move(args), std::move(texts)});
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  cv_.notify_all();
}

void LibraryState::WaitIdle() {
  std::unique_lock lk(m_);
  // A handler must not wait here: running_ stays true until it returns.
  cv_.wait(lk, [this] { return events_.empty() && !running_; });
}

void LibraryState::Run() {
  std::unique_lock lk(m_);
  for (;;) {
    cv_.wait(lk, [this] { return stop_ || !events_.empty(); });
    // Stopping wins over pending events, so those still queued at destruction are not delivered.
    if (stop_) return;
    Event e = std::move(events_.front());
    events_.pop_front();
    running_ = true;
    // The handler is copied and run unlocked, so it can call back into this object and OnEvent can
    // replace it meanwhile.
    EventHandler handler = handler_;
    lk.unlock();
    if (handler) handler(e.name, e.args, e.texts);
    lk.lock();
    running_ = false;
    cv_.notify_all();
  }
}

LibraryState& State() {
  static LibraryState state;
  return state;
}

}  // namespace sim::vendorlibs

SIM_EXPORT sim::vendorlibs::ILibraryControl* SimVendorLibControl() { return &sim::vendorlibs::State(); }
