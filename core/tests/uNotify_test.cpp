/*
 * Checks how TNotifier delivers notifications, using clients that write each call, and their own
 * destruction, into one shared log. A test registers clients with a mask of kinds, sends a
 * notification, then compares the return value and the log. The return value is the number of
 * clients called, 0 when nobody listens, and -1 when a client cancels or throws. Because
 * destructors log too, the order of entries also shows when the notifier lets go of a client.
 */
#include "core/uNotify.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace uNotify;

namespace {

// Records its calls into a shared log and runs an optional action inside Notify.
class Client : public INotifyClient {
public:
  Client(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  ~Client() override { log_.push_back(name_ + " destroyed"); }
  void Notify(uint8_t kind, int32_t code, int32_t data, bool& cancel) override {
    log_.push_back(name_ + ":" + std::to_string(kind) + "/" + std::to_string(code) + "/" + std::to_string(data));
    if (action) action(cancel);
  }
  std::function<void(bool&)> action;

private:
  std::string name_;
  std::vector<std::string>& log_;
};

struct NotifierTest : ::testing::Test {
  // Declared before the notifier, so it is destroyed after it: clients released by the notifier's
  // destructor still append to a live log.
  std::vector<std::string> log;
  TNotifier n;
  // A test that drops the returned pointer leaves the registration as the client's only owner.
  std::shared_ptr<Client> Make(const std::string& name, TNotifyMask mask) {
    auto c = std::make_shared<Client>(name, log);
    n.Register(c, mask);
    return c;
  }
};

}  // namespace

TEST_F(NotifierTest, DeliversByKindInRegistrationOrder) {
  Make("timers", MaskOf({2, 3}));
  Make("recorder", MaskOf({0, 3}));
  Make("main", MaskOf({1, 2}));
  struct Case { int kind; int32_t result; std::vector<std::string> calls; } cases[] = {
      {NotifyKindDevice, 2, {"timers:2/5/-1", "main:2/5/-1"}},
      {NotifyKindRecorder, 2, {"timers:3/5/-1", "recorder:3/5/-1"}},
      {NotifyKindChannels, 0, {}},  // nobody listens: 0, which is no refusal
      {7, 0, {}},
      {8, 0, {}},                   // beyond the mask: nobody, even with every bit set
      {255, 0, {}},
  };
  // Registered last, so its entry comes at the end of each expected log; mask 0xFF covers kinds 0
  // to 7.
  Make("all", 0xFF);
  for (auto& c : cases) {
    log.clear();
    const int32_t r = n.Notify(uint8_t(c.kind), NotifyQueryDevice, -1);
    std::vector<std::string> want = c.calls;
    if (c.kind <= 7) want.push_back("all:" + std::to_string(c.kind) + "/5/-1");
    // The table counts without "all": kind 2 reaches timers and main, so the expected result is 2
    // + 1 = 3.
    EXPECT_EQ(r, c.kind <= 7 ? c.result + 1 : 0) << c.kind;
    EXPECT_EQ(log, want) << c.kind;
  }
}

TEST_F(NotifierTest, SecondRegistrationReplacesTheMask) {
  auto c = Make("a", MaskOf({1}));
  n.Register(c, MaskOf({2}));
  EXPECT_EQ(n.RegisteredCount(), 1);
  EXPECT_EQ(n.Notify(1, NotifyLanguageChanged, -1), 0);
  EXPECT_EQ(n.Notify(2, NotifyReleaseDevice, 3), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:2/2/3"}));
}

TEST_F(NotifierTest, CancelStopsTheDelivery) {
  Make("a", MaskOf({2}));
  Make("b", MaskOf({2}))->action = [](bool& cancel) { cancel = true; };
  Make("c", MaskOf({2}));
  EXPECT_EQ(n.Notify(NotifyKindDevice, NotifyQueryTunerType, 1), -1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:2/4/1", "b:2/4/1"}));
}

TEST_F(NotifierTest, AnExceptionIsARefusal) {
  Make("a", MaskOf({2}))->action = [](bool&) { throw std::runtime_error("boom"); };
  Make("b", MaskOf({2}));
  EXPECT_EQ(n.Notify(NotifyKindDevice, NotifyQueryDevice, -1), -1);
  // The call of "a" was logged before it threw, and "b" was not reached.
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(NotifierTest, ClientUnregisteringItselfStaysAliveUntilItReturns) {
  auto a = Make("a", MaskOf({0}));
  Make("b", MaskOf({0}));
  Client* raw = a.get();
  a->action = [&](bool&) {
    EXPECT_TRUE(n.Unregister(raw));
    log.push_back("a still here");  // runs on the object after its registration is gone
  };
  a.reset();  // the registration holds the only reference now
  // The client that unregistered itself still counts as called.
  EXPECT_EQ(n.Notify(0, NotifyChannelDataChanged, -1), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a:0/20/-1", "a still here", "a destroyed", "b:0/20/-1"}));
  EXPECT_EQ(n.RegisteredCount(), 1);
  EXPECT_FALSE(n.Unregister(raw));
}

TEST_F(NotifierTest, RegistrationsDuringADeliveryWaitForTheNextOne) {
  std::shared_ptr<Client> late;
  Make("a", MaskOf({4}))->action = [&](bool&) {
    // The test on late keeps the second delivery from registering another client.
    if (!late) late = Make("late", MaskOf({4}));
  };
  EXPECT_EQ(n.Notify(NotifyKindChannels, -1, -1), 1);
  log.clear();
  EXPECT_EQ(n.Notify(NotifyKindChannels, -1, -1), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a:4/-1/-1", "late:4/-1/-1"}));
}

TEST_F(NotifierTest, NestedNotifyAndUnregisterKeepTheOuterDeliveryInStep) {
  auto a = Make("a", MaskOf({1}));
  auto b = Make("b", MaskOf({1, 2}));
  Make("c", MaskOf({1}));
  a->action = [&](bool&) {
    // The local pointer keeps "a" alive, so no "a destroyed" entry shows up in the log.
    n.Unregister(a.get());
    n.Notify(NotifyKindDevice, NotifyReleaseDevice, -1);  // b answers; no packing under the outer loop
  };
  EXPECT_EQ(n.Notify(NotifyKindLanguage, NotifyLanguageChanged, -1), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1/15/-1", "b:2/2/-1", "b:1/15/-1", "c:1/15/-1"}));
  EXPECT_EQ(n.RegisteredCount(), 2);
}

TEST(Notifier, DestroyingTheNotifierReleasesItsClients) {
  // Lives outside the inner block, so the client's destructor can still write to it when the
  // notifier goes.
  std::vector<std::string> log;
  {
    TNotifier n;
    n.Register(std::make_shared<Client>("x", log), MaskOf({0}));
    n.Register(nullptr, MaskOf({0}));  // ignored
    EXPECT_EQ(n.RegisteredCount(), 1);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"x destroyed"}));
  EXPECT_EQ(&GetNotifier(), &GetNotifier());
}
