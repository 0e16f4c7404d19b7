#include "core/ULog.h"

#include <memory>

#include "core/UConfigDir.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DebugOutput.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Singleton.h"

namespace core {

namespace {
// Debug lines are always on; the start-up switch that once chose this is gone.
constexpr bool kDebugEnabled = true;
constexpr std::string_view kLineEnd = "\r\n";
const std::string kIndent(37, ' ');
}  // namespace

TLog::TLog(std::string folder)
    : folder_(std::move(folder)),
      osdLogName_(folder_ + "osd.log"),
      errorLogName_(folder_ + "osderror.log"),
      debugLogName_(folder_ + "debug.log"),
      serviceLogName_(folder_ + "svcrec.log") {}

TLog::~TLog() = default;

bool TLog::Passes(int32_t level) { return level >= kThreshold || (level < 0 && kDebugEnabled); }

std::string TLog::FormatLine(std::string_view source, std::string_view text) {
  std::string line = rtl::FormatDateTime("dd.mm.yy hh:nn:ss.zzz", rtl::Clock().Now());
  line += ' ';
  line += source;
  if (source.size() < 16) line.append(16 - source.size(), ' ');
  line += ' ';
  line += text;
  return line;
}

std::string TLog::BufferText(const uint8_t* data, int32_t count) {
  std::string text = "count: " + rtl::IntToStr(count) + std::string(kLineEnd) + kIndent;
  if (!data) return text;
  for (int32_t i = 0; i < count; ++i) {
    text += rtl::IntToHex(data[i], 2);
    text += ' ';
    if ((i + 1) % 15 == 0) text += std::string(kLineEnd) + kIndent;
  }
  return text;
}

void TLog::LogBuffer(int32_t level, std::string_view source, const uint8_t* data, int32_t count) {
  if (!Passes(level)) return;
  LogText(level, source, BufferText(data, count));
}

void TLog::LogText(int32_t level, std::string_view source, std::string_view text) {
  if (!Passes(level)) return;
  const std::string line = FormatLine(source, text);
  std::lock_guard g(lock_);
  if (level < 0) WriteDebugLine(line);
  else WriteLevelLine(level, line);
}

void TLog::WriteDebugLine(const std::string& line) {
  if (!debugStream_.IsOpen()) {
    if (!debugStream_.Open(debugLogName_, rtl::TFileStream::fmOpenOrCreate)) return;
    debugSize_ = debugStream_.Size();
    if (debugSize_ < 0) {
      debugStream_.Close();
      return;
    }
  }
  // The cap holds for the whole run, not only when the file is opened.
  if (debugSize_ > kDebugLogCap) {
    if (!debugStream_.SetSize(0)) {
      debugStream_.Close();
      return;
    }
    debugSize_ = 0;
  }
  const std::string out = line + std::string(kLineEnd);
  if (debugStream_.Seek(debugSize_, rtl::TFileStream::soBeginning) < 0) return;
  debugSize_ += int64_t(debugStream_.Write(out));
}

void TLog::WriteLevelLine(int32_t level, const std::string& line) {
  const std::string& name = level >= 90 && level <= 99 ? errorLogName_ : level == 100 ? serviceLogName_ : osdLogName_;
  const std::string out = line + std::string(kLineEnd);
  rtl::TFileStream f;
  if (!f.Open(name, rtl::TFileStream::fmAppend)) {
    rtl::OutputDebugStringA(out);
    return;
  }
  f.Write(out);
  f.Close();
  if (kDebugEnabled) rtl::OutputDebugStringA(out);
}

namespace {
// Never destroyed: other process-wide objects log from their destructors at
// exit (the settings say when their file cannot be written), in whatever
// order the statics go. FreeLog still frees the log itself.
rtl::TLazySingleton<TLog>& LogInstance() {
  static auto* instance = new rtl::TLazySingleton<TLog>;
  return *instance;
}
}  // namespace

TLog& GetLog() {
  return LogInstance().Get([] { return std::make_unique<TLog>(GetConfigFolder()); });
}

void FreeLog() { LogInstance().Free(); }

}  // namespace core
