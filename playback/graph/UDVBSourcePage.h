#pragma once
// The form of the "DVB Source" property page over its model
// (streamengine::TfrmPropPage): the statistics labels the model refreshes
// once a second and the seven settings, hosted as one page of the
// platform's property sheet, so the main window's filter menu can open it.
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/dshow/PropertyPageInterfaces.h"
#include "platform/vcl/controls/CheckBox.h"
#include "platform/vcl/controls/Edit.h"
#include "platform/vcl/controls/GroupBox.h"
#include "platform/vcl/controls/Image.h"
#include "platform/vcl/controls/Label.h"
#include "platform/vcl/controls/RadioButton.h"
#include "platform/vcl/controls/UpDown.h"
#include "platform/vcl/dialogs/PropertySheet.h"
#include "platform/vcl/forms/Timer.h"
#include "streamengine/source/SourcePropPage.h"

namespace playback::graph {

class TDVBSourcePage final : public vcl::IPropertyPage {
public:
  // The model is connected to its filter by the caller (SetObjects).
  explicit TDVBSourcePage(com::ComPtr<streamengine::TfrmPropPage> model);
  ~TDVBSourcePage() override;

  void SetPageSite(vcl::IPropertyPageSite* site) override { site_ = site; }
  std::string Title() const override;
  gdi::TSize PageSize() const override { return {346, 470}; }
  void Activate(vcl::TWinControl& parent) override;
  void Deactivate() override;
  bool IsPageDirty() const override;
  bool Apply() override;

  // One statistics tick: the model reads the filter, the labels follow.
  void TimerUpdate();
  streamengine::TfrmPropPage& Model() { return *model_.Get(); }

  vcl::TLabel *lblNVideo = nullptr, *lblNAudio = nullptr, *lblNVideoState = nullptr, *lblNAudioState = nullptr,
              *lblNState = nullptr, *lblNError = nullptr, *lblNDiscontinuities = nullptr,
              *lblNUsedVBuffers = nullptr, *lblNUsedABuffers = nullptr, *lblNAllocated = nullptr,
              *lblNPCR = nullptr, *lblNClockDrift = nullptr, *lblNVideoPTS = nullptr, *lblNAudioPTS = nullptr;
  vcl::TImage* Image = nullptr;
  vcl::TGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr;
  vcl::TEdit *edLatency = nullptr, *edMaxTVRadio = nullptr, *edMaxFile = nullptr;
  vcl::TUpDown *udLatency = nullptr, *udMaxTVRadioMS = nullptr, *udMaxFileMS = nullptr;
  vcl::TRadioButton *rbGraphPTS = nullptr, *rbOrigPTS = nullptr;
  vcl::TCheckBox *cbH264Aspect = nullptr, *cbInDepth = nullptr, *cbCheckTimeStamps = nullptr, *cbUseDVBClock = nullptr;
  vcl::TTimer* Timer = nullptr;

private:
  class TSiteBridge;
  void ShowView();
  void TakeControls();
  void ParamChanged();

  com::ComPtr<streamengine::TfrmPropPage> model_;
  com::ComPtr<dshow::IPropertyPageSite> bridge_;
  vcl::IPropertyPageSite* site_ = nullptr;
  bool filling_ = false;  // the controls are being set from the model
};

// Opens the page of a "DVB Source" filter on a modal property sheet;
// E_FAIL when the object is no DVB Source.
com::HRESULT ShowDVBSourcePropertySheet(com::IUnknown* filter);

}  // namespace playback::graph
