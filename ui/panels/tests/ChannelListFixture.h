/*
 * Turns a table of constants into channel records, and those into channels owned by the
 * process-wide list, then puts a real panel on a form over that list. The fixture prepares
 * settings, back-end, dialogs and demo list before it makes the panel, and its destructor takes
 * the form down before the list and the back-end. Tests drive the panel through its controls and
 * read the outcome from its tree, from the list or from the calls the fake main window kept. List,
 * view settings and back-end are global state, so each test starts by resetting them.
 */
#pragma once
// The demo world's twelve channels as the global channel list, and a channel
// list panel on a headless form with a main window that records what it is
// asked to play.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "core/uChannelDef.h"
#include "core/uNotify.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "streamengine/recording/IVCRServices.h"
#include "ui/panels/UChannelList.h"

namespace panels_test {

struct TDemoChannel {
  const char* Name;
  const char* Root;
  const char* Category;
  core::TTunerType Type;
  uint32_t Frequency;
  uint8_t Polarity;
  uint16_t SID, VPID, APID;
  uint8_t Flags;  // the Encrypted byte: 1 scrambled, 8 video, 16 audio
  uint8_t AC3;
};

// As sums of the Encrypted bits these are 24, 16 and 25. The kRadio rows also have VPID 0, which
// MakeChannel relies on.
constexpr uint8_t kTV = 8 | 16, kRadio = 16, kPay = 1 | 8 | 16;

// Two satellites, cable, terrestrial and ATSC, in the order a scan lists them.
inline const std::vector<TDemoChannel>& DemoChannels() {
  // Built on the first call and kept, so the reference stays valid. FillDemoList adds in this
  // order, so a row's place here is its place in the list: "Orvanta Eins" is 0 and "ORVA-2" is 11.
  static const std::vector<TDemoChannel> list = {
      {"Orvanta Eins", "Sat 19.2E", "Orvanta", core::ttSatellite, 11836, 0, 28106, 0x101, 0x102, kTV, 0},
      {"Orvanta Zwei", "Sat 19.2E", "Orvanta", core::ttSatellite, 11836, 0, 28107, 0x201, 0x202, kTV, 0},
      {"Orvanta Radio", "Sat 19.2E", "Orvanta", core::ttSatellite, 11836, 0, 28108, 0, 0x301, kRadio, 0},
      {"Orvanta HD", "Sat 13.0E", "Orvanta", core::ttSatellite, 11766, 1, 4801, 0x401, 0x402, kTV, 0x12},
      {"Кино Орванта", "Sat 13.0E", "Orvanta Ost", core::ttSatellite, 11766, 1, 4802, 0x501, 0x502, kTV, 0x12},
      {"Orvanta Premium", "Sat 13.0E", "Orvanta Pay", core::ttSatellite, 11766, 1, 4803, 0x601, 0x602, kPay, 0},
      {"Stadtkanal", "Kabel", "Orvanta Kabel", core::ttCable, 346000, 0, 53001, 0x101, 0x102, kTV, 0},
      {"Cable News", "Kabel", "Orvanta Kabel", core::ttCable, 346000, 0, 53002, 0x201, 0x202, kTV, 0x12},
      {"Orvanta Terra", "Terrestrisch", "Orvanta", core::ttTerrestrial, 506000, 2, 0x4001, 0x101, 0x102, kTV, 0x12},
      {"Terra Radio", "Terrestrisch", "Orvanta", core::ttTerrestrial, 506000, 2, 0x4002, 0, 0x201, kRadio, 0},
      {"ORVA-HD", "ATSC", "ATSC", core::ttATSC, 57000, 0, 1, 0x31, 0x34, kTV, 0x01},
      {"ORVA-2", "ATSC", "ATSC", core::ttATSC, 57000, 0, 2, 0x41, 0x44, kTV, 0x11},
  };
  return list;
}

inline std::unique_ptr<core::TBaseChannel> MakeChannel(const TDemoChannel& d) {
  core::TChannelFileRec rec;
  rec.Name = d.Name;
  rec.Root = d.Root;
  rec.Category = d.Category;
  rec.Tuning.TunerType = d.Type;
  rec.Tuning.Frequency = d.Frequency;
  rec.Tuning.Polarity = d.Polarity;
  rec.Tuning.Symbolrate = d.Type == core::ttSatellite ? 27500 : 6900;
  rec.Tuning.SID = d.SID;
  rec.Tuning.VPID = d.VPID;
  rec.Tuning.APID = d.APID;
  // One below the video PID, or below the audio PID for radio: 0x101 gives 0x100, and "Orvanta
  // Radio" with 0x301 gives 0x300. Without the second case a VPID of 0 would wrap to 0xFFFF.
  rec.Tuning.PMTPID = uint16_t(d.VPID ? d.VPID - 1 : d.APID - 1);
  rec.Tuning.Encrypted = d.Flags;
  rec.Tuning.AC3 = d.AC3;
  // Channels on one frequency share the id. The cable, terrestrial and ATSC frequencies all leave
  // 0 after the modulo, so only the added type keeps those three apart.
  rec.Tuning.StreamID = uint16_t(d.Frequency % 1000 + d.Type);
  rec.Tuning.NetworkID = 1;
  return core::TBaseChannel::CreateFromRecord(rec, nullptr);
}

// Clearing first makes a repeated call end with the same twelve channels. The list owns them, so
// look pointers up again after a refill.
inline void FillDemoList() {
  core::TChannelList& list = core::GlobalChannelList();
  list.Clear();
  for (const TDemoChannel& d : DemoChannels()) list.Add(MakeChannel(d));
}

// Exact, case-sensitive match; the first one wins and null means no such name. The list keeps
// ownership.
inline core::TBaseChannel* ChannelNamed(const std::string& name) {
  core::TChannelList& list = core::GlobalChannelList();
  for (int i = 0; i < list.Count(); ++i)
    if (list.GetChannel(i)->Name == name) return list.GetChannel(i);
  return nullptr;
}

class TFakeMain : public streamengine::IVCRMainWindow {
 public:
  hardware::TDVBHardware* Hardware() override { return nullptr; }
  streamengine::IVCRPlayer* Renderer() override { return nullptr; }
  const core::TBaseChannel* Channel() override { return current; }
  bool PlayChannel(core::TBaseChannel* channel, bool remember) override {
    // A null channel is kept as an empty name, so the call still counts. Entry i here and entry i
    // of rememberFlags belong to the same call.
    played.push_back(channel ? channel->Name : "");
    rememberFlags.push_back(remember);
    return true;
  }
  void StopVideo(bool) override {}
  win::HWND Handle() override { return {}; }
  void ShowMessage(const std::string&, const std::string&) override {}
  bool Terminating() override { return false; }

  // PlayChannel leaves this alone; a test that needs a running channel sets it itself.
  const core::TBaseChannel* current = nullptr;
  std::vector<std::string> played;
  std::vector<bool> rememberFlags;
};

class ChannelListPanel : public ConfigFixture {
 protected:
  ChannelListPanel() {
    Start();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    auto d = std::make_unique<vcl::THeadlessDialogs>();
    // The raw pointer is kept because SetDialogs takes the object over; use it only until the
    // destructor replaces the dialogs.
    dialogs = d.get();
    vcl::SetDialogs(std::move(d));
    // The settings are global, so a grouping set by an earlier test would otherwise carry over.
    ui::ChannelListSettings() = {};
    FillDemoList();
    form = std::make_unique<vcl::TForm>(nullptr);
    form->SetBounds(0, 0, 260, 420);
    panel = MakePanel();
  }
  ~ChannelListPanel() override {
    // The form owns the panel, so the pointer is dropped before the form goes. The list is cleared
    // only afterwards, when no panel shows its channels any more, and pending messages are handled
    // while the back-end is still there.
    panel = nullptr;
    form.reset();
    core::GlobalChannelList().Clear();
    vcl::SetDialogs(nullptr);
    win::ProcessMessages();
    vcl::SetBackend(nullptr);
    core::FreeSettings();
  }

  // Each call adds another panel to the same form with the same fake main window; the form owns it
  // and the panel member is not changed.
  ui::TframeDVBChannelList* MakePanel() {
    auto* p = form->Create<ui::TframeDVBChannelList>();
    p->SetParent(form.get());
    p->SetAlign(vcl::TAlign::alClient);
    p->MainWindow = &main;
    // Hiding first makes the next line a real change of visibility, made once parent and main
    // window are set.
    p->SetVisible(false);
    p->SetVisible(true);
    return p;
  }

  // The node whose column-0 text is the text (the first in tree order).
  vcl::PVirtualNode Node(const std::string& text, ui::TframeDVBChannelList* p = nullptr) {
    // A default argument cannot name a member, so null stands for the fixture's own panel.
    p = p ? p : panel;
    for (vcl::PVirtualNode n = p->tvChannels->GetFirst(); n; n = p->tvChannels->GetNext(n)) {
      ui::TChannelData* d = ui::ChannelData(*p->tvChannels, n);
      if (d && d->Text == text) return n;
    }
    return nullptr;
  }
  // The settings are shared by all panels but only the fixture's own is rebuilt here; a second one
  // needs its own Rebuild.
  void SetView(int grouping, bool useAVID) {
    ui::ChannelListSettings().Grouping = grouping;
    ui::ChannelListSettings().UseAVID = useAVID;
    panel->Rebuild();
  }
  void EnterEditMode() {
    panel->mnuEditmode->Click();
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(panel->EditMode());
  }
  // The list's names; with checkIndex each list index must be its position.
  std::vector<std::string> ListNames(bool checkIndex = true) {
    std::vector<std::string> names;
    core::TChannelList& list = core::GlobalChannelList();
    for (int i = 0; i < list.Count(); ++i) {
      names.push_back(list.GetChannel(i)->Name);
      // EXPECT lets the walk finish, so one run reports every wrong index with its channel's name.
      if (checkIndex) EXPECT_EQ(list.GetChannel(i)->ListIndex, i) << names.back();
    }
    return names;
  }

  TFakeMain main;
  vcl::THeadlessDialogs* dialogs = nullptr;
  std::unique_ptr<vcl::TForm> form;
  ui::TframeDVBChannelList* panel = nullptr;
};

}  // namespace panels_test
