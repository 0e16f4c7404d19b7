// The options dialog's Hardware and Remote pages: the device registry's
// entries edited in place, the device scan, the input plugins and their keys.
#include <memory>

#include "core/UTuner.h"
#include "core/uNotify.h"
#include "hardware/tuner/UDVBDevice.h"
#include "ui/dialogs/UOptions.h"
#include "ui/dialogs/UPlaceControl.h"
#include "ui/dialogs/UUnicable.h"
#include "ui/input/UInputManager.h"

namespace ui {

namespace {

// The caption is set before the handler is attached, and the handler is moved into the box. All
// boxes share the right-hand column at x 256, so only the top differs.
vcl::TCheckBox* HardwareCheck(vcl::TTabSheet* page, TfrmOptions* form, const char* name, const char* caption, int top,
                              std::function<void()> onClick) {
  auto* box = PlaceControl<vcl::TCheckBox>(page, form, name, 256, top, 250, 18);
  box->SetCaption(caption);
  box->OnClick = std::move(onClick);
  return box;
}

// The order of the items matters to the callers: the handlers take the row number as the value to
// store in the device entry.
vcl::TComboBox* HardwareCombo(vcl::TTabSheet* page, TfrmOptions* form, const char* name, int top,
                              std::initializer_list<const char*> items) {
  auto* box = PlaceControl<vcl::TComboBox>(page, form, name, 256, top, 240, 21);
  box->Style = vcl::TComboBoxStyle::csDropDownList;
  for (const char* item : items) box->AddItem(item);
  return box;
}

}  // namespace

void TfrmOptions::BuildHardwarePages() {
  vcl::TTabSheet* h = TabSheet2;
  lblHwDevice = PlaceControl<vcl::TLabel>(h, this, "lblHwDevice", 12, 74, 200, 16);
  lblHwDevice->SetCaption("&Device:");
  lbDevice = PlaceControl<vcl::TListBox>(h, this, "lbDevice", 12, 92, 230, 206);
  lbDevice->OnClick = [this] { lbDeviceClick(); };
  lblTunerTyp = PlaceControl<vcl::TLabel>(h, this, "lblTunerTyp", 256, 74, 200, 16);
  lblTunerTyp->SetCaption("&Tunertype:");
  // The rows stand in the numeric order of core::TTunerType. lbDeviceClick and cbTunerTypChange
  // convert between row and type by a plain cast, so a reordered list would store the wrong type.
  cbTunerTyp = HardwareCombo(h, this, "cbTunerTyp", 92, {"Cable", "Satellite", "Terrestrial", "ATSC"});
  cbTunerTyp->OnChange = [this] { cbTunerTypChange(); };
  lblStatus = PlaceControl<vcl::TLabel>(h, this, "lblStatus", 256, 120, 200, 16);
  lblStatus->SetCaption("&State:");
  // The row number is the stored Status: 0 for "Do not use", 1 for "Normal", 2 for "Preferred".
  cbStatus = HardwareCombo(h, this, "cbStatus", 138, {"Do not use", "Normal", "Preferred"});
  cbStatus->OnChange = [this] { cbStatusChange(); };
  chkLowBandwidth = HardwareCheck(h, this, "chkLowBandwidth", "&Mode for low Bandwidth (USB 1.1)", 170,
                                  [this] { chkLowBandwidthClick(); });
  chkStopStream = HardwareCheck(h, this, "chkStopStream", "St&op Stream while tuning", 192, [this] { chkStopStreamClick(); });
  chkHasCi = HardwareCheck(h, this, "chkHasCi", "&Has CI module", 214, [this] { chkHasCiClick(); });
  cbIsS2 = HardwareCheck(h, this, "cbIsS2", "&Is DVB-S2 device", 236, [this] { cbIsS2Click(); });
  cbNostandard = HardwareCheck(h, this, "cbNostandard", "&Direct Tuning", 258, [this] { cbNostandardClick(); });
  cbAntenna = HardwareCheck(h, this, "cbAntenna", "&Active Antenna", 280, [this] { cbAntennaClick(); });
  btnUnicable = PlaceControl<vcl::TButton>(h, this, "btnUnicable", 256, 306, 90, 25);
  btnUnicable->SetCaption("Sat CR");
  btnUnicable->OnClick = [this] { btnUnicableClick(); };
  btnScanDevice = PlaceControl<vcl::TButton>(h, this, "btnScanDevice", 12, 306, 110, 25);
  btnScanDevice->SetCaption("S&can Devices");
  btnScanDevice->OnClick = [this] { btnScanDeviceClick(); };
  // Present but without function, hidden from the start.
  lblExternalCI = PlaceControl<vcl::TLabel>(h, this, "lblExternalCI", 12, 344, 100, 16);
  lblExternalCI->SetCaption("External CI");
  lblExternalCI->SetVisible(false);
  cbExternalCI = PlaceControl<vcl::TComboBox>(h, this, "cbExternalCI", 120, 340, 180, 21);
  cbExternalCI->Style = vcl::TComboBoxStyle::csDropDownList;
  cbExternalCI->SetVisible(false);
  // Tag 1 marks lists whose rows are data and not texts, as on the Decoder page.
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{lbDevice, cbExternalCI}) c->Tag = 1;

  cbRemote = PlaceControl<vcl::TCheckListBox>(tsRemote, this, "cbRemote", 12, 74, 300, 206);
  cbRemote->OnClickCheck = [this] { cbRemoteClickCheck(); };
  cbRemote->Tag = 1;
  btnSettings = PlaceControl<vcl::TButton>(tsRemote, this, "btnSettings", 12, 290, 90, 25);
  btnSettings->SetCaption("Settings");
  btnSettings->OnClick = [this] { btnSettingsClick(); };

  // Building only creates the controls; the device and plugin lists are filled when the form is
  // first activated.
  OnActivate = [this] { FormActivate(); };
}

// The filling happens once. A form is activated again when a dialog opened from it closes, and
// without the flag that would rebuild both lists and throw away the selection.
void TfrmOptions::FormActivate() {
  if (hardwareActivated_) return;
  hardwareActivated_ = true;
  FillDeviceList();
  cbRemote->ClearItems();
  remoteNames_.clear();
  // The keyboard always takes row 0, so plugin i sits in row i + 1. cbRemoteClickCheck and
  // btnSettingsClick count on this offset.
  cbRemote->AddItem("Keyboard");
  cbRemote->SetChecked(0, true);
  if (InputPlugins) {
    remoteNames_ = InputPlugins->PluginNames();
    for (size_t i = 0; i < remoteNames_.size(); ++i) {
      cbRemote->AddItem(remoteNames_[i]);
      cbRemote->SetChecked(int(i) + 1, InputPlugins->PluginEnabled(remoteNames_[i]));
    }
  }
  // Without a plugin host the whole Remote tab is hidden, although its keyboard row has been
  // filled.
  tsRemote->SetTabVisible(InputPlugins != nullptr);
  cbRemote->SetItemIndex(0);
}

// The handlers pass the selected row straight to the registry as the device index, so the names
// are added in registry order and must not be sorted.
void TfrmOptions::FillDeviceList() {
  auto& devices = hardware::DVBDevices();
  rtl::TStringList names;
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    hardware::TDeviceEntry e{};
    if (devices.GetDeviceEntry(i, e)) names.Add(e.Name);
  }
  lbDevice->SetItems(std::move(names));
  lbDevice->SetItemIndex(0);
  // The first device is loaded into the controls by a direct call. When the registry has no entry
  // for the selected row, that call returns and leaves the controls as they are.
  lbDeviceClick();
}

// Satellite shows the DVB-S2 box and the "Sat CR" button, terrestrial and ATSC show the antenna
// box, and cable shows none of them. Only visibility changes; the device's options stay as they
// were.
void TfrmOptions::ShowByTunerType(int tunerType) {
  const bool satellite = tunerType == core::ttSatellite;
  cbIsS2->SetVisible(satellite);
  btnUnicable->SetVisible(satellite);
  cbAntenna->SetVisible(tunerType == core::ttTerrestrial || tunerType == core::ttATSC);
}

void TfrmOptions::lbDeviceClick() {
  hardware::TDeviceEntry e{};
  if (!hardware::DVBDevices().GetDeviceEntry(lbDevice->ItemIndex(), e)) return;
  // Setting the controls from code can raise their change handlers. Without this flag each of them
  // would write the entry back and mark the list as modified merely because a device was looked
  // at.
  loadingDevice_ = true;
  cbTunerTyp->SetItemIndex(int(e.TunerType));
  cbStatus->SetItemIndex(int(e.Status));
  chkLowBandwidth->SetChecked(e.Options.Contains(core::LowBandWidth));
  chkStopStream->SetChecked(e.Options.Contains(core::StopStream));
  chkHasCi->SetChecked(e.Options.Contains(core::HasCI));
  cbIsS2->SetChecked(e.Options.Contains(core::DVBS2));
  cbNostandard->SetChecked(e.Options.Contains(core::NoStandard));
  cbAntenna->SetChecked(e.Options.Contains(core::ActiveAntenna));
  loadingDevice_ = false;
  ShowByTunerType(int(e.TunerType));
}

void TfrmOptions::cbTunerTypChange() {
  const int type = cbTunerTyp->ItemIndex();
  const int i = lbDevice->ItemIndex();
  hardware::TDeviceEntry e{};
  // Three cases end here: the change came from loading a device, no type is chosen, or the
  // registry has no such entry.
  if (loadingDevice_ || type < 0 || !hardware::DVBDevices().GetDeviceEntry(i, e)) return;
  e.TunerType = core::TTunerType(type);
  // The entry is read, changed in one field and written back whole, so name, status and options
  // survive. It goes into the registry at once and does not wait for OK.
  hardware::DVBDevices().SetDeviceEntry(i, e);
  DeviceListModified = true;
  ShowByTunerType(type);
  // The two boxes whose visibility depends on the type are set again from the entry, under the
  // flag so that this does not count as an edit.
  loadingDevice_ = true;
  cbIsS2->SetChecked(e.Options.Contains(core::DVBS2));
  cbAntenna->SetChecked(e.Options.Contains(core::ActiveAntenna));
  loadingDevice_ = false;
}

void TfrmOptions::cbStatusChange() {
  const int status = cbStatus->ItemIndex();
  const int i = lbDevice->ItemIndex();
  hardware::TDeviceEntry e{};
  if (loadingDevice_ || status < 0 || !hardware::DVBDevices().GetDeviceEntry(i, e)) return;
  e.Status = uint8_t(status);
  hardware::DVBDevices().SetDeviceEntry(i, e);
  DeviceListModified = true;
}

// Common path of the six option boxes. The entry is fetched afresh for each click, so an option
// set a moment ago through another box is still in it when the whole entry is written back.
void TfrmOptions::SetDeviceOption(uint8_t option, bool on) {
  const int i = lbDevice->ItemIndex();
  hardware::TDeviceEntry e{};
  if (loadingDevice_ || !hardware::DVBDevices().GetDeviceEntry(i, e)) return;
  if (on)
    e.Options.Include(core::THardwareOption(option));
  else
    e.Options.Exclude(core::THardwareOption(option));
  hardware::DVBDevices().SetDeviceEntry(i, e);
  DeviceListModified = true;
}

// Each handler passes the box's state after the click, so the option follows the box and is not
// toggled on its own.
void TfrmOptions::chkLowBandwidthClick() { SetDeviceOption(core::LowBandWidth, chkLowBandwidth->Checked); }
void TfrmOptions::chkStopStreamClick() { SetDeviceOption(core::StopStream, chkStopStream->Checked); }
void TfrmOptions::chkHasCiClick() { SetDeviceOption(core::HasCI, chkHasCi->Checked); }
void TfrmOptions::cbIsS2Click() { SetDeviceOption(core::DVBS2, cbIsS2->Checked); }
void TfrmOptions::cbNostandardClick() { SetDeviceOption(core::NoStandard, cbNostandard->Checked); }
void TfrmOptions::cbAntennaClick() { SetDeviceOption(core::ActiveAntenna, cbAntenna->Checked); }

void TfrmOptions::btnUnicableClick() {
  const int i = lbDevice->ItemIndex();
  // Value-initialised: for no selected device the registry only clears the
  // device id, and the dialog must not show whatever the variable held.
  hardware::TDeviceEntry e{};
  const bool selected = hardware::DVBDevices().GetDeviceEntry(i, e);
  auto dialog = std::make_unique<TfrmUnicable>(nullptr);
  // poDesigned keeps the position computed below; another setting could place the window anew when
  // it is shown.
  dialog->Position = vcl::TPosition::poDesigned;
  // Centres the dialog over this form: with Left 100, Width 500 and a dialog 300 wide its left
  // edge is 100 + 200 / 2 = 200.
  dialog->SetBounds(Left + (Width - dialog->Width) / 2, Top + (Height - dialog->Height) / 2, dialog->Width,
                    dialog->Height);
  dialog->LoadFromEntry(e);
  // The order of the tests counts. StoreToEntry runs only after OK, and its false result leaves
  // the registry alone; with no device selected the dialog still opens, but its values are
  // dropped.
  if (dialog->ShowModal() == vcl::mrOk && dialog->StoreToEntry(e) && selected) {
    hardware::DVBDevices().SetDeviceEntry(i, e);
    DeviceListModified = true;
  }
}

void TfrmOptions::btnScanDeviceClick() {
  lbDevice->ClearItems();
  // Edits made so far are no longer counted as pending, since the list is about to be read anew.
  DeviceListModified = false;
  auto& notifier = uNotify::GetNotifier();
  // The other parts are asked before anything is released. A negative answer stops the scan before
  // the registry is touched.
  if (notifier.Notify(uNotify::NotifyKindDevice, uNotify::NotifyQueryDevice, -1) < 0) return;
  notifier.Notify(uNotify::NotifyKindDevice, uNotify::NotifyReleaseDevice, -1);
  auto& devices = hardware::DVBDevices();
  // The release above has to come before this search. Loading stands between finding and saving,
  // so the save sees the registry after both steps.
  devices.GetAllDevices();
  devices.LoadSettings();
  devices.SaveSettings();
  FillDeviceList();
}

void TfrmOptions::cbRemoteClickCheck() {
  // The keyboard cannot be switched off.
  cbRemote->SetChecked(0, true);
  if (!InputPlugins) return;
  // All plugins are written again, not only the clicked one, as the event does not say which row
  // changed. The callbacks are renewed once, after the last state is set.
  for (size_t i = 0; i < remoteNames_.size(); ++i)
    InputPlugins->SetPluginEnabled(remoteNames_[i], cbRemote->Checked(int(i) + 1));
  InputPlugins->SetCallbacks();
}

void TfrmOptions::btnSettingsClick() {
  const int row = cbRemote->ItemIndex();
  if (row < 0) return;
  // A null source stands for the keyboard. With two plugins rows 1 and 2 are valid; a row beyond
  // them, or a missing host, opens nothing.
  if (row == 0 || !InputPlugins || size_t(row) > remoteNames_.size()) {
    if (row == 0) GetInputManager().EditSource(this, nullptr);
    return;
  }
  // The plugin delivers keys to the editor even while it is switched off.
  const std::string name = remoteNames_[size_t(row - 1)];
  const bool was = InputPlugins->PluginEnabled(name);
  InputPlugins->SetPluginEnabled(name, true);
  InputPlugins->SetCallbacks();
  // The destructor puts the old state back on every way out, an exception included. It holds name
  // by reference, which works because name is declared earlier and therefore outlives it.
  struct TRestore {
    IInputPluginHost* host;
    const std::string& name;
    bool was;
    ~TRestore() {
      host->SetPluginEnabled(name, was);
      host->SetCallbacks();
    }
  } restore{InputPlugins, name, was};
  // The source is declared after the restore object and so is destroyed before the plugin's old
  // state returns. The plugin stays enabled for as long as EditSource runs.
  const TInputSource source{name, InputPlugins->PluginSettings(name)};
  GetInputManager().EditSource(this, &source);
}

}  // namespace ui
