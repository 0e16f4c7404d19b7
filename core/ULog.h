#pragma once
// The process-wide log. A line is written when its level is 50 or more (to
// osd.log, osderror.log for 90-99, svcrec.log for 100) or negative (debug.log,
// kept open and emptied whenever it grows past 1,048,576 bytes). Every line
// reads "dd.mm.yy hh:nn:ss.zzz <source padded to 16> <text>" with CR LF.
// Any thread may log; no logging failure reaches the caller.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/Files.h"

namespace core {

class TBaseLogger {
public:
  virtual ~TBaseLogger() = default;
  virtual void LogBuffer(int32_t level, std::string_view source, const uint8_t* data, int32_t count) {}
  virtual void LogText(int32_t level, std::string_view source, std::string_view text) {}
};

class TLog : public TBaseLogger {
public:
  static constexpr int32_t kThreshold = 50;
  static constexpr int64_t kDebugLogCap = 1048576;

  explicit TLog(std::string folder);  // folder with trailing '/'
  ~TLog() override;

  void LogBuffer(int32_t level, std::string_view source, const uint8_t* data, int32_t count) override;
  void LogBuffer(int32_t level, std::string_view source, std::span<const uint8_t> data) {
    LogBuffer(level, source, data.data(), int32_t(data.size()));
  }
  void LogText(int32_t level, std::string_view source, std::string_view text) override;

  const std::string& Folder() const { return folder_; }

  // The line as written (without its line end).
  static std::string FormatLine(std::string_view source, std::string_view text);
  // The hex-dump text LogBuffer hands to LogText.
  static std::string BufferText(const uint8_t* data, int32_t count);

private:
  static bool Passes(int32_t level);
  void WriteDebugLine(const std::string& line);
  void WriteLevelLine(int32_t level, const std::string& line);

  const std::string folder_;
  const std::string osdLogName_;
  const std::string errorLogName_;
  const std::string debugLogName_;
  const std::string serviceLogName_;
  std::mutex lock_;
  rtl::TFileStream debugStream_;
  int64_t debugSize_ = 0;
};

// Created on the first call in the configuration folder of that moment.
TLog& GetLog();
// Closes and destroys the log; the next GetLog makes a fresh one (program end, tests).
void FreeLog();

}  // namespace core
