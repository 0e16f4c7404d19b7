/*
 * Adds linkage descriptors to a TPremierePortal and checks which entries it keeps, for how long,
 * and when it notifies its owner window. A virtual clock decides whether an entry's time window is
 * still open, so expiry is tested by advancing it. Notifications are posted messages: they reach
 * posted_ only when TakePosted() pumps the queue.
 */
#include "dvbdata/epg/UPremierePortal.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/UDvbMessages.h"
#include "dvbdata/si/descriptors/LinkageDescriptor.h"
#include "platform/rtl/Clock.h"
#include "platform/win/HiddenWindow.h"

namespace dvb {
namespace {

// Tuner type as service keys hold it, one above the enum value that Tuning() puts into the tuning
// record.
constexpr uint8_t Sat = core::ttSatellite + 1;

TLinkageDescriptor Link(uint16_t sid, uint8_t type = PortalLinkageType, std::vector<uint8_t> priv = {}) {
  TLinkageDescriptor d;
  d.TransportStreamId = 0x11;
  d.OriginalNetworkId = 0x85;
  d.ServiceId = sid;
  d.LinkageType = type;
  d.PrivateData = std::move(priv);
  return d;
}

core::TTuningRec Tuning(uint16_t sid) {
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.SID = sid;
  t.StreamID = 0x11;
  t.NetworkID = 0x85;
  return t;
}

class PortalTest : public ::testing::Test {
protected:
  PortalTest() {
    // The handler writes to posted_, so the window must go before that member does; the destructor
    // body ensures this, as it runs ahead of member destruction.
    window_ = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == core::WM_DVBNOTIFY) posted_.push_back({m.WParam, m.LParam});
    });
    portal_.SetOwnerWindow(window_);
  }
  ~PortalTest() override { win::DeallocateHWnd(window_); }
  // Empties posted_ as it returns it, so each call reports just the messages since the previous
  // one.
  std::vector<std::pair<win::WPARAM, win::LPARAM>> TakePosted() {
    win::ProcessMessages();
    return std::exchange(posted_, {});
  }
  // The window runs from one hour before now_ to one hour after it. now_ is read once at
  // construction and does not follow clock_.Advance().
  bool Add(uint16_t sid, std::vector<uint8_t> priv = {}) {
    return portal_.AddLinkage(Link(sid, PortalLinkageType, std::move(priv)), Sat, now_ - 1.0 / 24, 2.0 / 24);
  }

  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
  rtl::TDateTime now_ = rtl::Clock().Now();
  TPremierePortal portal_;
  win::HWND window_;
  std::vector<std::pair<win::WPARAM, win::LPARAM>> posted_;
};

TEST_F(PortalTest, OnlyCurrentPortalLinkagesAreKept) {
  EXPECT_FALSE(portal_.AddLinkage(Link(1), Sat, now_ - 1.5, 1.0 / 24));  // ended yesterday
  // True does not mean stored: only the expired linkage above is answered with false.
  EXPECT_TRUE(portal_.AddLinkage(Link(2, 0x04), Sat, now_, 1.0));        // another linkage type: ignored
  EXPECT_EQ(portal_.Count(), 0);
  EXPECT_TRUE(portal_.AddLinkage(Link(3), Sat, now_ + 5, 0));            // no duration: always current
  EXPECT_TRUE(Add(4, {'F', 'i', 'l', 'm', 0xE4, 0, 'x'}));
  ASSERT_EQ(portal_.Count(), 2);
  const std::optional<TEITData> entry = portal_.GetEntry(1);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Name, "Film\xC3\xA4");  // the private bytes up to their end mark, as UTF-8
  EXPECT_EQ(entry->ServiceKey, (core::TServiceKey{4, 0x11, 0x85, Sat}));
  EXPECT_FALSE(portal_.GetEntry(2));
  EXPECT_FALSE(portal_.GetEntry(-1));

  // Entries handed out are copies: dropping them in the portal leaves the copy whole.
  portal_.Clear();
  EXPECT_EQ(entry->Name, "Film\xC3\xA4");
  EXPECT_EQ(portal_.Count(), 0);
}

TEST_F(PortalTest, ALinkageToAKnownServiceUpdatesItsEntryAndExpiredEntriesGo) {
  EXPECT_TRUE(Add(7, {'A'}));
  // The first window would end one hour from now, this one ends after three. The entry is
  // therefore still there after two hours and gone after four.
  EXPECT_TRUE(portal_.AddLinkage(Link(7, PortalLinkageType, {'B'}), Sat, now_, 3.0 / 24));
  ASSERT_EQ(portal_.Count(), 1);
  EXPECT_EQ(portal_.GetEntry(0)->Name, "B");
  clock_.Advance(2 * 3600 * 1000);  // inside the updated window only
  EXPECT_EQ(portal_.Count(), 1);
  clock_.Advance(2 * 3600 * 1000);
  EXPECT_EQ(portal_.Count(), 0);
}

TEST_F(PortalTest, TuningToALinkedServiceKeepsTheListAndOneChangePostPerService) {
  portal_.SetService(Tuning(17));
  Add(5);
  Add(6);
  EXPECT_EQ(TakePosted(), (decltype(posted_){{core::DVBN_PORTAL_CHANGED, 0}}));

  portal_.SetService(Tuning(6));  // one of the entries
  EXPECT_EQ(portal_.Count(), 2);
  EXPECT_TRUE(TakePosted().empty());
  // Service 5 is already listed, yet adding it posts again: the change of service rearmed the
  // single notification, which the next Add then finds used up.
  Add(5);
  EXPECT_EQ(TakePosted(), (decltype(posted_){{core::DVBN_PORTAL_CHANGED, 0}}));
  Add(6);
  EXPECT_TRUE(TakePosted().empty());

  portal_.SetService(Tuning(99));  // unrelated
  EXPECT_EQ(portal_.Count(), 0);
  EXPECT_EQ(portal_.TuningRec().SID, 99);
}

}  // namespace
}  // namespace dvb
