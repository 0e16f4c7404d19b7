#pragma once
// The virtual tree control (nodes with data, columns under a header). Nodes,
// painting and editing come later; the header's columns are here.
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"

namespace vcl {

struct TVirtualTreeColumn {
  std::string Text;
  int Width = 50;
};

struct TVTHeader {
  std::vector<TVirtualTreeColumn> Columns;
};

class TBaseVirtualTree : public TControl {
public:
  using TControl::TControl;
  TVTHeader Header;
};

class TVirtualStringTree : public TBaseVirtualTree {
public:
  using TBaseVirtualTree::TBaseVirtualTree;
};

}  // namespace vcl
