#pragma once
// An exception a thread catches so that it can go on is still reported: one
// line on the debug output naming the unit and the step that failed, with the
// exception's text when it has one. Call it from inside the catch block.
#include <string_view>

namespace rtl {

void ReportSwallowed(std::string_view unit, std::string_view step) noexcept;

}  // namespace rtl
