#pragma once
// Further controls: panels, bevels, images, paint boxes, splitters, timers.
#include "platform/vcl/controls/Bevel.h"
#include "platform/vcl/controls/Image.h"
#include "platform/vcl/controls/PaintBox.h"
#include "platform/vcl/controls/Panel.h"
#include "platform/vcl/controls/Splitter.h"
#include "platform/vcl/forms/Timer.h"
