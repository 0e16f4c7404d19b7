/*
 * Builds one line from the unit, the step and the current exception's text and sends it to the
 * debug output.
 */
#include "platform/rtl/Swallowed.h"

#include <exception>
#include <string>

#include "platform/rtl/DebugOutput.h"

namespace rtl {

void ReportSwallowed(std::string_view unit, std::string_view step) noexcept {
  try {
    std::string line(unit);
    line += ": ";
    line += step;
    line += " failed";
    try {
      // Rethrowing gives access to the exception's text; one of another type adds nothing.
      if (std::current_exception()) std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
      line += ": ";
      line += e.what();
    } catch (...) {
    }
    OutputDebugStringA(line);
  } catch (...) {
    // Reporting must never add a failure of its own.
  }
}

}  // namespace rtl
