#pragma once
// Masked edits.
#include "platform/vcl/controls/MaskEdit.h"
