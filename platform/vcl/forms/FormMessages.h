#pragma once
// Messages a form's window takes from other threads.
#include "platform/win/Messages.h"

namespace vcl {

// LParam is a control of the form to repaint; dropped when it is no longer one
// of the form's (compared by address, never dereferenced before it is found).
constexpr win::UINT CM_INVALIDATECONTROL = 0xB000 + 34;

}  // namespace vcl
