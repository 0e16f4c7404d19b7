#pragma once
// The "Equalizer" dialog: pre-amplifier and ten bands of the audio filter in
// the graph that plays now, kept in [Equalizer] of dvboptions.ini. Changes act
// on the running filter at once; OK keeps them, Cancel goes back to the saved ones.
#include <array>
#include <functional>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Forms.h"

namespace ui {

// One preset, or the dialog's state. Bands are track-bar positions in presets
// and in the settings file, and band gains (negated positions) in the state.
struct TAudioSettings {
  std::string Name;
  std::array<int, 10> Bands{};
  int PreAmp = 0;  // track-bar position 0..1990
  bool Active = false;
};

// The 19 presets in list order, "None" first.
const std::array<TAudioSettings, 19>& EqualizerPresets();

class TfrmEqualizer : public vcl::TForm {
public:
  explicit TfrmEqualizer(vcl::TComponent* owner);

  // ---- Controls
  vcl::TImage* imgHeader;
  vcl::TLabel* lblTitle;
  vcl::TGroupBox* gbPreAmp;
  vcl::TTrackBar* tbPreAmp;
  vcl::TLabel* lblPreAmpTop;
  vcl::TLabel* lblPreAmpMiddle;
  vcl::TLabel* lblPreAmpBottom;
  vcl::TCheckBox* cbOn;
  vcl::TGroupBox* gbEqualizer;
  std::array<vcl::TTrackBar*, 10> tbBands{};
  std::array<vcl::TLabel*, 10> lblBandNames{};
  std::array<vcl::TLabel*, 10> lblBandValues{};
  vcl::TImage* imgCurve;
  vcl::TLabel* lblPresets;
  vcl::TComboBox* cbPresets;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;

  // The graph of the player the main window holds now, or null; the shell
  // sets it. Without it nothing is sent.
  std::function<com::ComPtr<dshow::IGraphBuilder>()> CurrentGraph;

  // ---- Event handlers
  void FormShow();
  void btnOKClick();
  void btnCancelClick();
  void cbPresetsChange();
  void ControlChange();

  void LoadSettings();
  void SaveSettings();
  // Sets the controls from the record, then runs the change handling once.
  void ApplySettings(const TAudioSettings& settings);
  const TAudioSettings& Current() const { return current_; }

private:
  void DrawCurve();
  void SendToFilter();

  TAudioSettings current_;
  bool updating_ = false;
};

}  // namespace ui
