#pragma once
// Common controls.
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/ProgressBar.h"

namespace vcl {

struct TListColumn {
  std::string Caption;
  int Width = 50;
};

class TCustomListView : public TControl {
public:
  using TControl::TControl;
  std::vector<TListColumn> Columns;
};

// A list view (report style: columns with captions).
class TListView : public TCustomListView {
public:
  using TCustomListView::TCustomListView;
};

}  // namespace vcl
