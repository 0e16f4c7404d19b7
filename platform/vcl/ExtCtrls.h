#pragma once
// Further controls: panels, bevels, images, timers.
#include "platform/vcl/Bevel.h"
#include "platform/vcl/Image.h"
#include "platform/vcl/Panel.h"
#include "platform/vcl/Timer.h"
