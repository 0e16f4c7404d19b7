/*
 * Checks the exact text that the log and the error handler write, against a clock that moves only
 * when a test advances it. The fixture also catches debugger output in a string, so a line can be
 * traced to a file, to the debugger output or to both. A log keeps its folder until FreeLog, so
 * changed settings reach only the log created after that. The error handler tests reuse the
 * fixture and go from direct calls up to exceptions thrown inside a message loop.
 */
#include "core/ULog.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ConfigFixture.h"
#include "core/UErrorHandler.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DebugOutput.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Messages.h"
#include "platform/win/Timers.h"

using namespace core;

class Log : public ConfigFixture {
protected:
  Log() : clock_(rtl::EncodeDateTime(2026, 12, 17, 10, 20, 30, 45)), scoped_(clock_), sink_([this](std::string_view s) {
    debugOut_ += s;
  }) {
    Start("[Mode]\r\nUserMode=0\r\n");
  }
  ~Log() override { FreeLog(); }
  // Still right after a log call, because the clock stands still: 17.12.26 10:20:30.045, which is
  // 21 characters.
  std::string Stamp() { return rtl::FormatDateTime("dd.mm.yy hh:nn:ss.zzz", clock_.Now()); }
  std::string Read(const std::string& name) { return dir_.read("install/prog/" + name); }

  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_;
  rtl::ScopedDebugOutputSink sink_;
  std::string debugOut_;
};

TEST_F(Log, LevelsChooseTheFile) {
  struct Case { int level; const char* file; };
  // Values on both sides of the limits: 49 is dropped and 50 goes to osd.log, 89 stays there and
  // 90 goes to osderror.log, as does 99; 100 goes to svcrec.log and 101 back to osd.log. The
  // negative levels go to debug.log.
  const Case cases[] = {{49, nullptr}, {0, nullptr}, {50, "osd.log"}, {89, "osd.log"}, {90, "osderror.log"},
                        {95, "osderror.log"}, {99, "osderror.log"}, {100, "svcrec.log"}, {101, "osd.log"},
                        {-1, "debug.log"}, {-5, "debug.log"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    for (const char* f : {"osd.log", "osderror.log", "svcrec.log", "debug.log"}) rtl::DeleteFile(Prog() + f);
    // A log that kept a deleted file open would write where Read cannot see it, so a new one is
    // made for each case.
    FreeLog();
    debugOut_.clear();
    GetLog().LogText(c.level, "Src", "text");
    // The source is padded to 16 characters with a blank on either side, so the text follows after
    // 21 + 1 + 16 + 1 = 39 characters.
    const std::string line = Stamp() + " Src              text\r\n";
    for (const char* f : {"osd.log", "osderror.log", "svcrec.log", "debug.log"})
      EXPECT_EQ(Read(f), c.file && std::string(c.file) == f ? line : "") << f;
    // Level-file lines also go to the debugger output; debug lines do not.
    EXPECT_EQ(debugOut_, c.level >= 50 ? line : "");
  }
}

TEST_F(Log, LineLayoutAndAppending) {
  GetLog().LogText(50, "TChannelList.LoadFromFile", "long source");
  clock_.Advance(1500);
  GetLog().LogText(50, "", "empty source");
  // Clock values count days, so 1500 milliseconds are divided by the milliseconds of a day; the
  // first line carries 10:20:30.045, the second 10:20:31.545.
  const std::string first = rtl::FormatDateTime("dd.mm.yy hh:nn:ss.zzz", clock_.Now() - 1500 / rtl::MSecsPerDay);
  // A source longer than 16 characters is not cut but pushes the text to the right; an empty one
  // leaves 18 blanks.
  EXPECT_EQ(Read("osd.log"), first + " TChannelList.LoadFromFile long source\r\n" + Stamp() + std::string(18, ' ') +
                                 "empty source\r\n");
  EXPECT_EQ(Stamp().size(), 21u);
}

TEST_F(Log, LevelFileThatCannotBeOpenedGoesToDebuggerOutput) {
  TLog log(dir_.file("missing-folder") + "/");
  log.LogText(60, "X", "lost?");
  EXPECT_EQ(debugOut_, Stamp() + " X                lost?\r\n");
}

TEST_F(Log, DebugLogCapAtOpen) {
  // The limit itself is allowed: a file of exactly kDebugLogCap bytes is continued, while one byte
  // more makes the log empty it before writing the line.
  for (int64_t size : {TLog::kDebugLogCap, TLog::kDebugLogCap + 1}) {
    SCOPED_TRACE(size);
    FreeLog();
    dir_.write("install/prog/debug.log", std::string(size_t(size), 'a'));
    GetLog().LogText(-1, "S", "t");
    const std::string line = Stamp() + " S                t\r\n";
    const std::string content = Read("debug.log");
    if (size == TLog::kDebugLogCap) EXPECT_EQ(content, std::string(size_t(size), 'a') + line);
    else EXPECT_EQ(content, line);
  }
}

// The cap holds while the program runs, not only at start.
TEST_F(Log, DebugLogCapWhileRunning) {
  const std::string text(1000, 'x');
  int64_t largest = 0;
  for (int i = 0; i < 2500; ++i) {
    GetLog().LogText(-1, "Loop", text);
    largest = std::max(largest, rtl::FileSize(Prog() + "debug.log"));
  }
  // 21 + 18 + 1000 + 2 = 1041 bytes. The file may pass the cap by at most one such line, must come
  // within one line of it, and must end up smaller than all lines together by more than the cap,
  // which shows that it was emptied.
  const int64_t lineSize = int64_t(Stamp().size() + 18 + text.size() + 2);
  EXPECT_LE(largest, TLog::kDebugLogCap + lineSize);
  EXPECT_GT(largest, TLog::kDebugLogCap - lineSize);
  EXPECT_LT(rtl::FileSize(Prog() + "debug.log"), 2500 * lineSize - TLog::kDebugLogCap);
  // After emptying, the file starts with a whole line (no hole, no stale bytes).
  EXPECT_EQ(Read("debug.log").substr(0, Stamp().size()), Stamp());
}

TEST_F(Log, BufferDump) {
  const std::string indent = "\r\n" + std::string(37, ' ');
  std::vector<uint8_t> data(16);
  for (int i = 0; i < 16; ++i) data[size_t(i)] = uint8_t(i * 17);
  // Fifteen bytes make a row, and the break comes right after the fifteenth, so exactly 15 bytes
  // end in an empty row.
  EXPECT_EQ(TLog::BufferText(data.data(), 16),
            "count: 16" + indent + "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE " + indent + "FF ");
  EXPECT_EQ(TLog::BufferText(data.data(), 0), "count: 0" + indent);
  EXPECT_EQ(TLog::BufferText(data.data(), 15), "count: 15" + indent + "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE " + indent);
  GetLog().LogBuffer(-1, "Buf", data.data(), 2);
  EXPECT_EQ(Read("debug.log"), Stamp() + " Buf              count: 2" + indent + "00 11 \r\n");
  GetLog().LogBuffer(10, "Buf", data.data(), 2);  // below the threshold: nothing
  EXPECT_EQ(Read("osd.log"), "");
}

TEST_F(Log, LogFolderIsTheConfigFolderAtCreation) {
  EXPECT_EQ(GetLog().Folder(), Prog());
  Start("[Mode]\r\nUserMode=2\r\n");
  EXPECT_EQ(GetLog().Folder(), Prog());  // fixed at creation
  FreeLog();
  EXPECT_EQ(GetLog().Folder(), Common() + "Yelk/Orvanta/");
}

namespace orvtest {
struct EChannelError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace orvtest

class ErrorLog : public Log {};

TEST_F(ErrorLog, LineForComponentAndOtherSenders) {
  TErrorHandler handler;
  EXPECT_EQ(handler.LogPath(), Prog() + "Lumivarta.log");
  EXPECT_EQ(ErrorHandler(), &handler);
  // An empty name stands for a component without a name; std::nullopt marks a sender that is no
  // component, and a null sender is logged as class nil.
  const rtl::TSenderInfo button{"TButton", "btnOK"};
  const rtl::TSenderInfo unnamed{"TForm", ""};
  const rtl::TSenderInfo plain{"TThread", std::nullopt};
  const orvtest::EChannelError e("list damaged");
  handler.HandleException(e, &button);
  handler.HandleException(e, &unnamed);
  handler.HandleException(std::runtime_error("x"), &plain);
  handler.HandleException(std::runtime_error("y"), nullptr);
  // The address in the line is that of the exception object. It is known for e but not for the two
  // temporaries, so their lines are compared only up to it.
  const std::string address = rtl::IntToHex(reinterpret_cast<uintptr_t>(&e), 8);
  const std::string log = Read("Lumivarta.log");
  const std::string first = Stamp() + " orvtest::EChannelError raised by instance btnOK of class TButton at " + address +
                            ":list damaged\r\n";
  EXPECT_EQ(log.substr(0, first.size()), first);
  EXPECT_NE(log.find("raised by instance  of class TForm at " + address + ":list damaged\r\n"), std::string::npos);
  EXPECT_NE(log.find(" std::runtime_error raised by instance Non Class Object of class TThread at "), std::string::npos);
  EXPECT_NE(log.find("raised by instance Non Class Object of class nil at "), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
}

TEST_F(ErrorLog, AnyExceptionFromACatchAll) {
  TErrorHandler handler;
  try {
    // An int carries no message and is no std::exception: its line has a zero address and ends
    // after the colon.
    throw 42;
  } catch (...) {
    handler.HandleCurrentException(nullptr);
  }
  try {
    throw std::logic_error("bad");
  } catch (...) {
    handler.HandleCurrentException(nullptr);
  }
  const std::string log = Read("Lumivarta.log");
  EXPECT_NE(log.find(" int raised by instance Non Class Object of class nil at 00000000:\r\n"), std::string::npos);
  EXPECT_NE(log.find(" std::logic_error raised by instance"), std::string::npos);
  EXPECT_NE(log.find(":bad\r\n"), std::string::npos);
}

TEST_F(ErrorLog, UnwritableLogIsSilentAndUninstallRestores) {
  {
    TErrorHandler handler(dir_.file("no/such/folder/Lumivarta.log"));
    handler.HandleException(std::runtime_error("x"), nullptr);  // must not throw
  }
  EXPECT_EQ(ErrorHandler(), nullptr);
}

TEST_F(ErrorLog, ExceptionsReachingTheMessageLoopAreLoggedAndTheLoopGoesOn) {
  TErrorHandler handler;
  int handled = 0;
  bool timerThrew = false;
  win::HWND wnd = win::AllocateHWnd([&](win::TMessage& m) {
    if (m.Msg == win::WM_USER) throw orvtest::EChannelError("handler failed");
    if (m.Msg == win::WM_TIMER && !timerThrew) {
      // Set before the throw, so later ticks pass and the log ends with three lines.
      timerThrew = true;
      throw 7;
    }
    if (m.Msg == win::WM_USER + 1 && ++handled == 2) win::PostQuitMessage(3);
  });
  win::SetTimer(wnd, 1, 10);
  win::PostMessage(wnd, win::WM_USER);
  win::PostMessage(wnd, win::WM_USER + 1);
  win::PostMessage(wnd, win::WM_USER);
  win::PostMessage(wnd, win::WM_USER + 1);
  EXPECT_EQ(win::RunMessageLoop(), 3);  // every message after a throwing one is still handled
  EXPECT_EQ(handled, 2);
  win::ProcessMessages();
  clock_.Advance(20);
  win::ProcessMessages();
  EXPECT_TRUE(timerThrew);
  win::DeallocateHWnd(wnd);
  const std::string log = Read("Lumivarta.log");
  const std::string line = " orvtest::EChannelError raised by instance  of class TApplication at ";
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(line, first + 1), std::string::npos);
  EXPECT_NE(log.find(":handler failed\r\n"), std::string::npos);
  EXPECT_NE(log.find(" int raised by instance  of class TApplication at 00000000:\r\n"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}
