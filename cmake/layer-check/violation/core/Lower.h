#pragma once
// A lower layer reaching up: the check must refuse this tree.
#include "platform/rtl/Upper.h"
#include "dvbdata/Upper.h"
