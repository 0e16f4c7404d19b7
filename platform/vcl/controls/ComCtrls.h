#pragma once
// Common controls.
#include "platform/vcl/controls/DateTimePicker.h"
#include "platform/vcl/controls/ListView.h"
#include "platform/vcl/controls/ProgressBar.h"
#include "platform/vcl/controls/RichEdit.h"
#include "platform/vcl/controls/Tabs.h"
#include "platform/vcl/controls/TrackBar.h"
#include "platform/vcl/controls/UpDown.h"
