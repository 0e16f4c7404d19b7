#pragma once
// The exception log. Exceptions that reach the user-interface loop's
// catch-all are handed to the installed handler, which appends one line to
// "Lumivarta.log" in the configuration folder and lets the program go on:
//   dd.mm.yy hh:nn:ss.zzz <class> raised by instance <sender> of class <class> at <address>:<message>
#include <exception>
#include <string>

#include "platform/rtl/SenderInfo.h"

namespace core {

class TErrorHandler {
public:
  // Installs itself as the application's handler (the newest one wins).
  TErrorHandler();
  explicit TErrorHandler(std::string logPath);
  ~TErrorHandler();  // uninstalls
  TErrorHandler(const TErrorHandler&) = delete;
  TErrorHandler& operator=(const TErrorHandler&) = delete;

  // Never throws. sender may be null (no sender known).
  void HandleException(const std::exception& e, const rtl::TSenderInfo* sender) noexcept;
  // For use inside a catch block, any exception type.
  void HandleCurrentException(const rtl::TSenderInfo* sender) noexcept;

  const std::string& LogPath() const { return logPath_; }

  // The line as written (without its line end).
  static std::string FormatLine(const std::string& className, const rtl::TSenderInfo* sender, const void* address,
                                const std::string& message);

private:
  void Append(const std::string& line) noexcept;
  std::string logPath_;
};

// The installed handler, or null. The message loop calls it from its catch-all.
TErrorHandler* ErrorHandler();

// Readable name of a type ("std::runtime_error").
std::string DemangledName(const char* mangled);

}  // namespace core
