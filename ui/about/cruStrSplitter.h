#pragma once
// Cuts a text at every occurrence of a delimiter string.
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class TStrSplitter {
public:
  // An empty delimiter leaves the text whole.
  void Split(std::string_view text, std::string_view delimiter);
  int Count() const { return int(pieces_.size()); }
  // Piece i; empty outside 0 .. Count()-1.
  std::string Item(int i) const;

private:
  std::vector<std::string> pieces_;
};

}  // namespace ui
