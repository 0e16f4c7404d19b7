#pragma once
// Speed buttons.
#include "platform/vcl/controls/SpeedButton.h"
