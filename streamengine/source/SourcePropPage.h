#pragma once
// TfrmPropPage: the "DVB Source" property page as a model: the values its
// form shows (live statistics, refreshed on each timer tick) and the seven
// settings it edits through IDVBSourceProperties. The form itself draws
// these fields.
#include <cstdint>
#include <string>

#include "platform/dshow/PropertyPage.h"
#include "streamengine/source/DVBSourceIntf.h"

namespace streamengine {

// What the form's controls hold; the defaults are the form's design values.
struct TSourcePageView {
  std::string Caption;
  std::string HelpFile;  // empty when the program folder has none
  std::string Video, Audio;  // lblNVideo, lblNAudio
  std::string VideoState, AudioState;
  std::string State = "Stopped";
  std::string Error = "None";
  std::string Discontinuities = "0", UsedVBuffers = "0", UsedABuffers = "0", Allocated = "0";
  std::string PCR = "0", ClockDrift = "0", VideoPTS = "0", AudioPTS = "0";
  bool GraphPTS = true;  // rbGraphPTS, else rbOrigPTS ("DVB")
  int16_t Latency = 350, MaxTVRadioMS = 500, MaxFileMS = 0;
  bool CheckTimeStamps = true, UseDVBClock = false, H264Aspect = false, InDepth = false;
};

class TfrmPropPage final : public dshow::TBCBasePropertyPage {
public:
  TfrmPropPage();
  ~TfrmPropPage() override { OnDisconnect(); }

  TSourcePageView& View() { return view_; }
  bool TimerEnabled() const { return timer_; }
  // One tick of the statistics timer.
  void TimerUpdate();
  // The picture: freezes or resumes the display.
  void ImageClick() { timer_ = !timer_; }
  // A check box or an edit changed.
  void OnParamChange();
  // Keys the number edits let through: control characters, '-' and digits.
  static bool NumKeyAllowed(char16_t key);

protected:
  HRESULT OnConnect(com::IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;

private:
  com::ComPtr<IDVBSourceProperties> props_;
  TSourcePageView view_;
  bool timer_ = false;
};

// "hh:mm:ss.mmm" of a time in units per millisecond; empty for kNoTime.
std::string SourceTimeText(int64_t value, int64_t unitsPerMs);

}  // namespace streamengine
