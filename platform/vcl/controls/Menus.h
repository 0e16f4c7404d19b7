#pragma once
// Menu items and pop-up menus live in platform/vcl/menus.
#include "platform/vcl/menus/Menus.h"
