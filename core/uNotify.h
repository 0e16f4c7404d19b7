#pragma once
// The program's synchronous event bus, used on the user-interface thread only.
// Clients register for event kinds (0 to 7) with a mask; Notify calls every
// client of the kind in registration order, and any of them may cancel.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace uNotify {

constexpr uint8_t NotifyKindGeneral = 0;
constexpr uint8_t NotifyKindLanguage = 1;
constexpr uint8_t NotifyKindDevice = 2;
constexpr uint8_t NotifyKindRecorder = 3;
constexpr uint8_t NotifyKindChannels = 4;

constexpr int32_t NotifyReleaseTunerType = 1;
constexpr int32_t NotifyReleaseDevice = 2;
constexpr int32_t NotifyQueryTunerType = 4;
constexpr int32_t NotifyQueryDevice = 5;
constexpr int32_t NotifyTimersChanged = 10;
constexpr int32_t NotifyLanguageChanged = 15;
constexpr int32_t NotifyLoadLayout = 16;
constexpr int32_t NotifySaveLayout = 17;
constexpr int32_t NotifyChannelDataChanged = 20;

// One bit per kind 0 to 7.
using TNotifyMask = uint8_t;
constexpr TNotifyMask MaskOf(std::initializer_list<int> kinds) {
  TNotifyMask m = 0;
  for (int k : kinds)
    if (k >= 0 && k <= 7) m = TNotifyMask(m | 1u << k);
  return m;
}

class INotifyClient {
public:
  virtual ~INotifyClient() = default;
  // Set cancel to refuse a query or stop the delivery.
  virtual void Notify(uint8_t kind, int32_t code, int32_t data, bool& cancel) = 0;
};

// A registration that hands each notification to its owner until the owner
// cuts it on the way out (the notifier may hold the registration longer).
class TNotifyLink : public INotifyClient {
public:
  using THandler = std::function<void(uint8_t kind, int32_t code, int32_t data, bool& cancel)>;
  explicit TNotifyLink(THandler handler) : handler_(std::move(handler)) {}
  void Notify(uint8_t kind, int32_t code, int32_t data, bool& cancel) override {
    if (handler_) handler_(kind, code, data, cancel);
  }
  void Cut() { handler_ = nullptr; }

private:
  THandler handler_;
};

// Shows an error of Register or Unregister to the user (a message box in the
// program); replaceable for tests.
using TErrorReporter = void (*)(const std::string& message, const std::string& caption);

class TNotifier {
public:
  TNotifier();
  ~TNotifier();
  TNotifier(const TNotifier&) = delete;
  TNotifier& operator=(const TNotifier&) = delete;

  // A client registered again only gets the new mask. The registration holds
  // the client alive until it is unregistered or the notifier ends.
  void Register(std::shared_ptr<INotifyClient> client, TNotifyMask mask);
  // True when the client was registered.
  bool Unregister(const INotifyClient* client);
  // The number of clients called, or -1 when one cancelled or failed.
  int32_t Notify(uint8_t kind, int32_t code, int32_t data);

  int RegisteredCount() const;  // live registrations
  void SetErrorReporter(TErrorReporter reporter) { reporter_ = reporter; }

private:
  struct TClientItem {
    std::shared_ptr<INotifyClient> client;  // empty once unregistered, until packed
    TNotifyMask mask = 0;
  };
  void Pack();
  void Report(const std::string& message, const std::string& caption);

  std::vector<TClientItem> clients_;
  int depth_ = 0;  // deliveries in progress (a client may notify from within Notify)
  TErrorReporter reporter_;
};

// The process-wide notifier, created on first use.
TNotifier& GetNotifier();

}  // namespace uNotify
