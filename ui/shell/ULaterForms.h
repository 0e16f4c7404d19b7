#pragma once
// The program's other forms, made at start in their fixed order so start-up
// and shutdown keep that order while each form is still empty. Each moves to
// a unit of its own once it is built.
#include "hardware/tuner/UDVBDevice.h"
#include "platform/vcl/forms/Forms.h"
#include "ui/about/UAbout.h"
#include "ui/dialogs/UCIMenu.h"
#include "ui/dialogs/UEqualizer.h"
#include "ui/skin/UVxSkin.h"

namespace ui {

class TfrmFavourites : public vcl::TForm {
public:
  explicit TfrmFavourites(vcl::TComponent* owner) : vcl::TForm(owner) { SetName("frmFavourites"); }
};

class TfrmEPG : public vcl::TForm {
public:
  explicit TfrmEPG(vcl::TComponent* owner) : vcl::TForm(owner) { SetName("frmEPG"); }
};

class TfrmRecorder : public vcl::TForm {
public:
  explicit TfrmRecorder(vcl::TComponent* owner) : vcl::TForm(owner) { SetName("frmRecorder"); }
};

// The control bar: a skinned form parented into the main window. Until it
// has its skin it takes no room there.
class TfrmControl : public TSkinForm {
public:
  explicit TfrmControl(vcl::TComponent* owner) : TSkinForm(owner) {
    SetName("frmControl");
    Height = 0;
  }
};

// Made last: its creation fills the device registry (hardware.ini, or the
// devices found), so tuners exist before the message loop runs.
class TfrmOptions : public vcl::TForm {
public:
  explicit TfrmOptions(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetName("frmOptions");
    hardware::DVBDevices().InitDevice();
  }
};

}  // namespace ui

#include "ui/panels/UChannelList.h"
