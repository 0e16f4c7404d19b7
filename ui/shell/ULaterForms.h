#pragma once
// The program's other forms, made at start in their fixed order so start-up
// and shutdown keep that order while each form is still empty. Each moves to
// a unit of its own once it is built.
#include "hardware/tuner/UDVBDevice.h"
#include "platform/vcl/forms/Forms.h"
#include "ui/about/UAbout.h"
#include "ui/dialogs/UCIMenu.h"
#include "ui/dialogs/UEqualizer.h"
#include "ui/dialogs/UOptions.h"
#include "ui/panels/UControl.h"
#include "ui/panels/UEPG.h"
#include "ui/panels/UFavourites.h"
#include "ui/panels/URecorder.h"
#include "ui/skin/UVxSkin.h"


#include "ui/panels/UChannelList.h"
