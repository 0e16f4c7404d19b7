/*
 * Passes action changes on to the base control only while UseActionList is set.
 */
#include "ui/skin/USkinObject.h"

namespace ui {

void TSkinObject::ActionChanged() {
  if (UseActionList) vcl::TCustomControl::ActionChanged();
}

}  // namespace ui
