#pragma once
// The program's other forms, made at start in their fixed order so start-up
// and shutdown keep that order while each form is still empty. Each moves to
// a unit of its own once it is built.
#include "hardware/tuner/UDVBDevice.h"
#include "platform/vcl/forms/Forms.h"
#include "ui/about/UAbout.h"
#include "ui/dialogs/UCIMenu.h"
#include "ui/dialogs/UEqualizer.h"
#include "ui/panels/UControl.h"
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

namespace ui {

// The channel list panel, embedded in the main window (its view settings are
// loaded and saved with the main window's).
class TframeDVBChannelList : public vcl::TFrame {
public:
  explicit TframeDVBChannelList(vcl::TComponent* owner) : vcl::TFrame(owner) {
    SetName("tvChannels");
    Width = 250;
  }
  void LoadSettings() {}
  void SaveSettings() {}
  vcl::TNotifyEvent OnChannelChange, OnChannelSelect;
};

}  // namespace ui
