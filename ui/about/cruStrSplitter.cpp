/*
 * Cuts a text into stored pieces that callers read by index; each Split discards the pieces of the
 * previous one.
 */
#include "ui/about/cruStrSplitter.h"

namespace ui {

void TStrSplitter::Split(std::string_view text, std::string_view delimiter) {
  pieces_.clear();
  if (delimiter.empty()) {
    pieces_.emplace_back(text);
    return;
  }
  size_t from = 0;
  for (size_t at = text.find(delimiter); at != std::string_view::npos; at = text.find(delimiter, from)) {
    pieces_.emplace_back(text.substr(from, at - from));
    from = at + delimiter.size();
  }
  // The rest is kept even when empty, so "a." gives two pieces.
  pieces_.emplace_back(text.substr(from));
}

std::string TStrSplitter::Item(int i) const {
  if (i < 0 || i >= Count()) return {};
  return pieces_[size_t(i)];
}

}  // namespace ui
