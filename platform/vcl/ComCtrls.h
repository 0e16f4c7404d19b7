#pragma once
// Common controls.
#include "platform/vcl/ListView.h"
#include "platform/vcl/ProgressBar.h"
#include "platform/vcl/RichEdit.h"
#include "platform/vcl/UpDown.h"
