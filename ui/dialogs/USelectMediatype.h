#pragma once
// The small modal dialog with which the options dialog picks a major type or
// subtype for a media-type group: the names of a named-GUID table to choose
// from, or a GUID typed in.
#include <string>
#include <vector>

#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Forms.h"
#include "playback/graph/UVxGBMediaTypes.h"

namespace ui {

class TFIMediaType : public vcl::TForm {
public:
  explicit TFIMediaType(vcl::TComponent* owner);

  vcl::TComboBox* MTCombo;
  vcl::TButton* BOk;
  vcl::TButton* BCancel;

  // The table's names, sorted, and GUID_NULL's text in the edit field.
  void Fill(const std::vector<playback::graph::TNamedGuid>& table);
};

// True with the combo box's text when the dialog is closed with OK; false
// with an empty text otherwise. The caller turns the text into a GUID with
// TypeNameToGuid.
bool SelectMediaType(const std::vector<playback::graph::TNamedGuid>& table, std::string& text);

}  // namespace ui
