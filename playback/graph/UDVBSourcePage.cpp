/*
 * Shows a DVB source filter's property page with VCL-style controls on top of a TfrmPropPage
 * model. The model's View() is the shared state: ShowView copies it into the controls, and
 * TakeControls copies the controls back. A timer refreshes the model and then the display, while
 * user changes go through ParamChanged to the model. Status notices from the model return to the
 * sheet through a small COM site object. ShowDVBSourcePropertySheet ties it together: it binds the
 * model to the filter, runs the sheet, and unbinds the model afterwards.
 */
#include "playback/graph/UDVBSourcePage.h"

#include "platform/com/ComObject.h"

namespace playback::graph {

// Tells the sheet when the model marks itself dirty.
class TDVBSourcePage::TSiteBridge final : public com::TUnknown, public dshow::IPropertyPageSite {
public:
  // Holds a plain pointer and no reference, so the page has to call Detach before it goes away.
  explicit TSiteBridge(TDVBSourcePage* page) : page_(page) {}
  COM_DECLARE_UNKNOWN(dshow::IPropertyPageSite)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == dshow::IID_IPropertyPageSite) return com::GetInterface(static_cast<dshow::IPropertyPageSite*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  com::HRESULT OnStatusChange(uint32_t) override {
    // Both checks are needed: page_ is null after Detach, and site_ is null while the page has no
    // sheet to notify. The status flags are not passed on.
    if (page_ && page_->site_) page_->site_->PageStatusChanged();
    return com::S_OK;
  }
  com::HRESULT GetLocaleID(uint32_t* lcid) override {
    if (!lcid) return com::E_POINTER;
    *lcid = 0x0409;
    return com::S_OK;
  }
  com::HRESULT GetPageContainer(com::IUnknown**) override { return com::E_NOTIMPL; }
  com::HRESULT TranslateAccelerator(void*) override { return com::E_NOTIMPL; }
  // The object is reference counted and may outlive the page. From here on OnStatusChange does
  // nothing and still returns S_OK.
  void Detach() { page_ = nullptr; }

private:
  TDVBSourcePage* page_;
};

namespace {

vcl::TLabel* DvbPageLabel(vcl::TWinControl& parent, const std::string& text, int x, int y, int w = 150) {
  auto* l = parent.Create<vcl::TLabel>();
  l->SetParent(&parent);
  l->Caption = text;
  l->SetBounds(x, y, w, 13);
  return l;
}

void DvbSetLabel(vcl::TLabel* l, const std::string& text) {
  // Accepts null, so ShowView can run before Activate has created the labels. Skipping equal text
  // avoids a repaint on every timer tick for values that didn't change.
  if (!l || l->Caption == text) return;
  l->Caption = text;
  l->Invalidate();
}

// Creates a number field with its up/down buttons and hands both back through edit and ud, so the
// page's own members get filled.
void DvbNumberEdit(vcl::TWinControl& parent, vcl::TEdit*& edit, vcl::TUpDown*& ud, int x, int y, int min, int max,
                int position) {
  edit = parent.Create<vcl::TEdit>();
  edit->SetParent(&parent);
  edit->SetBounds(x, y, 50, 21);
  edit->MaxLength = 5;
  ud = parent.Create<vcl::TUpDown>();
  ud->SetParent(&parent);
  ud->SetBounds(x + 50, y, 16, 21);
  ud->Min = min;
  ud->Max = max;
  ud->Increment = 10;
  ud->SetAssociate(edit);
  ud->SetPosition(position);
  edit->OnKeyPress = [](char32_t& key) {
    // Setting key to 0 drops the character. The range check comes first because narrowing to
    // char16_t would turn 0x10031 into 0x31, the digit 1.
    if (key > 0xFFFF || !streamengine::TfrmPropPage::NumKeyAllowed(char16_t(key))) key = 0;
  };
}

int16_t DvbEditNumber(const vcl::TEdit* edit, int16_t def) {
  try {
    // stol throws on text without a leading number, such as an empty field or a lone minus, and on
    // overflow; both return def. Trailing characters are ignored, so "12ab" gives 12. Larger
    // values are limited to the int16_t range: 99999 becomes 32767.
    const long v = std::stol(edit->Text);
    return int16_t(std::clamp<long>(v, -32768, 32767));
  } catch (const std::exception&) {
    return def;
  }
}

}  // namespace

TDVBSourcePage::TDVBSourcePage(com::ComPtr<streamengine::TfrmPropPage> model) : model_(std::move(model)) {
  auto bridge = com::Make<TSiteBridge>(this);
  // The cast selects the site interface among the bridge's two base classes. bridge_ keeps the
  // object alive for the whole life of the page.
  bridge_ = com::ComPtr<dshow::IPropertyPageSite>(static_cast<dshow::IPropertyPageSite*>(bridge.Get()));
  model_->SetPageSite(bridge_.Get());
}

TDVBSourcePage::~TDVBSourcePage() {
  // The model lets go of the site first, then the bridge forgets the page, which covers anyone
  // still holding a reference. The downcast is valid because bridge_ is only ever given a
  // TSiteBridge, in the constructor.
  model_->SetPageSite(nullptr);
  static_cast<TSiteBridge*>(bridge_.Get())->Detach();
}

std::string TDVBSourcePage::Title() const { return model_->View().Caption; }

// Builds the controls from top to bottom with y as the running position, fills them from the view,
// and only then attaches the change handlers. The handlers capture this, so the page has to
// outlive the controls.
void TDVBSourcePage::Activate(vcl::TWinControl& p) {
  lblNVideo = DvbPageLabel(p, "", 8, 8, 290);
  lblNAudio = DvbPageLabel(p, "", 8, 24, 290);
  Image = p.Create<vcl::TImage>();
  Image->SetParent(&p);
  Image->SetBounds(306, 8, 32, 28);
  Image->OnClick = [this] {
    model_->ImageClick();
    // The click can change whether the model wants periodic updates, so the timer is brought in
    // line at once. Timer is created further down, hence the check.
    if (Timer) Timer->SetEnabled(model_->TimerEnabled());
  };
  struct Row {
    const char* caption;
    // Points at the page's own label member, so the loop can store each new value label in the
    // right field.
    vcl::TLabel** value;
  };
  const Row rows[] = {
      {"Video State:", &lblNVideoState},           {"Audio State:", &lblNAudioState},
      {"Filter State:", &lblNState},               {"Last Error: ", &lblNError},
      {"Discontinuities:", &lblNDiscontinuities},  {"Queued Video Buffers:", &lblNUsedVBuffers},
      {"Queued Audio Buffers:", &lblNUsedABuffers}, {"Allocated Buffers:", &lblNAllocated},
      {"Clock (PCR):", &lblNPCR},                  {"Clock Drift:", &lblNClockDrift},
      {"Video PTS:", &lblNVideoPTS},               {"Audio PTS:", &lblNAudioPTS},
  };
  int y = 48;
  for (const Row& r : rows) {
    DvbPageLabel(p, r.caption, 8, y, 150);
    *r.value = DvbPageLabel(p, "", 160, y, 178);
    y += 17;
  }
  y += 6;
  GroupBox1 = p.Create<vcl::TGroupBox>();
  GroupBox1->SetParent(&p);
  GroupBox1->Caption = "PTS";
  GroupBox1->SetBounds(8, y, 330, 48);
  DvbPageLabel(*GroupBox1, "Latency (ms):", 8, 20, 90);
  // The starting numbers given to the three fields are placeholders; ShowView below replaces them
  // with the model's values.
  DvbNumberEdit(*GroupBox1, edLatency, udLatency, 98, 16, -10000, 10000, 350);
  rbGraphPTS = GroupBox1->Create<vcl::TRadioButton>();
  rbGraphPTS->SetParent(GroupBox1);
  rbGraphPTS->Caption = "Graph";
  rbGraphPTS->SetBounds(170, 18, 60, 17);
  rbGraphPTS->SetChecked(true);
  rbOrigPTS = GroupBox1->Create<vcl::TRadioButton>();
  rbOrigPTS->SetParent(GroupBox1);
  rbOrigPTS->Caption = "DVB";
  rbOrigPTS->SetBounds(240, 18, 60, 17);
  y += 56;
  DvbPageLabel(p, "Max. Queued Audio (ms): TV/Radio", 8, y + 4, 200);
  DvbNumberEdit(p, edMaxTVRadio, udMaxTVRadioMS, 210, y, 0, 9000, 500);
  y += 26;
  DvbPageLabel(p, "File", 176, y + 4, 30);
  DvbNumberEdit(p, edMaxFile, udMaxFileMS, 210, y, 0, 9000, 0);
  y += 28;
  cbH264Aspect = p.Create<vcl::TCheckBox>();
  cbH264Aspect->SetParent(&p);
  cbH264Aspect->Caption = "Keep Track of H.264 Aspect Ratio (increases CPU load)";
  cbH264Aspect->SetBounds(8, y, 330, 17);
  y += 20;
  cbInDepth = p.Create<vcl::TCheckBox>();
  cbInDepth->SetParent(&p);
  cbInDepth->Caption = "MPEG2 In-Depth Format Detection (increases CPU load)";
  cbInDepth->SetBounds(8, y, 330, 17);
  y += 26;
  GroupBox2 = p.Create<vcl::TGroupBox>();
  GroupBox2->SetParent(&p);
  GroupBox2->Caption = "TV/Radio";
  GroupBox2->SetBounds(8, y, 330, 66);
  cbCheckTimeStamps = GroupBox2->Create<vcl::TCheckBox>();
  cbCheckTimeStamps->SetParent(GroupBox2);
  cbCheckTimeStamps->Caption = "Check Timestamp Continuity";
  cbCheckTimeStamps->SetBounds(8, 18, 310, 17);
  cbCheckTimeStamps->SetChecked(true);
  cbUseDVBClock = GroupBox2->Create<vcl::TCheckBox>();
  cbUseDVBClock->SetParent(GroupBox2);
  cbUseDVBClock->Caption = "Use DVB Clock (takes effect after Rebuild Graph)";
  cbUseDVBClock->SetBounds(8, 38, 310, 17);

  Timer = p.Create<vcl::TTimer>();
  Timer->SetInterval(1000);
  Timer->OnTimer = [this] { TimerUpdate(); };

  // Has to run before the handlers are attached, so that the first fill isn't taken for input by
  // the user.
  ShowView();
  for (vcl::TCheckBox* cb : {cbH264Aspect, cbInDepth, cbCheckTimeStamps, cbUseDVBClock})
    cb->OnClick = [this] { ParamChanged(); };
  for (vcl::TEdit* ed : {edLatency, edMaxTVRadio, edMaxFile}) ed->OnChange = [this] { ParamChanged(); };
  // The radio buttons write GraphPTS directly into the model's view and don't go through
  // ParamChanged.
  rbGraphPTS->OnClick = rbOrigPTS->OnClick = [this] { model_->View().GraphPTS = rbGraphPTS->Checked; };
  Timer->SetEnabled(model_->TimerEnabled());
}

void TDVBSourcePage::Deactivate() {
  // Timer is null if the page was never activated.
  if (Timer) Timer->SetEnabled(false);
}

// Compares with S_OK because a clean page answers S_FALSE, which is also a success code and would
// pass a SUCCEEDED test.
bool TDVBSourcePage::IsPageDirty() const { return model_->IsPageDirty() == com::S_OK; }

bool TDVBSourcePage::Apply() {
  // Reads the controls once more so the model applies exactly what is on screen.
  TakeControls();
  return com::SUCCEEDED(model_->Apply());
}

void TDVBSourcePage::TimerUpdate() {
  model_->TimerUpdate();
  // Writes the number fields and check boxes again on every tick. Entries survive this because
  // ParamChanged has already copied them into the view.
  ShowView();
}

void TDVBSourcePage::ShowView() {
  const streamengine::TSourcePageView& v = model_->View();
  DvbSetLabel(lblNVideo, v.Video);
  DvbSetLabel(lblNAudio, v.Audio);
  DvbSetLabel(lblNVideoState, v.VideoState);
  DvbSetLabel(lblNAudioState, v.AudioState);
  DvbSetLabel(lblNState, v.State);
  DvbSetLabel(lblNError, v.Error);
  DvbSetLabel(lblNDiscontinuities, v.Discontinuities);
  DvbSetLabel(lblNUsedVBuffers, v.UsedVBuffers);
  DvbSetLabel(lblNUsedABuffers, v.UsedABuffers);
  DvbSetLabel(lblNAllocated, v.Allocated);
  DvbSetLabel(lblNPCR, v.PCR);
  DvbSetLabel(lblNClockDrift, v.ClockDrift);
  DvbSetLabel(lblNVideoPTS, v.VideoPTS);
  DvbSetLabel(lblNAudioPTS, v.AudioPTS);
  // The labels tolerate null, but the controls below don't. udLatency stands for all of them,
  // since Activate creates them together.
  if (!udLatency) return;
  // Keeps ParamChanged quiet while the setters run. v refers to the same view that TakeControls
  // writes, so a change event after the first setter would overwrite the remaining values with the
  // old contents of the other controls.
  filling_ = true;
  udLatency->SetPosition(v.Latency);
  udMaxTVRadioMS->SetPosition(v.MaxTVRadioMS);
  udMaxFileMS->SetPosition(v.MaxFileMS);
  cbCheckTimeStamps->SetChecked(v.CheckTimeStamps);
  cbUseDVBClock->SetChecked(v.UseDVBClock);
  cbH264Aspect->SetChecked(v.H264Aspect);
  cbInDepth->SetChecked(v.InDepth);
  filling_ = false;
}

void TDVBSourcePage::TakeControls() {
  if (!udLatency) return;
  streamengine::TSourcePageView& v = model_->View();
  // The current value serves as the fallback, so a field that is empty or half typed leaves the
  // setting as it was.
  v.Latency = DvbEditNumber(edLatency, v.Latency);
  v.MaxTVRadioMS = DvbEditNumber(edMaxTVRadio, v.MaxTVRadioMS);
  v.MaxFileMS = DvbEditNumber(edMaxFile, v.MaxFileMS);
  v.CheckTimeStamps = cbCheckTimeStamps->Checked;
  v.UseDVBClock = cbUseDVBClock->Checked;
  v.H264Aspect = cbH264Aspect->Checked;
  v.InDepth = cbInDepth->Checked;
  v.GraphPTS = rbGraphPTS->Checked;
}

void TDVBSourcePage::ParamChanged() {
  if (filling_) return;
  TakeControls();
  model_->OnParamChange();
}

com::HRESULT ShowDVBSourcePropertySheet(com::IUnknown* filter) {
  if (!filter) return com::E_POINTER;
  auto model = com::Make<streamengine::TfrmPropPage>();
  com::IUnknown* objects[] = {filter};
  // Has to precede the page, whose title is read from the model's view. On failure no sheet is
  // shown and the error is returned.
  const com::HRESULT hr = model->SetObjects(1, objects);
  if (com::FAILED(hr)) return hr;
  {
    // page is declared before sheet, so the sheet is destroyed first and never holds a dead page.
    // The block ends before the model is unbound, which means the page has removed its site by
    // then.
    TDVBSourcePage page(model);
    vcl::TPropertySheet sheet(nullptr, page.Title(), {&page});
    sheet.Execute();
  }
  // Passing zero objects unbinds the model from the filter. The result is S_OK however the sheet
  // was closed.
  model->SetObjects(0, nullptr);
  return com::S_OK;
}

}  // namespace playback::graph
