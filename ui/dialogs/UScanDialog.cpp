/*
 * Runs the channel scan dialog: it turns the chosen tuner type, transponder and range into tuning
 * records, tries them on a tuner taken for the scan and adds the services found to the global
 * channel list. A type change loads SatList, whose entry 0 is a raster built from defaults and
 * whose later entries are transponder lists; the transponder choice then fills the edits and
 * up-down positions that the scan reads. btnScanClick gets the tuner and calls RunScan, which
 * takes each position through ScanFrequency and ScanTransponder. Everything runs on one thread,
 * with messages handled between steps, so handlers can run mid-scan.
 */
#include "ui/dialogs/UScanDialog.h"

#include <algorithm>
#include <exception>

#include "core/Globals.h"
#include "core/ULog.h"
#include "core/UConfigDir.h"
#include "core/UTranslator.h"
#include "core/uChannelDef.h"
#include "core/uLangConst.h"
#include "core/uNotify.h"
#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tuner/UHardware.h"
#include "platform/gdi/Canvas.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/forms/Painting.h"

namespace ui {

using namespace hardware;

namespace {

// These are item indexes of cbScanDiseqC, and the chosen index also goes into the tuning record.
// Reordering the items in the constructor means changing these numbers too.
constexpr int kDiseqCPreset = 7;   // "Preset Pos."
constexpr int kDiseqCAngular = 8;  // "Goto Angular"
constexpr int kDiseqCPosAOptA = 3;
// Besides being defaults, these two texts serve as markers: cbTransponderListChange swaps the
// edit's text when it is empty or still holds the other type's default, so rates the user typed
// survive a type change.
constexpr const char* kSatSymbols = "22000,27500";
constexpr const char* kCableSymbols = "6900,6111,6875";
constexpr uint8_t kRasterFec = 6;  // "8/9" in the record's FEC encoding, as raster scans always sent
constexpr gdi::TColor clYellow = gdi::RGB(255, 255, 0);
constexpr gdi::TColor clGreen = gdi::RGB(0, 128, 0);

// Ownership goes to the parent's form when Form() gives one, otherwise to the parent itself. The
// name, parent and bounds are set after creation, as in PlaceControl.
template <class T>
T* Place(vcl::TWinControl* parent, const char* name, int left, int top, int width, int height) {
  T* c = parent->Form() ? parent->Form()->Create<T>() : parent->Create<T>();
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

// A control showing a caption.
template <class T>
T* Captioned(vcl::TWinControl* parent, const char* name, const char* caption, int left, int top, int width, int height) {
  T* c = Place<T>(parent, name, left, top, width, height);
  c->SetCaption(caption);
  return c;
}

vcl::TLabel* MakeLabel(vcl::TWinControl* parent, const char* name, const char* text, int left, int top) {
  return Captioned<vcl::TLabel>(parent, name, text, left, top, 120, 14);
}

// Replaces the first occurrence and returns the text unchanged when the word is absent. SetUnits
// relies on that: asking for MHz when the caption already reads "Start (MHz):" finds no "KHz" and
// changes nothing.
std::string ReplaceWord(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Accepts ASCII digits alone, so digits of other scripts are refused by the key filters below.
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace


// A null devices falls back to the global DVBDevices(). The transponder list stays empty here,
// because SatList is first made by cbTypeChange when the form is activated.
TfrmScan::TfrmScan(vcl::TComponent* owner, TDVBDevice* devices)
    : vcl::TForm(owner), devices_(devices ? devices : &DVBDevices()) {
  SetName("frmScan");
  SetCaption("Scan channels");
  BorderStyle = vcl::TFormBorderStyle::bsDialog;
  Position = vcl::TPosition::poOwnerFormCenter;
  SetBounds(0, 0, 520, 470);

  imgHeader = Place<vcl::TImage>(this, "imgHeader", 0, 0, 520, 40);
  imgHeader->Stretch = true;
  imgHeader->SetPicture(core::Globals().DividerBitmap);
  lblTitle = MakeLabel(this, "lblTitle", "Scan channels", 12, 12);
  lblTitle->Transparent = true;
  gdi::TFont headerFont = lblTitle->Font;
  headerFont.Color = core::Globals().DialogHeaderTextColor;
  lblTitle->SetFont(headerFont);

  lblType = MakeLabel(this, "lblType", "Type:", 12, 52);
  cbType = Place<vcl::TComboBox>(this, "cbType", 110, 50, 140, 20);
  cbType->Style = vcl::TComboBoxStyle::csDropDownList;
  cbType->SetItemsCommaText("Cable,Satellite,Terrestrial,ATSC");
  cbType->SetItemIndex(core::ttSatellite);
  lblTransponderList = MakeLabel(this, "lblTransponderList", "Transponder:", 12, 78);
  cbTransponderList = Place<vcl::TComboBox>(this, "cbTransponderList", 110, 76, 240, 20);
  cbTransponderList->Style = vcl::TComboBoxStyle::csDropDownList;
  lblScanRoot = MakeLabel(this, "lblScanRoot", "Root:", 12, 104);
  edScanRoot = Place<vcl::TComboBox>(this, "edScanRoot", 110, 102, 240, 20);

  lblStart = MakeLabel(this, "lblStart", "Start (MHz):", 12, 134);
  edStart = Place<vcl::TEdit>(this, "edStart", 110, 132, 70, 20);
  udStart = Place<vcl::TUpDown>(this, "udStart", 180, 132, 16, 20);
  edStartNr = Place<vcl::TEdit>(this, "edStartNr", 200, 132, 36, 20);
  lblEnd = MakeLabel(this, "lblEnd", "End (MHz):", 12, 160);
  edEnd = Place<vcl::TEdit>(this, "edEnd", 110, 158, 70, 20);
  udEnd = Place<vcl::TUpDown>(this, "udEnd", 180, 158, 16, 20);
  edEndNr = Place<vcl::TEdit>(this, "edEndNr", 200, 158, 36, 20);
  // Both edits share the same two handlers; the captured e tells them which one is meant.
  // MaxLength is also read by edFrequencyKeyPress to see whether another digit still fits.
  for (vcl::TEdit* e : {edStart, edEnd}) {
    e->MaxLength = 6;
    e->OnKeyPress = [this, e](char32_t& key) { edFrequencyKeyPress(e, key); };
    e->OnChange = [this, e] { edFrequencyChange(e); };
  }
  // These boxes are display only: ShowChannelNumbers writes the channel numbers that belong to the
  // two frequencies.
  for (vcl::TEdit* e : {edStartNr, edEndNr}) {
    e->ReadOnly = true;
    e->TabStop = false;
  }
  for (vcl::TUpDown* u : {udStart, udEnd}) u->OnClick = [this, u](vcl::TUDBtnType) { udClick(u); };
  lblStepsize = MakeLabel(this, "lblStepsize", "Step (MHz):", 12, 186);
  edStepsize = Place<vcl::TEdit>(this, "edStepsize", 110, 184, 70, 20);
  lblSymbolList = MakeLabel(this, "lblSymbolList", "Symbolrates:", 12, 212);
  edSymbolList = Place<vcl::TEdit>(this, "edSymbolList", 110, 210, 140, 20);

  lblLOF1 = MakeLabel(this, "lblLOF1", "LOF1:", 270, 134);
  edLOF1 = Place<vcl::TEdit>(this, "edLOF1", 350, 132, 60, 20);
  lblLOF2 = MakeLabel(this, "lblLOF2", "LOF2:", 270, 160);
  edLOF2 = Place<vcl::TEdit>(this, "edLOF2", 350, 158, 60, 20);
  lblLOFSW = MakeLabel(this, "lblLOFSW", "LOF Switch:", 270, 186);
  lblLOFSW->AutoSize = false;
  lblLOFSW->Width = 76;
  edLOFSW = Place<vcl::TEdit>(this, "edLOFSW", 350, 184, 60, 20);
  lblDiseqC = MakeLabel(this, "lblDiseqC", "DiSEqC:", 270, 212);
  cbScanDiseqC = Place<vcl::TComboBox>(this, "cbScanDiseqC", 350, 210, 120, 20);
  cbScanDiseqC->Style = vcl::TComboBoxStyle::csDropDownList;
  cbScanDiseqC->SetItems([] {
    rtl::TStringList l;
    for (const char* s : {"None", "SimpleA", "SimpleB", "Pos A/Opt A", "Pos B/Opt A", "Pos A/Opt B", "Pos B/Opt B",
                          "Preset Pos.", "Goto Angular"})
      l.Add(s);
    return l;
  }());
  cbScanDiseqC->OnChange = [this] { cbScanDiseqCChange(); };
  // The preset box and the orbital position edit sit at the same spot. All four controls start
  // hidden, and cbScanDiseqCChange shows the set that fits the choice.
  edDiseqCPos = Place<vcl::TEdit>(this, "edDiseqCPos", 350, 236, 40, 20);
  udDiseqCPosition = Place<vcl::TUpDown>(this, "udDiseqCPosition", 390, 236, 16, 20);
  udDiseqCPosition->Min = 0;
  udDiseqCPosition->Max = 255;
  udDiseqCPosition->SetAssociate(edDiseqCPos);
  edOrbitalpos = Place<vcl::TEdit>(this, "edOrbitalpos", 350, 236, 50, 20);
  cbOrbitalpos = Place<vcl::TComboBox>(this, "cbOrbitalpos", 404, 236, 40, 20);
  cbOrbitalpos->Style = vcl::TComboBoxStyle::csDropDownList;
  cbOrbitalpos->SetItemsCommaText("E,W");
  cbOrbitalpos->SetItemIndex(0);
  // Codes below 32 are control keys such as Backspace and must pass; setting key to 0 swallows the
  // character.
  edDiseqCPos->OnKeyPress = [](char32_t& key) {
    if (key >= 32 && !IsDigit(key)) key = 0;
  };
  edOrbitalpos->OnKeyPress = [](char32_t& key) {  // degrees with one decimal
    if (key >= 32 && !IsDigit(key) && key != '.') key = 0;
  };
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{edDiseqCPos, udDiseqCPosition, edOrbitalpos, cbOrbitalpos})
    c->Hide();

  cbFTAOnly = Captioned<vcl::TCheckBox>(this, "cbFTAOnly", "Free To &Air only", 12, 242, 150, 18);
  cbUpdate = Captioned<vcl::TCheckBox>(this, "cbUpdate", "&Update", 12, 262, 150, 18);
  pnlTerrestrial = Place<vcl::TPanel>(this, "pnlTerrestrial", 170, 240, 160, 42);
  pnlTerrestrial->BevelOuter = vcl::TPanelBevel::bvNone;
  rbFrequency = Captioned<vcl::TRadioButton>(pnlTerrestrial, "rbFrequency", "Sort by &Frequency", 0, 2, 150, 18);
  rbProvider = Captioned<vcl::TRadioButton>(pnlTerrestrial, "rbProvider", "Sort by &Provider", 0, 22, 150, 18);
  rbProvider->SetChecked(true);
  pnlTerrestrial->Hide();

  lblHardware = MakeLabel(this, "lblHardware", "", 12, 292);
  lblSat = MakeLabel(this, "lblSat", "", 12, 310);
  lblPrograms = MakeLabel(this, "lblPrograms", "", 12, 328);
  lblUpdated = MakeLabel(this, "lblUpdated", "", 12, 346);
  pgSignal = Place<vcl::TProgressBar>(this, "pgSignal", 270, 292, 190, 14);
  pnlPAT = Captioned<vcl::TPanel>(this, "pnlPAT", "PAT", 270, 312, 60, 20);
  pnlPMT = Captioned<vcl::TPanel>(this, "pnlPMT", "PMT", 335, 312, 60, 20);
  pnlSDT = Captioned<vcl::TPanel>(this, "pnlSDT", "SDT", 400, 312, 60, 20);
  imgProgress = Place<vcl::TImage>(this, "imgProgress", 12, 372, 496, 18);

  btnScanSingle = Captioned<vcl::TButton>(this, "btnScanSingle", "&Scan Frequency", 12, 404, 110, 24);
  btnScanRange = Captioned<vcl::TButton>(this, "btnScanRange", "S&can Range", 130, 404, 110, 24);
  // Stop takes the same place as Scan Frequency; SetScanControls shows one or the other.
  btnStop = Captioned<vcl::TButton>(this, "btnStop", "Stop", 12, 404, 110, 24);
  btnStop->Hide();
  btnExit = Captioned<vcl::TButton>(this, "btnExit", "Close", 398, 404, 110, 24);
  btnScanSingle->OnClick = [this] { btnScanClick(btnScanSingle); };
  btnScanRange->OnClick = [this] { btnScanClick(btnScanRange); };
  btnStop->OnClick = [this] { btnStopClick(); };
  btnExit->OnClick = [this] { btnExitClick(); };
  cbType->OnChange = [this] { cbTypeChange(); };
  cbTransponderList->OnChange = [this] { cbTransponderListChange(); };

  OnShow = [this] { FormShow(); };
  OnActivate = [this] { FormActivate(); };
  // Closing is refused during a scan: the close request would arrive while RunScan is still on the
  // stack and using these controls.
  OnCloseQuery = [this](bool& canClose) { canClose = !Scanning; };

  notifyClient_ = std::make_shared<uNotify::TNotifyLink>([this](uint8_t kind, int32_t code, int32_t, bool&) {
    if (kind == uNotify::NotifyKindLanguage && code == uNotify::NotifyLanguageChanged) LanguageChanged();
  });
  uNotify::GetNotifier().Register(notifyClient_, uNotify::MaskOf({uNotify::NotifyKindLanguage}));
  core::GetConfigFile("Transponders\\*.ini", true);  // seeds the lists the program ships
}

TfrmScan::~TfrmScan() {
  // The callback holds this, so the link is cut and unregistered before anything it would touch is
  // torn down.
  notifyClient_->Cut();
  uNotify::GetNotifier().Unregister(notifyClient_.get());
  // The scanner was built on Hardware, so it goes before the tuner is released.
  scanner_.reset();
  if (Hardware) devices_->ReleaseHardware(Hardware, huScan);
  DestroyComponents();
}

// ---- Form life

void TfrmScan::FormShow() {
  if (!Translated) {
    core::TranslateForm(*this);
    Translated = true;
  }
  pgSignal->SetPosition(0);
  pgSignal->Hint.clear();
  RefillRoots();
  for (vcl::TLabel* l : {lblSat, lblPrograms, lblUpdated, lblHardware}) l->SetCaption("");
  PaintProgress(0);
  ResetPanels();
}

// Acts on the first activation alone, so returning to the dialog later keeps the user's choices.
// The type is taken from the first device, capped at ttATSC; with no device the Satellite preset
// stays. Calling cbTypeChange here makes the first SatList.
void TfrmScan::FormActivate() {
  if (activated_) return;
  activated_ = true;
  TDeviceEntry entry;
  if (devices_->DeviceCount() > 0 && devices_->GetDeviceEntry(0, entry))
    cbType->SetItemIndex(std::min<int>(entry.TunerType, core::ttATSC));
  cbTypeChange();
}

// A visible form is translated at once. A hidden one just drops the flag, and FormShow then
// translates it at the next show.
void TfrmScan::LanguageChanged() {
  if (Visible) {
    core::TranslateForm(*this);
    Translated = true;
  } else {
    Translated = false;
  }
}

// Collects the distinct, non-empty roots in channel order. The edit's text is read before the
// items are replaced and put back afterwards, so a root the user typed is kept even if no channel
// has it.
void TfrmScan::RefillRoots() {
  rtl::TStringList roots;
  const core::TChannelList& list = core::GlobalChannelList();
  for (int i = 0; i < list.Count(); ++i) {
    const std::string& root = list.GetChannel(i)->Root;
    if (!root.empty() && roots.IndexOf(root) < 0) roots.Add(root);
  }
  const std::string text = edScanRoot->Text;
  edScanRoot->SetItems(std::move(roots));
  edScanRoot->SetText(text);
}

// ---- Choices

core::TTunerType TfrmScan::Type() const {
  // The index is cast straight to the enum, so the items of cbType must stand in TTunerType order.
  // With nothing selected, -1 is clamped to 0.
  return core::TTunerType(std::clamp(cbType->ItemIndex(), 0, int(core::ttATSC)));
}

// Index 0, no selection and an index past the end all give entry 0, the raster. SatList must exist
// and have at least one entry. The reference points into SatList and dies when cbTypeChange
// replaces it; cbType is disabled during a scan, which keeps RunScan's reference valid.
const TSatPos& TfrmScan::CurrentEntry() const {
  const int i = cbTransponderList->ItemIndex();
  return SatList->Entries[i > 0 && size_t(i) < SatList->Entries.size() ? size_t(i) : 0];
}

// This is the one case in which the scan steps through typed numbers; the others walk a list of
// transponders.
bool TfrmScan::SatelliteRaster() const { return Type() == core::ttSatellite && cbTransponderList->ItemIndex() <= 0; }

// SatList is kept while its type matches and read again when the type differs. The order matters:
// the entries must be in the combo box before cbTransponderListChange looks at the selection.
void TfrmScan::cbTypeChange() {
  const core::TTunerType type = Type();
  if (SatList && SatList->Type != type) SatList.reset();
  if (!SatList) {
    SatList = std::make_unique<TSatList>(
        ReadSatList(type, core::GetConfigFile("Transponders\\", false), core::DialogTexts()[7]));
    rtl::TStringList names;
    for (const TSatPos& e : SatList->Entries) names.Add(e.Name);
    cbTransponderList->SetItems(std::move(names));
  }
  if (cbTransponderList->ItemIndex() < 0) cbTransponderList->SetItemIndex(0);
  cbTransponderListChange();
  pnlTerrestrial->SetVisible(type == core::ttTerrestrial);
  // The scan buttons are enabled when at least one device entry reports the chosen type; the
  // search stops at the first match.
  bool served = false;
  for (int i = 0; i < devices_->DeviceCount() && !served; ++i) {
    TDeviceEntry e;
    served = devices_->GetDeviceEntry(i, e) && e.TunerType == type;
  }
  btnScanSingle->SetEnabled(served);
  btnScanRange->SetEnabled(served);
}

// Satellite frequencies are in MHz, those of the other types in KHz. Just the unit is swapped
// inside the present caption, so the translated wording around it stays.
void TfrmScan::SetUnits(bool mhz) {
  const char* from = mhz ? "KHz" : "MHz";
  const char* to = mhz ? "MHz" : "KHz";
  for (vcl::TLabel* l : {lblStart, lblEnd, lblStepsize}) l->SetCaption(ReplaceWord(l->Caption, from, to));
}

// Brings the controls in line with the selected entry. Entry 0 resets the range to the type's
// defaults, overwriting what was typed there; a list entry brings its own transponders and, for
// satellite, its own LOF and DiSEqC values.
void TfrmScan::cbTransponderListChange() {
  const core::TTunerType type = Type();
  TSatPos& raster = SatList->Entries[0];
  const bool complete = cbTransponderList->ItemIndex() <= 0;
  if (complete) {
    // The raster is refilled first, because the up-down range below is taken from its number of
    // transponders.
    FillRaster(raster, type);
    const TScanDefaults d = ScanDefaultsOf(type);
    // Setting the texts would otherwise reach edFrequencyChange, which would move the up-downs
    // while the range is only half written.
    updating_ = true;
    edStart->SetText(std::to_string(d.Start));
    edEnd->SetText(std::to_string(d.End));
    edStepsize->SetText(d.Step ? std::to_string(d.Step) : "");
    updating_ = false;
    if (type == core::ttSatellite) {
      cbScanDiseqC->SetItemIndex(kDiseqCPosAOptA);
      edLOF1->SetText("9750");
      edLOF2->SetText("10600");
      edLOFSW->SetText("11700");
      if (edSymbolList->Text.empty() || edSymbolList->Text == kCableSymbols) edSymbolList->SetText(kSatSymbols);
    } else if (type == core::ttCable) {
      if (edSymbolList->Text.empty() || edSymbolList->Text == kSatSymbols) edSymbolList->SetText(kCableSymbols);
    }
    // Outside satellite no DiSEqC item is selected. btnScanClick turns that -1 into 0, and
    // DiSEqCValue returns 0 for it.
    if (type != core::ttSatellite) cbScanDiseqC->SetItemIndex(-1);
    const bool symbols = type == core::ttCable || type == core::ttSatellite;
    edStepsize->SetVisible(type == core::ttSatellite);
    lblStepsize->SetVisible(type == core::ttSatellite);
    edSymbolList->SetVisible(symbols);
    edSymbolList->SetEnabled(symbols);
    lblSymbolList->SetVisible(symbols);
    // The visibility set here is used again below: it decides whether the end controls are shown
    // and whether positions replace the typed frequencies.
    udStart->SetVisible(type != core::ttSatellite);
    udStart->Max = std::max(0, int(raster.Transponders.size()) - 1);
  } else {
    const TSatPos& entry = CurrentEntry();
    // An entry of another kind switches the type box to match; a kind above ttATSC leaves it
    // alone.
    if (entry.Kind != type && entry.Kind <= core::ttATSC) cbType->SetItemIndex(entry.Kind);
    if (entry.Kind == lkSatellite) {
      edLOF1->SetText(std::to_string(entry.LOF1));
      edLOF2->SetText(std::to_string(entry.LOF2));
      edLOFSW->SetText(std::to_string(entry.LOFSW));
      cbScanDiseqC->SetItemIndex(entry.DiSEqC);
    }
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{edSymbolList, lblSymbolList, edStepsize, lblStepsize})
      c->Hide();
    udStart->Show();
    udStart->Max = std::max(0, int(entry.Transponders.size()) - 1);
  }
  // Type() is asked again instead of using the local type, since the branch above may have
  // switched cbType.
  SetUnits(Type() == core::ttSatellite);
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{edStartNr, udEnd, edEndNr}) c->SetVisible(udStart->Visible);
  udEnd->Min = udStart->Min;
  udEnd->Max = udStart->Max;
  // The range starts out covering the whole list: 40 transponders give Max 39, so Start is 0 and
  // End is 39. An empty list gives 0 for both.
  udStart->SetPosition(udStart->Min);
  udEnd->SetPosition(udEnd->Max);
  // When positions are in use, the frequencies of the first and last transponder replace the
  // defaults in the edits. For the satellite raster the default texts stay.
  if (udStart->Visible) ShowPositions();
  ShowChannelNumbers();
  const bool sat = Type() == core::ttSatellite;
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{edLOF1, edLOF2, edLOFSW, cbScanDiseqC, lblLOF1, lblLOF2,
                                                                lblLOFSW, lblDiseqC})
    c->SetEnabled(sat);
  cbScanDiseqCChange();
}

// Shows the input that fits the DiSEqC choice. It also runs on each transponder change, so with
// the preset choice the position goes back to 0 then.
void TfrmScan::cbScanDiseqCChange() {
  const int choice = cbScanDiseqC->ItemIndex();
  const bool preset = choice == kDiseqCPreset, angular = choice == kDiseqCAngular;
  edDiseqCPos->SetVisible(preset);
  udDiseqCPosition->SetVisible(preset);
  if (preset) udDiseqCPosition->SetPosition(0);
  edOrbitalpos->SetVisible(angular);
  cbOrbitalpos->SetVisible(angular);
  if (!angular) return;
  // For the raster the user enters the orbital position; for a list entry it is known, so it is
  // filled in and locked.
  const bool complete = cbTransponderList->ItemIndex() <= 0;
  edOrbitalpos->ReadOnly = !complete;
  cbOrbitalpos->SetEnabled(complete);
  if (!complete) {
    const int32_t pos = CurrentEntry().Position;
    edOrbitalpos->SetText(core::OrbitalPosToStr(pos));
    // Positions up to 1800 select E and higher ones W: 192 gives E, 3300 gives W.
    cbOrbitalpos->SetItemIndex(pos <= 1800 ? 0 : 1);
  }
}

// The meaning follows the DiSEqC choice: a preset number, an orbital position, or 0 for the other
// items and for no selection. With a list entry the position comes from the entry itself, not from
// the edit.
uint16_t TfrmScan::DiSEqCValue() const {
  switch (cbScanDiseqC->ItemIndex()) {
    case kDiseqCPreset: return uint16_t(udDiseqCPosition->Position());
    case kDiseqCAngular:
      if (cbTransponderList->ItemIndex() > 0) return uint16_t(CurrentEntry().Position);
      return uint16_t(core::StrToOrbitalPos(edOrbitalpos->Text, cbOrbitalpos->ItemIndex() == 0));
    default: return 0;
  }
}

// ---- Frequency range

uint32_t TfrmScan::PositionFrequency(int position) const {
  const auto& t = CurrentEntry().Transponders;
  // A position outside the list gives 0, so an empty list shows 0 in the edits.
  return position >= 0 && size_t(position) < t.size() ? t[size_t(position)].Frequency : 0;
}

// updating_ blocks edFrequencyChange, which would otherwise turn the new texts back into positions
// and move the up-downs again.
void TfrmScan::ShowPositions() {
  updating_ = true;
  edStart->SetText(std::to_string(PositionFrequency(udStart->Position())));
  edEnd->SetText(std::to_string(PositionFrequency(udEnd->Position())));
  updating_ = false;
}

// Text below zero is looked up as 0, and a result that is not positive leaves the box empty.
void TfrmScan::ShowChannelNumbers() {
  const auto number = [this](const vcl::TEdit* e) {
    const int n = ChannelNumber(CurrentEntry(), uint32_t(std::max(0, core::StrToIntLoose(e->Text))));
    return n > 0 ? std::to_string(n) : std::string();
  };
  edStartNr->SetText(number(edStart));
  edEndNr->SetText(number(edEnd));
}

// Keeps Start from passing End by dragging the other one along: with both at 5, clicking Start up
// to 6 moves End to 6, and clicking End down to 4 moves Start to 4.
void TfrmScan::udClick(vcl::TUpDown* sender) {
  if (udEnd->Position() < udStart->Position()) {
    if (sender == udStart) udEnd->SetPosition(udStart->Position());
    else udStart->SetPosition(udEnd->Position());
  }
  ShowPositions();
  ShowChannelNumbers();
}

// Lets digits and control keys through and arms Autocomplete when a digit is added at the very end
// of the text. Backspace does not arm it, so a deleted tail is not filled in again. A full edit is
// left out because the digit would change nothing and the flag would linger until some later
// change.
void TfrmScan::edFrequencyKeyPress(vcl::TEdit* sender, char32_t& key) {
  if (key >= 32 && !IsDigit(key)) {
    key = 0;
    return;
  }
  const int length = int(sender->Text.size());
  if (IsDigit(key) && sender->SelStart() == length && (sender->MaxLength == 0 || length < sender->MaxLength))
    Autocomplete = true;
}

void TfrmScan::edFrequencyChange(vcl::TEdit* sender) {
  // The language file sets the edits' texts at the first show, before a list is made.
  if (updating_ || !SatList) return;
  // Completion comes first, so the position search below works on the completed text.
  const auto& transponders = CurrentEntry().Transponders;
  if (Autocomplete) {
    Autocomplete = false;
    const std::string typed = sender->Text;
    // Takes the first transponder whose frequency begins with the typed digits and is longer. With
    // 474000 in the list, "474" becomes "474000" with the last three digits selected, so the next
    // key overwrites the suggestion.
    for (const TTransponder& t : transponders) {
      const std::string f = std::to_string(t.Frequency);
      if (!typed.empty() && f.size() > typed.size() && f.compare(0, typed.size(), typed) == 0) {
        // SetText changes the edit whose change is being handled; the flag stops that from running
        // this handler again.
        updating_ = true;
        sender->SetText(f);
        sender->SetSelStart(int(typed.size()));
        sender->SetSelLength(int(f.size() - typed.size()));
        updating_ = false;
        break;
      }
    }
  }
  if (!transponders.empty()) {
    const uint32_t value = uint32_t(std::max(0, core::StrToIntLoose(sender->Text)));
    // Finds the first transponder at or above the value, which supposes ascending frequencies.
    // Start then steps back one unless the match is exact, while End stays, so the range encloses
    // what was typed: with 474000, 482000 and 490000 listed, 480000 puts Start at position 0 and
    // End at 1.
    int pos = int(transponders.size()) - 1;
    for (size_t i = 0; i < transponders.size(); ++i)
      if (transponders[i].Frequency >= value) {
        pos = int(i);
        break;
      }
    if (sender == edStart) {
      udStart->SetPosition(transponders[size_t(pos)].Frequency != value && pos > 0 ? pos - 1 : pos);
    } else {
      udEnd->SetPosition(pos);
    }
  }
  ShowChannelNumbers();
}

// ---- Status

void TfrmScan::SetPanel(vcl::TPanel* panel, gdi::TColor color) {
  panel->SetColor(color);
  // The scan holds this thread, so messages are handled here to paint the new colour and let a
  // click on Stop arrive. Other handlers may therefore run in the middle of a scan.
  win::ProcessMessages();
}

// Sets the colours directly instead of through SetPanel, so no messages are handled here.
void TfrmScan::ResetPanels() {
  for (vcl::TPanel* p : {pnlPAT, pnlPMT, pnlSDT}) p->SetColor(vcl::clBtnFace);
}

// Draws the bar and its text into a new bitmap of the image's size. The percentage is clamped to
// 0..100, and each side is at least one pixel.
void TfrmScan::PaintProgress(int percent) {
  progress_ = std::clamp(percent, 0, 100);
  gdi::Bitmap bmp(std::max(1, imgProgress->Width), std::max(1, imgProgress->Height));
  gdi::TCanvas canvas(bmp);
  canvas.Brush.Color = vcl::clBtnFace;
  canvas.FillRect(gdi::Rect(0, 0, bmp.Width(), bmp.Height()));
  // Integer arithmetic rounds down: a width of 496 at 50 percent fills 248 pixels.
  const int filled = bmp.Width() * progress_ / 100;
  // The bar: a vertical gradient stretched to the done part.
  for (int y = 0; y < bmp.Height(); ++y) {
    // The blue part falls from 255 in the top row to 135 in the bottom one, with green at half of
    // it. The max keeps a bitmap one pixel high from dividing by zero.
    const uint8_t shade = uint8_t(255 - 120 * y / std::max(1, bmp.Height() - 1));
    canvas.Brush.Color = gdi::RGB(0, uint8_t(shade / 2), shade);
    canvas.FillRect(gdi::Rect(0, y, filled, y + 1));
  }
  const std::string text = rtl::Format("%d%%", progress_);
  // With a clear brush the text is drawn over the bar without a filled box behind it.
  canvas.Brush.Style = gdi::TBrushStyle::bsClear;
  canvas.Font = Font;  // the form's font, so the picture follows it
  canvas.Font.Color = gdi::clBlack;
  canvas.TextOut((bmp.Width() - canvas.TextWidth(text)) / 2, (bmp.Height() - canvas.TextHeight(text)) / 2, text);
  imgProgress->SetPicture(std::move(bmp));
}

void TfrmScan::SetScanControls(bool scanning) {
  btnExit->SetEnabled(!scanning);
  btnScanSingle->SetVisible(!scanning);
  btnScanRange->SetVisible(!scanning);
  // The visibility of btnStop doubles as the run flag: the loop in RunScan goes on while the
  // button is visible.
  btnStop->SetVisible(scanning);
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
           cbTransponderList, pnlTerrestrial, cbFTAOnly, cbUpdate, udStart, udEnd, edScanRoot, cbType, edLOF1, edLOF2,
           edLOFSW, cbScanDiseqC, edSymbolList, edStart, edEnd, edStepsize})
    c->SetEnabled(!scanning);
  // The loop above enables everything alike, so the satellite inputs are narrowed to the satellite
  // type again.
  if (!scanning) {
    const bool sat = Type() == core::ttSatellite;
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{edLOF1, edLOF2, edLOFSW, cbScanDiseqC}) c->SetEnabled(sat);
  }
}

// ---- Scan

TDVBHardware* TfrmScan::AllocateTuner(const core::TTuningRec& tuning, bool& refused) {
  // A null result has two meanings: with refused set, a holder answered -1 and keeps its tuner;
  // without it, no tuner could be had. btnScanClick shows a message for the second case alone.
  refused = false;
  using namespace uNotify;
  TDVBHardware* hw = devices_->GetHardware(tuning, huScan);
  if (hw) return hw;
  const int found = devices_->FindDevice(tuning, huScan, 0);
  if (found < 0) {
    // No device can serve the type: ask its holders to give one up.
    if (GetNotifier().Notify(NotifyKindDevice, NotifyQueryTunerType, tuning.TunerType) == -1) {
      refused = true;
      return nullptr;
    }
    // The release is sent only after the query met no refusal, so a holder that objects is not
    // disturbed.
    GetNotifier().Notify(NotifyKindDevice, NotifyReleaseTunerType, tuning.TunerType);
    return devices_->GetHardware(tuning, huScan);
  }
  // The device is there but busy through its hybrid partner.
  TDeviceEntry chosen;
  devices_->GetDeviceEntry(found, chosen);
  for (int i = 0; i < devices_->DeviceCount(); ++i) {
    TDeviceEntry e;
    // Passes over the wanted device itself, unreadable entries, devices without open hardware and
    // those that are not its hybrid partner.
    if (i == found || !devices_->GetDeviceEntry(i, e) || !e.Hardware || !e.Hardware->IsHybridPartner(chosen)) continue;
    if (GetNotifier().Notify(NotifyKindDevice, NotifyQueryDevice, i) == -1) {
      refused = true;
      return nullptr;
    }
    GetNotifier().Notify(NotifyKindDevice, NotifyReleaseDevice, i);
    // The first partner found decides: after its release there is one more try, whose result may
    // still be null.
    return devices_->GetHardware(tuning, huScan);
  }
  return nullptr;
}

void TfrmScan::btnScanClick(vcl::TButton* sender) {
  // Messages are handled during a scan, so a click could come in again while one is running.
  if (Scanning) return;
  const core::TTunerType type = Type();
  const bool complete = cbTransponderList->ItemIndex() <= 0;
  core::TTuningRec tuning{};
  tuning.TunerType = type;
  tuning.DiseqC = uint8_t(std::max(0, cbScanDiseqC->ItemIndex()));
  tuning.DiSEqCValue = DiSEqCValue();
  tuning.OrbitalPos = complete ? 0 : uint16_t(CurrentEntry().Position);
  tuning.Group = 0;
  ChannelsUpdated = 0;
  // The texts are parsed once into members that ScanTransponder reads for each frequency. For a
  // satellite list entry, the edits already hold that entry's values.
  lofSwitch_ = core::StrToIntLoose(edLOFSW->Text);
  lof1_ = core::StrToIntLoose(edLOF1->Text);
  lof2_ = core::StrToIntLoose(edLOF2->Text);
  const int32_t step = core::StrToIntLoose(edStepsize->Text);
  symbolRates_ = ParseSymbolRates(edSymbolList->Text);

  // Only the raster depends on these inputs, since listed transponders bring their own symbol
  // rates. Cable needs a rate; satellite also needs a step and both LOFs above zero; the other
  // types have nothing to check.
  if (complete) {
    const bool ok = type == core::ttCable       ? !symbolRates_.empty()
                    : type == core::ttSatellite ? step > 0 && lof1_ > 0 && lof2_ > 0 && !symbolRates_.empty()
                                                : true;
    if (!ok) {
      vcl::Dialogs().MessageBox(core::DialogTexts()[0], Caption, vcl::MB_OK | vcl::MB_ICONERROR);
      return;
    }
  }
  bool refused = false;
  Hardware = AllocateTuner(tuning, refused);
  if (refused) return;  // the holder keeps its tuner: nothing to say
  if (!Hardware) {
    vcl::Dialogs().MessageBox(core::DialogTexts()[1], Caption, vcl::MB_OK | vcl::MB_ICONERROR);
    return;
  }

  lblHardware->SetCaption(Hardware->Name);
  // Set before the run, so that a second click and a request to close are turned away from here
  // on.
  Scanning = true;
  lblUpdated->SetVisible(cbUpdate->Checked);
  try {
    RunScan(tuning, sender == btnScanSingle);
  } catch (const std::exception& e) {
    // The run ends; what was found is still saved below.
    core::GetLog().LogText(100, "Scan", e.what());
  } catch (...) {
    core::GetLog().LogText(100, "Scan", "the scan ended with an unknown error");
  }
  // Reached after a full, a stopped or a failed run, because the handlers above swallow the
  // exception. The scanner goes before its tuner, as in the destructor.
  vcl::Screen().SetCursor(vcl::TCursor::crDefault);
  SetScanControls(false);
  scanner_.reset();
  devices_->ReleaseHardware(Hardware, huScan);
  Scanning = false;
  uNotify::GetNotifier().Notify(uNotify::NotifyKindChannels, -1, -1);
  core::GlobalChannelList().Save(core::GetConfigFolder() + "channels.dat");
}

// The loop index has two meanings: for the satellite raster it counts steps from the start
// frequency, otherwise it is a position in the entry's transponder list. A single scan uses the
// start alone in both cases.
void TfrmScan::RunScan(core::TTuningRec& tuning, bool single) {
  const TSatPos& entry = CurrentEntry();
  const bool satRaster = SatelliteRaster();
  int first = 0, last = 0;
  int32_t start = 0, end = 0, step = 1;
  if (!satRaster) {
    first = udStart->Position();
    last = udEnd->Position();
    // Typed frequencies can leave End before Start; the scan then covers just the start position.
    if (single || last < first) last = first;
  } else {
    start = core::StrToIntLoose(edStart->Text);
    end = core::StrToIntLoose(edEnd->Text);
    // At least 1, because the range is divided by it.
    step = std::max(1, core::StrToIntLoose(edStepsize->Text));
    if (single || end < start) end = start;
    // From 10700 to 12750 with step 10 this gives 205, so 206 frequencies are tried. A rest
    // smaller than the step is dropped: 10700 to 10705 tries 10700 alone.
    last = (end - start) / step;
  }

  lblPrograms->SetCaption(rtl::Format(core::DialogTexts()[5].c_str(), 0));
  ScanRoot = rtl::Trim(edScanRoot->Text);
  // An empty root becomes a dated one, so unnamed scans of the same day share a root.
  if (ScanRoot.empty()) ScanRoot = "Scan " + rtl::FormatDateTime("yyyy-mm-dd", rtl::Clock().Now());
  ProgramsFound = 0;
  settings_ = {.ScanRoot = ScanRoot,
               .FTAOnly = cbFTAOnly->Checked,
               .Update = cbUpdate->Checked,
               .SortByFrequency = tuning.TunerType == core::ttTerrestrial && rbFrequency->Checked};
  scanner_ = std::make_unique<TScanner>(Hardware, Timeouts);
  // Must come before the loop: it shows btnStop, and without that the loop would not make a single
  // pass.
  SetScanControls(true);
  vcl::Screen().SetCursor(vcl::TCursor::crHourGlass);

  // The conditions are tested between positions, so once btnStop is hidden the current frequency
  // is still finished before the scan ends.
  for (int i = first; i <= last && btnStop->Visible && Hardware; ++i) {
    if (satRaster) {
      tuning.Frequency = uint32_t(start + i * step);
      // Halfway from 10700 to 12750, at 11725, this is 1025 * 100 / 2050 = 50. A range of one
      // frequency shows 100 and avoids dividing by zero.
      PaintProgress(end > start ? int((int64_t(tuning.Frequency) - start) * 100 / (end - start)) : 100);
    } else {
      tuning.Frequency = PositionFrequency(i);
      PaintProgress(last > first ? (i - first) * 100 / (last - first) : 100);
    }
    ResetPanels();
    // One record serves all positions, so the ids are cleared before each.
    tuning.APID = tuning.VPID = tuning.SID = 0;
    ScanFrequency(tuning, entry, i);
  }
}

// Returns true once a transponder was read. A listed transponder is tried once with its own
// parameters; the raster has none, so it tries combinations until one works. position indexes the
// entry's list and is not used for the raster.
bool TfrmScan::ScanFrequency(core::TTuningRec& tuning, const TSatPos& entry, int position) {
  if (cbTransponderList->ItemIndex() > 0) {
    const TTransponder& t = entry.Transponders[size_t(position)];
    return ScanTransponder(tuning, t.SymbolRate, t.Polarisation, t.FEC, t.System);
  }
  switch (tuning.TunerType) {
    case core::ttCable:
      // The first symbol rate and modulation that lock end the frequency: a
      // multiplex found again at another rate would add its services twice.
      for (uint32_t rate : symbolRates_)
        for (uint8_t qam = 0; qam < 6; ++qam)
          if (ScanTransponder(tuning, rate, qam, kRasterFec, 0)) return true;
      return false;
    // Each rate is tried with both polarisations, so two rates make up to four tries per
    // frequency.
    case core::ttSatellite:
      for (uint32_t rate : symbolRates_)
        for (uint8_t pol = 0; pol < 2; ++pol)
          if (ScanTransponder(tuning, rate, pol, kRasterFec, 0)) return true;
      return false;
    case core::ttTerrestrial:
      // The polarisation argument carries 8 above 227000 and 7 up to it: 474000 passes 8, 191500
      // passes 7.
      return ScanTransponder(tuning, 0, tuning.Frequency > 227000 ? 8 : 7, kRasterFec, 0);
    case core::ttATSC: return ScanTransponder(tuning, 0, 6, kRasterFec, 0);
  }
  return false;
}

// Tunes to one set of parameters, reads the tables and adds the services. polarisation differs by
// type, being the modulation index on cable for instance, and PolarityIndex converts it for the
// record. True means the PAT was read, which ends the caller's search.
bool TfrmScan::ScanTransponder(core::TTuningRec& tuning, uint32_t symbolRate, uint8_t polarisation, uint8_t fec,
                               uint8_t system) {
  pgSignal->SetPosition(0);
  const core::TTunerType type = tuning.TunerType;
  if (type == core::ttSatellite) {
    // Below the switch frequency LOF1 applies, from it on LOF2: with 9750, 10600 and 11700, a
    // frequency of 11000 uses 9750 and 11700 uses 10600. The cast lets the unsigned frequency be
    // compared with a signed number.
    const bool low = int64_t(tuning.Frequency) < lofSwitch_;
    tuning.LNB = uint16_t(low ? lof1_ : lof2_);
    tuning.LNBSelection = low ? 0 : 1;
  }
  tuning.Symbolrate = symbolRate;
  tuning.Polarity = PolarityIndex(type, polarisation);
  tuning.FEC = fec;
  tuning.SatModulation = system;
  // Satellite frequencies are in MHz already; the others are in KHz, so 474000 is shown as
  // 474.000.
  const std::string frequency = type == core::ttSatellite ? std::to_string(tuning.Frequency)
                                                          : rtl::Format("%0.3f", tuning.Frequency / 1000.0);
  lblSat->SetCaption(cbType->Items()[type] + " Transponder " + frequency + " Mhz, " + std::to_string(symbolRate) +
                     ", " + PolarisationText(type, polarisation));
  if (!Hardware || !Hardware->SetTuner(tuning)) return false;

  bool pat = false;
  // A second pass follows only if the scanner reports a changed TSID after the first. pat holds
  // the last pass's result, so a failed second pass rejects the frequency.
  for (int pass = 0; pass < 2; ++pass) {
    const int level = Hardware->SignalLevel();
    pgSignal->SetPosition(level);
    pgSignal->Hint = std::to_string(level) + "%";
    SetPanel(pnlPAT, clYellow);
    pat = scanner_->ScanPAT();
    SetPanel(pnlPAT, pat ? clGreen : gdi::clRed);
    if (pat) {
      // Without a PAT the other two tables are skipped. A failed PMT or SDT just turns its panel
      // red; the services are still handed on below.
      SetPanel(pnlPMT, clYellow);
      SetPanel(pnlPMT, scanner_->ScanPMT() ? clGreen : gdi::clRed);
      SetPanel(pnlSDT, clYellow);
      SetPanel(pnlSDT, scanner_->ScanSDT() ? clGreen : gdi::clRed);
    }
    if (!scanner_->TSIDChanged()) break;
  }
  if (!pat) return false;
  // The counters start from the running totals and are copied back afterwards, so both labels
  // count across the whole scan.
  TScanCounters counters{ProgramsFound, ChannelsUpdated};
  AddScannedServices(core::GlobalChannelList(), tuning, scanner_->Services(), settings_, counters);
  ProgramsFound = counters.ProgramsFound;
  ChannelsUpdated = counters.ChannelsUpdated;
  lblPrograms->SetCaption(rtl::Format(core::DialogTexts()[5].c_str(), ProgramsFound));
  lblUpdated->SetCaption(rtl::Format(core::DialogTexts()[6].c_str(), ChannelsUpdated));
  return true;
}

}  // namespace ui
