// The caption decoder against two independent ones on the same captions:
// ffmpeg's (lavfi subcc on the TS, screens recorded once by
// tools/cc/make_cc_fixtures.sh) and libzvbi's (fed the same line-21 pairs live).
#include "dvbdata/captions/CCDecode.h"

#include <gtest/gtest.h>
#include <libzvbi.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/UDvbMessages.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"
#include "platform/win/HiddenWindow.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace cc_decode_crosscheck {

namespace {

using Screens = std::vector<std::string>;  // each: rows, each followed by CR

std::string Fixture(const std::string& name) { return std::string(CC_FIXTURES) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AddScreen(Screens& list, const std::string& text) {
  if (!text.empty() && (list.empty() || list.back() != text)) list.push_back(text);
}

// Every distinct screen this decoder shows while the TS plays.
Screens OurScreens(const std::string& ts) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  dvb::TCCDecode dec;
  dec.SetPid(0x100);
  bool changed = false;
  const win::HWND wnd = win::AllocateHWnd([&](win::TMessage& m) {
    if (m.Msg == core::WM_DVBNOTIFY && m.WParam == core::DVBN_CC_TEXT) changed = true;
  });
  dec.SetNotifyWindow(wnd);
  Screens screens;
  const auto* data = reinterpret_cast<const uint8_t*>(ts.data());
  for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
    dec.ProcessPacket(std::span(data + off, 188));
    win::ProcessMessages();
    if (changed) AddScreen(screens, dec.GetText());
    changed = false;
    clock.Advance(5);
  }
  win::DeallocateHWnd(wnd);
  return screens;
}

// ffmpeg's screens: blocks separated by a blank line, a row a line.
Screens FfmpegScreens(const std::string& file) {
  Screens screens;
  std::istringstream in(ReadFile(file));
  std::string line, screen;
  while (std::getline(in, line)) {
    if (line.empty()) {
      AddScreen(screens, screen);
      screen.clear();
    } else {
      screen += line + "\r";
    }
  }
  AddScreen(screens, screen);
  return screens;
}

void OnCaption(vbi_event*, void* user) { *static_cast<bool*>(user) = true; }

// libzvbi's screens of caption channel 1, one line-21 pair per picture; only
// screens shown for at least `minPictures` pictures.
Screens ZvbiScreens(const std::string& pairsFile, int minPictures) {
  vbi_decoder* vbi = vbi_decoder_new();
  bool changed = false;
  vbi_event_handler_register(vbi, VBI_EVENT_CAPTION, OnCaption, &changed);
  Screens screens;
  std::string shown;
  int shownFor = 0;
  auto endOfRun = [&] {
    if (shownFor >= minPictures) AddScreen(screens, shown);
  };
  std::istringstream in(ReadFile(pairsFile));
  unsigned b1 = 0, b2 = 0;
  double time = 1.0;
  while (in >> std::hex >> b1 >> b2) {
    vbi_sliced sliced{};
    sliced.id = VBI_SLICED_CAPTION_525;
    sliced.line = 21;
    sliced.data[0] = uint8_t(b1);
    sliced.data[1] = uint8_t(b2);
    vbi_decode(vbi, &sliced, 1, time);
    time += 1001.0 / 30000.0;
    ++shownFor;
    if (!changed) continue;
    changed = false;
    vbi_page page;
    if (!vbi_fetch_cc_page(vbi, &page, 1, TRUE)) continue;
    std::string text;
    for (int row = 0; row < page.rows; ++row) {
      std::u16string chars;
      for (int col = 0; col < page.columns; ++col) {
        const unsigned u = page.text[row * page.columns + col].unicode;
        chars.push_back(vbi_is_print(u) && u >= 0x20 ? char16_t(u) : u' ');
      }
      std::string s = rtl::Utf16ToUtf8(chars);
      const size_t first = s.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      text += s.substr(first, s.find_last_not_of(' ') - first + 1) + "\r";
    }
    vbi_unref_page(&page);
    if (text == shown) continue;
    endOfRun();
    shown = text;
    shownFor = 0;
  }
  endOfRun();
  vbi_decoder_delete(vbi);
  return screens;
}

bool Same(const std::string& a, const std::string& b) { return a == b; }

// Right after a roll-up carriage return the others show only the rows of the
// window; this decoder counts non-empty rows, so until the new line starts it
// still shows the row that rolled out on top.
bool SameButRolledRow(const std::string& other, const std::string& ours) {
  if (ours == other) return true;
  if (ours.size() <= other.size() || ours.compare(ours.size() - other.size(), other.size(), other) != 0) return false;
  return ours.find('\r') == ours.size() - other.size() - 1;
}

// True when every screen of `part` matches one of `whole`, in the same order
// (one of ours may stand for several of theirs: a roll changes nothing here).
template <typename Match>
bool Subsequence(const Screens& part, const Screens& whole, Match match) {
  size_t j = 0;
  for (const auto& p : part) {
    while (j < whole.size() && !match(p, whole[j])) ++j;
    if (j == whole.size()) return false;
  }
  return true;
}

std::string Show(const Screens& screens) {
  std::string out;
  for (auto s : screens) {
    for (auto& c : s)
      if (c == '\r') c = '|';
    out += "  [" + s + "]\n";
  }
  return out;
}

}  // namespace

TEST(CCDecodeCrosscheck, PopOnCaptionsMatchFfmpegAndZvbi) {
  const Screens ours = OurScreens(ReadFile(Fixture("popon.ts")));
  const Screens ffmpeg = FfmpegScreens(Fixture("popon_ffmpeg.txt"));
  const Screens zvbi = ZvbiScreens(Fixture("popon_pairs.txt"), 1);
  ASSERT_EQ(ffmpeg.size(), 4u);
  EXPECT_EQ(ours, ffmpeg) << "ours:\n" << Show(ours) << "ffmpeg:\n" << Show(ffmpeg);
  EXPECT_EQ(ours, zvbi) << "ours:\n" << Show(ours) << "zvbi:\n" << Show(zvbi);
}

TEST(CCDecodeCrosscheck, RollUpCaptionsMatchFfmpegAndZvbi) {
  const Screens ours = OurScreens(ReadFile(Fixture("rollup.ts")));
  const Screens ffmpeg = FfmpegScreens(Fixture("rollup_ffmpeg.txt"));
  const Screens zvbi = ZvbiScreens(Fixture("rollup_pairs.txt"), 8);
  ASSERT_GE(ffmpeg.size(), 6u);
  // ffmpeg shows a roll-up screen at each line end, libzvbi a word at a time,
  // this decoder the pairs of each picture it presents; the screens that stay
  // a while are the ones all show.
  EXPECT_TRUE(Subsequence(ffmpeg, ours, Same)) << "ours:\n" << Show(ours) << "ffmpeg:\n" << Show(ffmpeg);
  EXPECT_TRUE(Subsequence(zvbi, ours, SameButRolledRow)) << "ours:\n" << Show(ours) << "zvbi:\n" << Show(zvbi);
  EXPECT_EQ(ours.back(), zvbi.back());
}

}  // namespace cc_decode_crosscheck
