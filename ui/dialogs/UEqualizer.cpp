// The equalizer dialog.
#include "ui/dialogs/UEqualizer.h"

#include <algorithm>
#include <cmath>

#include "core/Globals.h"
#include "core/USettings.h"
#include "playback/audio/IAudioFilter.h"
#include "playback/audio/UAudioFilter.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "ui/dialogs/UPlaceControl.h"

namespace ui {

namespace {

// Turns ten band sliders, a pre-amp slider and an on/off box into settings for the audio filter of
// the playing graph. Presets, stored values and the start state go through ApplySettings, which
// sets the controls and then calls ControlChange; a slider moved by hand calls ControlChange
// directly. There the curve is redrawn, current_ is rebuilt from the controls and the result goes
// to the filter. Bands change sign on the way: presets and stored values are slider positions,
// current_ holds gains, and SaveSettings negates them back.
constexpr const char* kEqSection = "Equalizer";
// Shared by the slider range, the clamp on loading and the scale of the curve. SendToFilter
// computes 20000 - 10 * PreAmp, so 1990 still gives 100; a limit above 2000 would go negative and
// wrap in the uint16_t.
constexpr int kEqPreAmpMax = 1990;
constexpr gdi::TColor kEqGridColor = gdi::RGB(128, 128, 128);

vcl::TLabel* EqLabel(vcl::TWinControl* parent, vcl::TCustomForm* form, const std::string& name, const char* text,
                     int left, int top, int width, vcl::THAlign align = vcl::THAlign::Center) {
  auto* l = PlaceControl<vcl::TLabel>(parent, form, name.c_str(), left, top, width, 14);
  // AutoSize goes off before the caption is set, so the label keeps the given width and the
  // alignment has room to act.
  l->AutoSize = false;
  l->Alignment = align;
  l->SetCaption(text);
  return l;
}

}  // namespace

const std::array<TAudioSettings, 19>& EqualizerPresets() {
  // The order is also the index in cbPresets, which cbPresetsChange uses unchanged. A negative
  // position is a positive gain: "Full Bass" starts with -50, which ControlChange turns into 50.
  static const std::array<TAudioSettings, 19> presets = {{
      {"None", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Classical", {0, 0, 0, 0, 0, -10, 40, 40, 40, 50}},
      {"Club", {0, 0, -10, -20, -20, -20, -10, 0, 0, 0}},
      {"Dance", {-50, -40, -20, 5, 0, 20, 30, 20, 0, 0}},
      {"Full Bass", {-50, -50, -50, -30, -10, 10, 30, 50, 50, 50}},
      {"Full Bass & Treble", {-30, -20, 0, 30, 20, -10, -40, -50, -50, -50}},
      {"Full Treble", {50, 50, 50, 20, -10, -50, -80, -80, -80, -90}},
      {"Laptop speakers/headphones", {-15, -50, -25, 20, 10, -5, -15, -30, -50, -60}},
      {"Large Hall", {-50, -50, -30, -20, 0, 20, 30, 30, 0, 0}},
      {"Live", {30, 0, -10, -15, -20, -20, -10, -5, -5, 0}},
      {"Loudness", {-90, -70, -50, -20, 0, -10, -20, -50, -70, -90}},
      {"Party", {-30, -30, 0, 0, 0, 0, 0, 0, -30, -30}},
      {"Pop", {10, -15, -25, -25, -15, 10, 20, 20, 10, 10}},
      {"Reggae", {0, 0, 5, 30, 0, -30, -30, 0, 0, 0}},
      {"Rock", {-40, -30, 30, 40, 20, -20, -40, -40, -40, -40}},
      {"Ska", {10, 20, 10, 0, -10, -20, -30, -35, -30, -25}},
      {"Soft", {-15, -5, 5, 15, 5, -15, -30, -40, -45, -50}},
      {"Soft Rock", {-15, -15, -10, 5, 15, 25, 15, 5, -10, -30}},
      {"Techno", {-30, -30, 0, 30, 20, 0, -20, -30, -30, -20}},
  }};
  return presets;
}

TfrmEqualizer::TfrmEqualizer(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("frmEqualizer");
  SetCaption("Equalizer");
  BorderStyle = vcl::TFormBorderStyle::bsDialog;
  Position = vcl::TPosition::poOwnerFormCenter;
  SetBounds(0, 0, 460, 330);

  imgHeader = PlaceControl<vcl::TImage>(this, this, "imgHeader", 0, 0, 460, 40);
  imgHeader->Stretch = true;
  imgHeader->SetPicture(core::Globals().DividerBitmap);
  lblTitle = EqLabel(this, this, "lblTitle", "Equalizer", 12, 12, 200, vcl::THAlign::Left);
  lblTitle->Transparent = true;
  gdi::TFont titleFont = lblTitle->Font;
  titleFont.Color = core::Globals().DialogHeaderTextColor;
  lblTitle->SetFont(titleFont);

  gbPreAmp = PlaceControl<vcl::TGroupBox>(this, this, "gbPreAmp", 8, 48, 90, 236);
  gbPreAmp->SetCaption("PreAmp (db)");
  tbPreAmp = PlaceControl<vcl::TTrackBar>(gbPreAmp, this, "tbPreAmp", 8, 20, 30, 180);
  tbPreAmp->Orientation = vcl::TTrackBarOrientation::trVertical;
  tbPreAmp->SetRange(0, kEqPreAmpMax);
  tbPreAmp->Frequency = 250;
  tbPreAmp->LineSize = 10;
  tbPreAmp->PageSize = 100;
  lblPreAmpTop = EqLabel(gbPreAmp, this, "lblPreAmpTop", "+ 12", 42, 22, 40, vcl::THAlign::Left);
  lblPreAmpMiddle = EqLabel(gbPreAmp, this, "lblPreAmpMiddle", "+ 0", 42, 103, 40, vcl::THAlign::Left);
  lblPreAmpBottom = EqLabel(gbPreAmp, this, "lblPreAmpBottom", "- 12", 42, 184, 40, vcl::THAlign::Left);
  cbOn = PlaceControl<vcl::TCheckBox>(gbPreAmp, this, "cbOn", 8, 208, 70, 20);
  cbOn->SetCaption("On");

  gbEqualizer = PlaceControl<vcl::TGroupBox>(this, this, "gbEqualizer", 104, 48, 348, 236);
  gbEqualizer->SetCaption("Equalizer");
  static constexpr const char* kNames[10] = {"60", "170", "310", "600", "1k", "3k", "6k", "12k", "14k", "16k"};
  for (int k = 0; k < 10; ++k) {
    // Slider and labels share a centre: for k = 0 the slider covers 8 to 38 and the labels 6 to
    // 40. The last slider starts at 8 + 9 * 33 = 305 and ends at 335, inside the 348 wide box.
    const int x = 8 + k * 33;
    lblBandValues[size_t(k)] = EqLabel(gbEqualizer, this, "lblBandValue" + std::to_string(k), "0", x - 2, 16, 34);
    auto* tb = PlaceControl<vcl::TTrackBar>(gbEqualizer, this, ("tbBand" + std::to_string(k)).c_str(), x, 30, 30, 110);
    tb->Orientation = vcl::TTrackBarOrientation::trVertical;
    tb->SetRange(-100, 100);
    tb->Frequency = 25;
    tb->LineSize = 1;
    tb->PageSize = 10;
    // Hooked up after SetRange, because ControlChange reads all ten sliders and the later entries
    // of tbBands are still null in this loop.
    tb->OnChange = [this] { ControlChange(); };
    tbBands[size_t(k)] = tb;
    lblBandNames[size_t(k)] = EqLabel(gbEqualizer, this, "lblBand" + std::to_string(k), kNames[k], x - 2, 142, 34);
  }
  imgCurve = PlaceControl<vcl::TImage>(gbEqualizer, this, "imgCurve", 8, 162, 163, 41);
  imgCurve->SetPicture(gdi::Bitmap(163, 41));
  lblPresets = EqLabel(gbEqualizer, this, "lblPresets", "&Presets:", 180, 162, 150, vcl::THAlign::Left);
  cbPresets = PlaceControl<vcl::TComboBox>(gbEqualizer, this, "cbPresets", 180, 180, 158, 20);
  cbPresets->Style = vcl::TComboBoxStyle::csDropDownList;
  for (const auto& p : EqualizerPresets()) cbPresets->AddItem(p.Name);
  cbPresets->OnChange = [this] { cbPresetsChange(); };

  btnOK = PlaceControl<vcl::TButton>(this, this, "btnOK", 290, 294, 75, 25);
  btnOK->SetCaption("O&K");
  btnOK->Default = true;
  btnOK->OnClick = [this] { btnOKClick(); };
  btnCancel = PlaceControl<vcl::TButton>(this, this, "btnCancel", 372, 294, 75, 25);
  btnCancel->SetCaption("&Cancel");
  btnCancel->Cancel = true;
  btnCancel->OnClick = [this] { btnCancelClick(); };

  tbPreAmp->OnChange = [this] { ControlChange(); };
  cbOn->OnClick = [this] { ControlChange(); };
  OnShow = [this] { FormShow(); };

  // Preset "None"; no player exists yet, so nothing is sent.
  cbPresets->SetItemIndex(0);
  ApplySettings(EqualizerPresets()[0]);
}

void TfrmEqualizer::FormShow() { LoadSettings(); }

void TfrmEqualizer::btnOKClick() {
  SaveSettings();
  ModalResult = vcl::mrOk;
  Close();
}

void TfrmEqualizer::btnCancelClick() {
  // Back to the saved values, which also resets the running filter.
  LoadSettings();
  ModalResult = vcl::mrCancel;
  Close();
}

void TfrmEqualizer::cbPresetsChange() {
  const int i = cbPresets->ItemIndex();
  if (i < 0 || i >= int(EqualizerPresets().size())) return;
  TAudioSettings s = EqualizerPresets()[size_t(i)];
  // Presets carry PreAmp 0 and Active false. Without these two lines, choosing one would move the
  // pre-amp and switch the equalizer off.
  s.PreAmp = tbPreAmp->Position();
  s.Active = cbOn->Checked;
  ApplySettings(s);
}

void TfrmEqualizer::ApplySettings(const TAudioSettings& settings) {
  // Holds back ControlChange while the controls are set one by one; otherwise a mix of old and new
  // values could reach current_ and the filter.
  updating_ = true;
  for (size_t k = 0; k < 10; ++k) tbBands[k]->SetPosition(settings.Bands[k]);
  tbPreAmp->SetPosition(settings.PreAmp);
  cbOn->SetChecked(settings.Active);
  // Brings in Name, which no control holds. The bands copied here are still positions until
  // ControlChange below replaces them with gains, so passing Current() to this method would flip
  // the sign of each band.
  current_ = settings;
  updating_ = false;
  ControlChange();
}

void TfrmEqualizer::ControlChange() {
  if (updating_) return;
  DrawCurve();
  for (size_t k = 0; k < 10; ++k) {
    // The negation makes the upper half of a vertical slider positive: position -40 is shown,
    // hinted and sent as 40.
    current_.Bands[k] = -tbBands[k]->Position();
    const std::string text = std::to_string(current_.Bands[k]);
    lblBandValues[k]->SetCaption(text);
    tbBands[k]->Hint = text;
  }
  current_.PreAmp = tbPreAmp->Position();
  current_.Active = cbOn->Checked;
  SendToFilter();
}

void TfrmEqualizer::DrawCurve() {
  gdi::Bitmap bmp(imgCurve->Width, imgCurve->Height);
  gdi::TCanvas c(bmp);
  const int w = bmp.Width(), h = bmp.Height();
  bmp.Fill(Color);
  c.Pen.Color = kEqGridColor;
  // Whole pixels between the ten grid lines: 163 / 9 = 18, so the last line falls on 9 * 18 = 162,
  // the rightmost column of the bitmap.
  const int step = w / 9;
  for (int k = 0; k <= 9; ++k) {
    c.MoveTo(k * step, 0);
    c.LineTo(k * step, h);
  }
  // Position 995 gives 20.5, rounded to row 21 of 41. Position 1990 would give 41, one below the
  // last row, so it is clamped to 40.
  const int y = std::clamp(int(std::lround(double(tbPreAmp->Position()) / kEqPreAmpMax * h)), 0, h - 1);
  c.MoveTo(0, y);
  c.LineTo(w, y);
  int points[20];
  for (int k = 0; k < 10; ++k) {
    points[2 * k] = k * step;
    // Uses the raw position, not the gain, so the curve bends the same way as the sliders: -100 is
    // row 0 at the top, 0 is row 21.
    points[2 * k + 1] = int(std::lround((100.0 + tbBands[size_t(k)]->Position()) / 200.0 * h));
  }
  c.Pen.Color = vcl::clGreen;
  c.Polyline(points, 10);
  imgCurve->SetPicture(std::move(bmp));
}

void TfrmEqualizer::SendToFilter() {
  // An empty std::function throws when called, and the constructor gets here before anyone could
  // have set one.
  if (!CurrentGraph) return;
  com::ComPtr<dshow::IGraphBuilder> graph = CurrentGraph();
  if (!graph) return;
  com::ComPtr<dshow::IBaseFilter> filter;
  if (playback::graph::FindFilterByCLSID(graph.Get(), playback::audio::CLSID_AudioFilter, filter) != com::S_OK || !filter)
    return;
  auto audio = com::QueryAs<playback::audio::IAudioFilter>(filter.Get(), playback::audio::IID_IAudioFilter);
  if (!audio) return;
  // Slider top, position 0, sends 20000; the middle, 995, sends 10050; the bottom, 1990, sends
  // 100.
  audio->SetVolume(uint16_t(20000 - 10 * current_.PreAmp));
  int8_t bands[10];
  // The slider range and the clamp in LoadSettings keep gains within -100..100, so the narrowing
  // to int8_t loses nothing.
  for (size_t k = 0; k < 10; ++k) bands[k] = int8_t(current_.Bands[k]);
  audio->SetBands(bands);
  audio->SetEqualizerOn(current_.Active);
}

void TfrmEqualizer::LoadSettings() {
  auto& s = core::GetSettings();
  TAudioSettings loaded;
  // The section stores no preset name, so the current one is carried over.
  loaded.Name = current_.Name;
  loaded.Active = s.ReadBool(kEqSection, "Active", false);
  // Out-of-range values are clamped here; the file keeps them until OK writes.
  loaded.PreAmp = std::clamp(s.ReadInteger(kEqSection, "PreAmp", 0), 0, kEqPreAmpMax);
  for (int k = 0; k < 10; ++k)
    loaded.Bands[size_t(k)] = std::clamp(s.ReadInteger(kEqSection, "Band" + std::to_string(k), 0), -100, 100);
  ApplySettings(loaded);
}

void TfrmEqualizer::SaveSettings() {
  auto& s = core::GetSettings();
  s.WriteBool(kEqSection, "Active", current_.Active);
  s.WriteInteger(kEqSection, "PreAmp", current_.PreAmp);
  // Undoes the negation of ControlChange: gain 50 is stored as position -50, which LoadSettings
  // can give straight to ApplySettings.
  for (int k = 0; k < 10; ++k) s.WriteInteger(kEqSection, "Band" + std::to_string(k), -current_.Bands[size_t(k)]);
}

}  // namespace ui
