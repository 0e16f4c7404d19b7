/*
 * Checks the small helpers for text, times, file names, folders, pictures, notifications and
 * windows, most of them with a table of inputs and expected results. Several helpers change an
 * argument passed by reference and also return a value, so both are compared. The failure cases
 * matter as much as the others, because they fix whether the caller's object is emptied or left as
 * it was. The window test is one sequence, where each step starts from the foreground window the
 * step before it left.
 */
#include "core/SysFuncs.h"

#include <gtest/gtest.h>

#include "core/uNotify.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Files.h"
#include "platform/win/Foreground.h"
#include "platform/win/HiddenWindow.h"
#include "testing/TempDir.h"

using namespace core;

TEST(SysFuncs, CutToken) {
  // Without a separator the whole text is the token. "abc" and "x," both leave an empty rest, so
  // the rest alone does not tell whether a separator was found.
  struct Case { std::string text; char sep; std::string token, rest; } cases[] = {
      {"a,b,c", ',', "a", "b,c"},
      {"abc", ',', "abc", ""},
      {",x", ',', "", "x"},
      {"x,", ',', "x", ""},
      {"", ';', "", ""},
      {"t;c;1", ';', "t", "c;1"},
  };
  for (auto& c : cases) {
    // CutToken shortens its argument to the rest, so it works on a copy and c.text stays whole for
    // the messages.
    std::string text = c.text;
    EXPECT_EQ(CutToken(text, c.sep), c.token) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(SysFuncs, RoundAndTruncateToMinutes) {
  const rtl::TDateTime day = rtl::EncodeDate(2024, 3, 3);
  auto at = [&](int h, int m, int s, int ms = 0) { return day + rtl::EncodeTime(h, m, s, ms); };
  // Halves go to the even minute: 12:00:30 is minute 720.5 of the day and becomes 720, while
  // 12:01:30 is 721.5 and becomes 722, which is 12:02. Rounding may also carry into the next day.
  struct Case { rtl::TDateTime in, rounded; } rounds[] = {
      {at(12, 0, 31), at(12, 1, 0)},
      {at(12, 0, 29), at(12, 0, 0)},
      {at(12, 0, 30), at(12, 0, 0)},   // half: to the even minute count
      {at(12, 1, 30), at(12, 2, 0)},
      {at(23, 59, 45), day + 1},
  };
  // Times are fractions of a day, so the tolerance of 1e-9 is about 0.09 milliseconds.
  for (auto& c : rounds) EXPECT_NEAR(RoundToMinute(c.in), c.rounded, 1e-9) << c.in;

  // Truncation drops the date as well as the seconds: the inputs carry the day, the results are
  // times of day alone.
  struct { rtl::TDateTime in, truncated; } truncs[] = {
      {at(12, 34, 56, 789), rtl::EncodeTime(12, 34, 0, 0)},
      {at(0, 0, 59), 0.0},
      {rtl::EncodeTime(7, 5, 0, 0), rtl::EncodeTime(7, 5, 0, 0)},
  };
  for (auto& c : truncs) EXPECT_NEAR(TruncTimeToMinute(c.in), c.truncated, 1e-9) << c.in;
}

TEST(SysFuncs, CleanFileNameWorksOnCharactersNotBytes) {
  // Some literals are split in two, as in "\x87" "a", because a hex escape swallows every hex
  // digit after it and would take the a as well.
  struct Case { std::string in, out; } cases[] = {
      {"Film: A/B?", "Film AB"},
      {"\"a'b*c+d<e>f\\g|h", "abcdefgh"},
      {"tab\there\x01", "tabhere"},
      {"K\xC3\xA4se caf\xC3\xA9", "K\xC3\xA4se caf\xC3\xA9"},             // ä (228) and é (233) stay
      {"a \xE2\x80\x93 b", "a  b"},                                        // en dash, byte 150: dropped
      {"\xC3\x84rger \xC3\x87" "a", "rger a"},                                // Ä (196), Ç (199): in 129..199
      {"\xC3\x88t\xC3\xA9", "\xC3\x88t\xC3\xA9"},                          // È is 200: kept
      {"5 \xE2\x82\xAC", "5 \xE2\x82\xAC"},                                // € is 128: kept
      {"\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9", "\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9"},
      {"\xE6\x96\xB0\xE9\x97\xBB", "\xE6\x96\xB0\xE9\x97\xBB"},            // CJK kept whole
      {"a\xFF" "b\xC3", "ab"},                                             // not UTF-8: dropped
      {"\x7F", "\x7F"},
      {"a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},                              // a real U+FFFD stays
      {"\xC0\xAF", ""},                                                  // overlong '/': not UTF-8
  };
  for (auto& c : cases) EXPECT_EQ(CleanFileName(c.in), c.out) << c.in;
}

TEST(SysFuncs, CreateFolderPath) {
  testing_support::TempDir dir;
  EXPECT_TRUE(CreateFolderPath(""));
  EXPECT_TRUE(CreateFolderPath(dir.str()));
  EXPECT_TRUE(CreateFolderPath(dir.file("a/b/c/")));
  EXPECT_TRUE(rtl::DirectoryExists(dir.file("a/b/c")));
  EXPECT_TRUE(CreateFolderPath(dir.str() + "\\x\\y"));  // Windows separators too
  EXPECT_TRUE(rtl::DirectoryExists(dir.file("x/y")));
  dir.write("file", "");
  // A plain file stands where a parent folder is needed.
  EXPECT_FALSE(CreateFolderPath(dir.file("file/e")));
  EXPECT_FALSE(CreateFolderPath(dir.file("d/" + std::string(300, 'n') + "/e")));  // name too long
  EXPECT_TRUE(rtl::DirectoryExists(dir.file("d")));  // made before the failure: kept
}

namespace {

// Two different colors side by side, so that a stretched copy shows which source pixel went where.
gdi::Bitmap TwoByOne() {
  gdi::Bitmap b(2, 1);
  b.SetColor(0, 0, gdi::clRed);
  b.SetColor(1, 0, gdi::clBlue);
  return b;
}

}  // namespace

// The last argument chooses the size: false takes over the picture's own, true keeps the target's
// and stretches the picture into it.
TEST(SysFuncs, LoadPictureFileAndStream) {
  testing_support::TempDir dir;
  const auto png = gdi::EncodePng(TwoByOne());
  dir.write("pic.png", png);
  dir.write("pic.jpg", png);  // the extension decides: read as JPEG, fails

  gdi::Bitmap b;
  EXPECT_TRUE(LoadPictureFile(dir.file("pic.png"), b, false));
  EXPECT_EQ(b, TwoByOne());

  // Going from 2x1 to 4x2 makes each source pixel a 2x2 block: columns 0 and 1 are red, columns 2
  // and 3 blue.
  gdi::Bitmap fixed(4, 2);
  EXPECT_TRUE(LoadPictureFile(dir.file("pic.png"), fixed, true));
  EXPECT_EQ(fixed.Width(), 4);
  EXPECT_EQ(fixed.GetColor(1, 1), gdi::clRed);
  EXPECT_EQ(fixed.GetColor(2, 0), gdi::clBlue);

  gdi::Bitmap other(3, 3);
  EXPECT_FALSE(LoadPictureFile(dir.file("pic.jpg"), other, false));
  EXPECT_TRUE(other.Empty());  // an unreadable picture is an empty one
  // Unlike an unreadable file, a missing one leaves the target alone, size and pixels included.
  gdi::Bitmap kept(3, 3);
  kept.Fill(gdi::clWhite);
  EXPECT_FALSE(LoadPictureFile(dir.file("missing.bmp"), kept, true));
  EXPECT_EQ(kept.GetColor(2, 2), gdi::clWhite);

  gdi::Bitmap s;
  EXPECT_TRUE(LoadPictureStream(std::span<const uint8_t>(png), s, false));  // by content
  EXPECT_EQ(s, TwoByOne());
  // No stream at all is treated like a missing file: the answer is false and the target is not
  // touched.
  gdi::Bitmap untouched(5, 5);
  EXPECT_FALSE(LoadPictureStream(std::nullopt, untouched, false));
  EXPECT_EQ(untouched.Width(), 5);
}

TEST(SysFuncs, LoadBitmapResource) {
  gdi::Bitmap b;
  LoadBitmapResource(b, "divider");
  EXPECT_EQ(b.Width(), 300);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.GetColor(0, 0), gdi::RGB(160, 160, 160));
  EXPECT_EQ(b.GetColor(299, 1), gdi::clWhite);

  gdi::Bitmap full(1, 1);
  LoadBitmapResource(full, "DIVIDER");  // only an empty bitmap is loaded
  EXPECT_EQ(full.Width(), 1);
  gdi::Bitmap none;
  LoadBitmapResource(none, "NO SUCH");
  EXPECT_TRUE(none.Empty());
}

namespace {

struct Scheduler : TUnreferencedObject, uNotify::INotifyClient {
  int calls = 0;
  void Notify(uint8_t, int32_t, int32_t, bool&) override { ++calls; }
};

}  // namespace

TEST(SysFuncs, UnreferencedObjectIsNotOwnedByItsReferences) {
  uNotify::TNotifier n;
  auto owner = std::make_unique<Scheduler>();
  // The notifier gets a bare interface reference, while the unique_ptr stays the sole owner; a
  // registration that released the object would destroy it a second time.
  n.Register(owner->InterfaceRef<uNotify::INotifyClient>(), uNotify::MaskOf({3}));
  EXPECT_EQ(n.Notify(3, 10, -1), 1);
  EXPECT_EQ(owner->calls, 1);
  EXPECT_TRUE(n.Unregister(owner.get()));
  EXPECT_EQ(owner->calls, 1);  // still alive: the registration never owned it
  // Asking for a type the object does not implement gives null.
  EXPECT_EQ(owner->InterfaceRef<gdi::Bitmap>(), nullptr);
}

TEST(SysFuncs, ForceForegroundWindow) {
  win::HWND a = win::AllocateHWnd([](win::TMessage&) {});
  win::HWND b = win::AllocateHWnd([](win::TMessage&) {});
  win::ShowWindow(b, win::SW_MINIMIZE);
  // The counter is compared with its value at this point, so input sent earlier in the same
  // process does not matter.
  const uint64_t inputs = win::SentInputCount();
  EXPECT_TRUE(ForceForegroundWindow(a));
  EXPECT_EQ(win::SentInputCount(), inputs + 1);
  EXPECT_FALSE(ForceForegroundWindow(a));  // already in front: no input sent
  EXPECT_EQ(win::SentInputCount(), inputs + 1);
  EXPECT_TRUE(ForceForegroundWindow(b));
  EXPECT_FALSE(win::IsIconic(b));  // restored
  EXPECT_EQ(win::GetForegroundWindow(), b);
  win::DeallocateHWnd(a);
  EXPECT_FALSE(ForceForegroundWindow(a));  // gone
  win::DeallocateHWnd(b);
  // With both windows gone there is no foreground window, which reads as the empty handle.
  EXPECT_EQ(win::GetForegroundWindow(), win::HWND{});
}
