// The channel information dialog.
#include "ui/dialogs/UChannelInfo.h"

#include <memory>

#include "core/Globals.h"
#include "core/UTuner.h"
#include "platform/rtl/Strings.h"
#include "ui/dialogs/UPlaceControl.h"

namespace ui {

namespace {

// Wording that changes with the tuner type: the label and choices of the cbPolarity box, and the
// unit shown in the frequency label. The same box stands for modulation, polarity or bandwidth, so
// ShowChannel swaps in a row whenever the type changes.
struct TChannelInfoTypeRow {
  const char* PolarityLabel;
  std::vector<const char*> PolarityItems;
  const char* Unit;
};

// Rows follow the order of the cbTunerType items: cable, satellite, terrestrial, ATSC. The ATSC
// row has no choices because ShowChannel hides the box for that type. The table is static, so the
// returned reference stays valid after the call.
const TChannelInfoTypeRow& ChannelInfoTypeRow(int type) {
  static const TChannelInfoTypeRow rows[4] = {
      {"&Modulation", {"Auto", "QAM 16", "QAM 32", "QAM 64", "QAM 128", "QAM 256"}, "KHz"},
      {"&Polarity", {"H", "V"}, "MHz"},
      {"&Bandwidth", {"6 MHz", "7 MHz", "8 MHz"}, "KHz"},
      {"&Bandwidth", {}, "KHz"},
  };
  // A type outside 0 to 3, such as -1 or 7, gets the satellite row instead of reading past the
  // table.
  return rows[type >= 0 && type < 4 ? type : 1];
}

// Keeps the given order, which matters because the combo boxes are later set by index.
rtl::TStringList ChannelInfoItems(std::initializer_list<const char*> items) {
  rtl::TStringList l;
  for (const char* s : items) l.Add(s);
  return l;
}

// The unit in a label, whichever case it is written in, becomes `unit`.
std::string ChannelInfoReplaceUnit(std::string caption, const std::string& unit) {
  // Both units are searched because ShowChannel passes in the caption it set last time.
  // "Fre&quency (MHz)" with "KHz" becomes "Fre&quency (KHz)", and a later satellite channel turns
  // it back. The search runs on an upper-case copy, but the replacement is made at the same
  // position in the original. Both units are three characters long, and a caption with neither is
  // returned unchanged.
  for (const char* u : {"MHz", "KHz"}) {
    const std::string upper = rtl::UpperCase(caption);
    const size_t at = upper.find(rtl::UpperCase(u));
    if (at != std::string::npos) return caption.replace(at, 3, unit);
  }
  return caption;
}

// The one shared dialog, created on demand by GetInfoDialog and destroyed by FreeInfoDialog. It is
// built without an owner component, so this pointer alone decides its lifetime.
std::unique_ptr<TfrmInfo> channelInfoDialog;

}  // namespace

TfrmInfo::TfrmInfo(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("frmInfo");
  SetCaption("Channel Info");
  BorderStyle = vcl::TFormBorderStyle::bsDialog;
  Position = vcl::TPosition::poScreenCenter;
  SetBounds(0, 0, 430, 590);

  imgHeader = PlaceControl<vcl::TImage>(this, this, "imgHeader", 0, 0, 430, 55);
  imgHeader->Stretch = true;
  lblHeader = PlaceControl<vcl::TLabel>(this, this, "lblHeader", 12, 10, 300, 36);
  lblHeader->Transparent = true;
  lblHeader->SetCaption("Info");

  auto label = [this](vcl::TWinControl* parent, const char* name, const char* caption, int x, int y) {
    // The label sits 3 pixels lower than the row's y so its text lines up with the 21-pixel-high
    // box beside it: row 20 puts the label at 23.
    auto* l = PlaceControl<vcl::TLabel>(parent, this, name, x, y + 3, 95, 16);
    l->SetCaption(caption);
    return l;
  };
  // A max of 0 leaves the text length unlimited, as MaxLength does in the VCL.
  auto edit = [this](vcl::TWinControl* parent, const char* name, int x, int y, int w = 100, int max = 0) {
    auto* e = PlaceControl<vcl::TEdit>(parent, this, name, x, y, w, 21);
    e->MaxLength = max;
    return e;
  };
  // A fixed drop-down list without free text. ShowChannel selects entries by the stored number, so
  // the order of items is part of the data format and must not be rearranged.
  auto combo = [this](vcl::TWinControl* parent, const char* name, int x, int y,
                      std::initializer_list<const char*> items) {
    auto* c = PlaceControl<vcl::TComboBox>(parent, this, name, x, y, 100, 21);
    c->Style = vcl::TComboBoxStyle::csDropDownList;
    c->SetItems(ChannelInfoItems(items));
    return c;
  };
  auto check = [this](vcl::TWinControl* parent, const char* name, const char* caption, int x, int y) {
    auto* c = PlaceControl<vcl::TCheckBox>(parent, this, name, x, y, 100, 17);
    c->SetCaption(caption);
    return c;
  };

  gbChannel = PlaceControl<vcl::TGroupBox>(this, this, "gbChannel", 8, 62, 414, 184);
  gbChannel->SetCaption("Channel Properties");
  label(gbChannel, "lblName", "&Name", 10, 20);
  edName = edit(gbChannel, "edName", 105, 20, 300, int(core::ChannelNameLength));
  label(gbChannel, "lblCategory", "&Category", 10, 46);
  edCategory = edit(gbChannel, "edCategory", 105, 46, 300, int(core::ChannelNameLength));
  label(gbChannel, "lblVPid", "&Video PID", 10, 72);
  edVPid = edit(gbChannel, "edVPid", 105, 72);
  label(gbChannel, "lblVideoType", "Video T&ype", 210, 72);
  cbVideoType = combo(gbChannel, "cbVideoType", 305, 72, {"MPEG2", "H.264"});
  label(gbChannel, "lblAPID", "Audio PID", 10, 98);
  edAPID = edit(gbChannel, "edAPID", 105, 98);
  label(gbChannel, "lblAudioType", "Audio Type", 210, 98);
  cbAudioType = combo(gbChannel, "cbAudioType", 305, 98, {"MPEG", "AC3", "AAC"});
  label(gbChannel, "lblTelePID", "&Teletext PID", 10, 124);
  edTelePID = edit(gbChannel, "edTelePID", 105, 124);
  label(gbChannel, "lblPCR", "PC&R PID", 210, 124);
  edPCR = edit(gbChannel, "edPCR", 305, 124);
  label(gbChannel, "lblPMT", "P&MT PID", 10, 150);
  edPMT = edit(gbChannel, "edPMT", 105, 150);
  label(gbChannel, "lblSID", "&Service ID", 210, 150);
  edSID = edit(gbChannel, "edSID", 305, 150);

  gbTransponder = PlaceControl<vcl::TGroupBox>(this, this, "gbTransponder", 8, 250, 414, 134);
  gbTransponder->SetCaption("Transponder Properties");
  lblFrequency = label(gbTransponder, "lblFrequency", "Fre&quency (MHz)", 10, 20);
  edFrequency = edit(gbTransponder, "edFrequency", 105, 20);
  lblPolarity = label(gbTransponder, "lblPolarity", "&Polarisation", 210, 20);
  // Left empty here, since its choices depend on the tuner type and are filled in by ShowChannel.
  cbPolarity = combo(gbTransponder, "cbPolarity", 305, 20, {});
  lblSymbolrate = label(gbTransponder, "lblSymbolrate", "Sym&bolrate", 10, 46);
  edSymbolrate = edit(gbTransponder, "edSymbolrate", 105, 46);
  lblFEC = label(gbTransponder, "lblFEC", "&FEC", 210, 46);
  // The position in the list is the stored FEC value, so 3 shows "3/4" and 7 shows "3/5". New
  // rates can only go at the end.
  cbFEC =
      combo(gbTransponder, "cbFEC", 305, 46, {"Auto", "1/2", "2/3", "3/4", "5/6", "7/8", "8/9", "3/5", "4/5", "9/10"});
  label(gbTransponder, "lblTID", "Stream &ID", 10, 72);
  edTID = edit(gbTransponder, "edTID", 105, 72);
  lblSatModulation = label(gbTransponder, "lblSatModulation", "M&odulation", 210, 72);
  cbSatModulation = combo(gbTransponder, "cbSatModulation", 305, 72, {"Auto", "QPSK", "8PSK", "16-QAM"});
  cbDVB_S2 = check(gbTransponder, "cbDVB_S2", "DVB-S&2", 10, 102);
  cbPilot = check(gbTransponder, "cbPilot", "Pilot", 105, 102);
  lblRollOff = label(gbTransponder, "lblRollOff", "Roll-Off", 210, 100);
  cbRollOff = combo(gbTransponder, "cbRollOff", 305, 100, {"0.35", "0.25", "0.20", "None"});

  gbNetwork = PlaceControl<vcl::TGroupBox>(this, this, "gbNetwork", 8, 388, 414, 130);
  gbNetwork->SetCaption("DVB Network Properties");
  label(gbNetwork, "lblRoot", "Root", 10, 20);
  edRoot = edit(gbNetwork, "edRoot", 105, 20, 300, int(core::ChannelNameLength));
  label(gbNetwork, "lblTunerType", "Tuner Type", 10, 46);
  cbTunerType = combo(gbNetwork, "cbTunerType", 105, 46, {"Cable", "Satellite", "Terrestrial", "ATSC"});
  lblDiseqC = label(gbNetwork, "lblDiseqC", "DiSEqC", 210, 46);
  cbDiseqC = combo(gbNetwork, "cbDiseqC", 305, 46,
                   {"None", "SimpleA", "SimpleB", "Pos A/Opt A", "Pos B/Opt A", "Pos A/Opt B", "Pos B/Opt B",
                    "Preset Pos.", "Goto Angular"});
  lblLOF = label(gbNetwork, "lblLOF", "LOF  (MHz)", 10, 72);
  edLOF = edit(gbNetwork, "edLOF", 105, 72);
  cbTone = check(gbNetwork, "cbTone", "22 KHz Tone", 210, 74);
  label(gbNetwork, "lblNetworkID", "Net&work ID", 10, 98);
  edNetworkID = edit(gbNetwork, "edNetworkID", 105, 98);

  pnlBottom = Create<vcl::TPanel>();
  pnlBottom->SetName("pnlBottom");
  pnlBottom->SetParent(this);
  // FormCreate subtracts this height from the client area to size the tab control, so the two do
  // not overlap.
  pnlBottom->Height = 44;
  pnlBottom->BevelOuter = vcl::TPanelBevel::bvNone;
  pnlBottom->SetCaption("");
  pnlBottom->SetAlign(vcl::TAlign::alBottom);
  btnOK = PlaceControl<vcl::TButton>(pnlBottom, this, "btnOK", 340, 10, 75, 25);
  btnOK->SetCaption("OK");
  btnOK->OnClick = [this] { btnOKClick(); };

  // Disabling the group boxes blocks input to all the controls inside them, which makes the dialog
  // display-only. The OK button is on pnlBottom, outside the groups, and stays usable.
  for (vcl::TGroupBox* g : {gbChannel, gbTransponder, gbNetwork}) g->Enabled = false;
  // Must come last, because it restyles the header and moves the controls created above.
  FormCreate();
}

// Finishes the header and then places everything except the bottom panel inside a tab control that
// fills the rest of the form.
void TfrmInfo::FormCreate() {
  imgHeader->SetPicture(core::Globals().DividerBitmap);
  gdi::TFont headerFont = lblHeader->Font;
  headerFont.Name = "Arial Narrow";
  headerFont.SetSize(24);
  headerFont.Color = core::Globals().DialogHeaderTextColor;
  lblHeader->SetFont(headerFont);
  lblHeader->Tag = 1;

  // Collected before any control is moved, since changing a parent removes the control from the
  // form's list and would shift the indexes during the loop. It is also done before tcInfo exists,
  // so the tab control is not in the list and cannot become its own parent.
  std::vector<vcl::TControl*> onForm;
  for (int i = 0; i < ControlCount(); ++i)
    if (Controls(i) != pnlBottom) onForm.push_back(Controls(i));
  tcInfo = Create<vcl::TTabControl>();
  tcInfo->SetName("tcInfo");
  tcInfo->SetParent(this);
  const gdi::TRect r = ClientRect();
  tcInfo->SetBounds(r.Left, r.Top, r.Width(), r.Height() - pnlBottom->Height);
  for (vcl::TControl* c : onForm) c->SetParent(tcInfo);
}

// Fills every field from the channel. The parts that depend only on the tuner type are rebuilt
// just when the type differs from the last one shown; the values are written each time.
void TfrmInfo::ShowChannel(const core::TBaseChannel& channel) {
  const core::TTuningRec& t = channel.Tuning;
  const int type = int(t.TunerType);
  if (type != shownType_) {
    shownType_ = type;
    cbTunerType->SetItemIndex(type);
    const TChannelInfoTypeRow& row = ChannelInfoTypeRow(type);
    rtl::TStringList items;
    for (const char* s : row.PolarityItems) items.Add(s);
    // The choices have to be in place before the polarity index is set further down, because that
    // index refers to this list.
    cbPolarity->SetItems(std::move(items));
    const bool sat = type == core::ttSatellite;
    lblPolarity->SetVisible(type != core::ttATSC);
    cbPolarity->SetVisible(type != core::ttATSC);
    lblSymbolrate->SetVisible(sat || type == core::ttCable);
    edSymbolrate->SetVisible(sat || type == core::ttCable);
    // These settings are shown for satellite only. Pilot and roll-off get a second, narrower test
    // at the end of the method.
    for (vcl::TControl* c :
         std::initializer_list<vcl::TControl*>{lblFEC, cbFEC, cbTone, lblLOF, edLOF, lblSatModulation, cbSatModulation,
                                               cbDVB_S2, cbPilot, lblRollOff, cbRollOff, lblDiseqC, cbDiseqC})
      c->SetVisible(sat);
    lblFrequency->SetCaption(ChannelInfoReplaceUnit(lblFrequency->Caption, row.Unit));
    lblPolarity->SetCaption(row.PolarityLabel);
  }
  edName->SetText(channel.Name);
  edCategory->SetText(channel.Category);
  edVPid->SetText(std::to_string(t.VPID));
  // AC3 carries two values: the upper bits choose the video type and the low four bits the audio
  // type. 0x12 gives video index 1, "H.264", and audio index 2, "AAC".
  cbVideoType->SetItemIndex(t.AC3 >> 4);
  edAPID->SetText(std::to_string(t.APID));
  cbAudioType->SetItemIndex(t.AC3 & 0x0F);
  edTelePID->SetText(std::to_string(t.TelePID));
  edPCR->SetText(std::to_string(t.PCRPID));
  edPMT->SetText(std::to_string(t.PMTPID));
  edSID->SetText(std::to_string(t.SID));
  edFrequency->SetText(std::to_string(t.Frequency));
  // The same number means different things by type: 1 is "QAM 16" for cable, "V" for satellite and
  // "7 MHz" for terrestrial.
  cbPolarity->SetItemIndex(t.Polarity);
  edSymbolrate->SetText(std::to_string(t.Symbolrate));
  cbFEC->SetItemIndex(t.FEC);
  edTID->SetText(std::to_string(t.StreamID));
  cbSatModulation->SetItemIndex(core::GetSatModulation(t));
  cbDVB_S2->Checked = core::IsSecondGeneration(t);
  cbPilot->Checked = core::GetPilot(t);
  cbRollOff->SetItemIndex(core::GetRollOff(t));
  edRoot->SetText(channel.Root);
  cbDiseqC->SetItemIndex(t.DiseqC);
  edLOF->SetText(std::to_string(t.LNB));
  // Any non-zero selection counts as tone on.
  cbTone->Checked = t.LNBSelection != 0;
  edNetworkID->SetText(std::to_string(t.NetworkID));
  // Pilot and roll-off belong to second-generation satellite channels only.
  const bool s2 = cbDVB_S2->Checked && type == core::ttSatellite;
  cbPilot->SetVisible(s2);
  lblRollOff->SetVisible(s2);
  cbRollOff->SetVisible(s2);
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{cbDVB_S2, cbPilot, cbTone}) c->Invalidate();
}

// Builds the dialog on the first call and returns the same one afterwards. The reference is valid
// only until FreeInfoDialog runs, so callers should ask again instead of keeping it.
TfrmInfo& GetInfoDialog() {
  if (!channelInfoDialog) channelInfoDialog = std::make_unique<TfrmInfo>(nullptr);
  return *channelInfoDialog;
}

// Does nothing if no dialog was created. A later GetInfoDialog call builds a new one.
void FreeInfoDialog() { channelInfoDialog.reset(); }

}  // namespace ui
