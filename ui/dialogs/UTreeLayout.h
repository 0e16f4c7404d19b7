#pragma once
// The column layout of a virtual-tree list in dvboptions.ini, for the windows
// that keep one (keys "Columns", "ColOrder", "SortColumn", "SortDirection" in
// the window's section).
#include <string_view>

#include "platform/vcl/controls/VirtualTrees.h"

namespace ui {

void SaveTreeLayout(vcl::TBaseVirtualTree& tree, std::string_view section);
// A widths or positions text that does not give one whole number for every
// column (or positions that are no ordering of the columns) is left out and
// logged, so a damaged file keeps the list's own layout.
void LoadTreeLayout(vcl::TBaseVirtualTree& tree, std::string_view section);

}  // namespace ui
