#pragma once
// What an event's sender tells about itself, as much as an exception report
// needs: its class name and, when it is a component, its (possibly empty) name.
// A component class of the user interface fills one of these.
#include <optional>
#include <string>

namespace rtl {

struct TSenderInfo {
  std::string className;
  std::optional<std::string> name;  // set for components only
};

}  // namespace rtl
