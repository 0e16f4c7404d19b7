// Column layouts of lists in the settings file.
#include "ui/dialogs/UTreeLayout.h"

#include <string>
#include <vector>

#include "core/ULog.h"
#include "core/USettings.h"
#include "platform/rtl/Strings.h"

namespace ui {

namespace {

// One whole number per column, each within [low, high]; empty when not.
std::vector<int> LayoutNumbers(const std::string& text, int count, int low, int high) {
  // With count 3 and a range of 0 to 2, "2,0,1" gives {2, 0, 1}, while "2,0" and "2,0,3" both give
  // an empty vector.
  const std::vector<std::string> fields = text.empty() ? std::vector<std::string>{} : rtl::ParseCommaText(text);
  if (int(fields.size()) != count) return {};
  std::vector<int> numbers;
  for (const auto& f : fields) {
    int32_t n = 0;
    if (!rtl::TryStrToInt(f, n) || n < low || n > high) return {};
    numbers.push_back(n);
  }
  return numbers;
}

// Expects values from 0 to size - 1, since each one indexes seen unchecked. Given that, no repeat
// means a full ordering: {2, 0, 1} passes, {0, 2, 2} fails at the second 2.
bool IsOrdering(std::vector<int> positions) {
  std::vector<bool> seen(positions.size());
  for (int p : positions) {
    if (seen[size_t(p)]) return false;
    seen[size_t(p)] = true;
  }
  return true;
}

void LayoutLog(std::string_view section, const std::string& text) {
  core::GetLog().LogText(-1, "LoadTreeLayout", std::string(section) + ": " + text);
}

}  // namespace

void SaveTreeLayout(vcl::TBaseVirtualTree& tree, std::string_view section) {
  const vcl::TVTColumnLayout l = tree.Header.SaveLayout();
  auto& s = core::GetSettings();
  s.WriteString(section, "Columns", l.Columns);
  s.WriteString(section, "ColOrder", l.ColOrder);
  s.WriteInteger(section, "SortColumn", l.SortColumn);
  s.WriteInteger(section, "SortDirection", l.SortDirection);
}

// The tree's columns must exist before this call, because the stored texts are checked against
// their count. Widths and order are judged separately, so a bad width list does not cost a valid
// order.
void LoadTreeLayout(vcl::TBaseVirtualTree& tree, std::string_view section) {
  const auto& s = core::GetSettings();
  const int count = tree.Header.ColumnCount();
  vcl::TVTColumnLayout l;
  const std::string columns = s.ReadString(section, "Columns", "");
  const std::string order = s.ReadString(section, "ColOrder", "");
  // A missing key reads as empty and is passed over without a log line.
  if (!LayoutNumbers(columns, count, 0, 0x7FFF).empty()) l.Columns = columns;
  else if (!columns.empty()) LayoutLog(section, "column widths \"" + columns + "\" left out");
  // The upper limit of count - 1 keeps the indexing in IsOrdering within bounds.
  const std::vector<int> positions = LayoutNumbers(order, count, 0, count - 1);
  if (!positions.empty() && IsOrdering(positions)) l.ColOrder = order;
  else if (!order.empty()) LayoutLog(section, "column order \"" + order + "\" left out");
  l.SortColumn = s.ReadInteger(section, "SortColumn", 0);
  l.SortDirection = s.ReadInteger(section, "SortDirection", 0);
  // NoColumn is accepted as stored; an index outside the present columns gives way to the header's
  // current sort column.
  if (l.SortColumn < vcl::NoColumn || l.SortColumn >= count) l.SortColumn = tree.Header.SortColumn;
  if (l.SortDirection != 0 && l.SortDirection != 1) l.SortDirection = int(tree.Header.SortDirection);
  tree.BeginUpdate();
  tree.Header.LoadLayout(l);
  tree.EndUpdate();
}

}  // namespace ui
