/*
 * Logs exceptions as entries appended to a file. Constructing a TErrorHandler publishes it in
 * g_installed and registers ReportLoopException as the loop hook; when the hook runs,
 * HandleCurrentException sorts the exception being handled by type, and FormatLine and Append
 * produce the entry. Failures while logging are swallowed, so reporting one exception does not
 * raise another.
 */
#include "core/UErrorHandler.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <typeinfo>

#include "core/UConfigDir.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Messages.h"

namespace core {

namespace {
std::atomic<TErrorHandler*> g_installed{nullptr};

// The loops run on behalf of the application object, which is an unnamed component.
void ReportLoopException() {
  static const rtl::TSenderInfo application{"TApplication", std::string()};
  if (TErrorHandler* h = g_installed.load()) h->HandleCurrentException(&application);
}
}  // namespace

std::string DemangledName(const char* mangled) {
  if (!mangled) return "?";
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // The demangler returns memory from malloc, so the text is copied before the free; a failed call
  // leaves the mangled name as the result.
  std::string r = status == 0 && name ? name : mangled;
  std::free(name);
  return r;
}

TErrorHandler::TErrorHandler() : TErrorHandler(GetConfigFile("Lumivarta.log", false)) {}

TErrorHandler::TErrorHandler(std::string logPath) : logPath_(std::move(logPath)) {
  g_installed.store(this);
  win::SetLoopExceptionHook(ReportLoopException);
}

TErrorHandler::~TErrorHandler() {
  // A failed exchange overwrites self, hence the copy. It fails when a newer handler has been
  // installed, and then that handler and the hook stay in place.
  TErrorHandler* self = this;
  if (g_installed.compare_exchange_strong(self, nullptr)) win::SetLoopExceptionHook(nullptr);
}

TErrorHandler* ErrorHandler() { return g_installed.load(); }

std::string TErrorHandler::FormatLine(const std::string& className, const rtl::TSenderInfo* sender,
                                      const void* address, const std::string& message) {
  // A component gives its name (possibly empty); anything else, or no sender at all, is no component.
  const std::string senderText = sender && sender->name ? " " + *sender->name : " Non Class Object";
  const std::string senderClass = sender ? sender->className : "nil";
  return rtl::FormatDateTime("dd.mm.yy hh:nn:ss.zzz", rtl::Clock().Now()) + " " + className +
         " raised by instance" + senderText + " of class " + senderClass + " at " +
         rtl::IntToHex(reinterpret_cast<uintptr_t>(address), 8) + ":" + message;
}

void TErrorHandler::Append(const std::string& line) noexcept {
  try {
    rtl::TFileStream f;
    if (!f.Open(logPath_, rtl::TFileStream::fmAppend)) return;
    f.Write(line + "\r\n");
  } catch (...) {
  }
}

void TErrorHandler::HandleException(const std::exception& e, const rtl::TSenderInfo* sender) noexcept {
  try {
    // The address logged is that of the exception object, not of the code that threw it.
    Append(FormatLine(DemangledName(typeid(e).name()), sender, &e, e.what()));
  } catch (...) {
  }
}

void TErrorHandler::HandleCurrentException(const rtl::TSenderInfo* sender) noexcept {
  try {
    const std::exception_ptr p = std::current_exception();
    if (!p) return;
    try {
      std::rethrow_exception(p);
    } catch (const std::exception& e) {
      HandleException(e, sender);
    } catch (...) {
      // An exception not derived from std::exception has no message to read, so only its type is
      // logged: throw 42 gives "int" with a null address and an empty message.
      const std::type_info* t = abi::__cxa_current_exception_type();
      Append(FormatLine(DemangledName(t ? t->name() : nullptr), sender, nullptr, ""));
    }
  } catch (...) {
  }
}

}  // namespace core
