/*
 * Connects the page's view fields to a filter through IDVBSourceProperties. OnConnect registers
 * the page with the filter and copies the current settings into the view, OnApplyChanges writes
 * them back, and OnDisconnect undoes the registration. In between, each TimerUpdate fetches one
 * statistics record and rewrites the display texts from it. Without a connected object the timer
 * and the change handler do nothing and applying fails.
 */
#include "streamengine/source/SourcePropPage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/UConfigDir.h"
#include "streamengine/headers/FormatText.h"
#include "streamengine/demux/TimeStamps.h"

namespace streamengine {
namespace {

const char* const kStates[] = {"Stopped", "Paused", "Running"};

// "No data" / "Enabled" / "Disabled", then the connection.
std::string StreamState(uint32_t flags, uint32_t payload, uint32_t delivered, uint32_t reconnected,
                        uint32_t connected) {
  // Payload is tested first, so a stream without it reads "No data" even when its delivered flag
  // is set. Reconnected likewise wins over connected.
  std::string s = !(flags & payload) ? "No data" : (flags & delivered) ? "Enabled" : "Disabled";
  if (flags & reconnected) return s + " / Reconnected";
  return s + ((flags & connected) ? " / Connected" : " / Unconnected");
}

}  // namespace

// Rounds to whole milliseconds before splitting into fields. A 90 kHz value of 329535000 with 90
// units per ms gives 3661500 ms and prints as 01:01:01.500.
std::string SourceTimeText(int64_t value, int64_t unitsPerMs) {
  if (value == kNoTime || unitsPerMs <= 0) return {};
  const int64_t ms = std::llround(double(value) / double(unitsPerMs));
  const int64_t a = std::llabs(ms);
  char text[48];
  std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(a % 3600000 / 60000), static_cast<long long>(a % 60000 / 1000),
                static_cast<long long>(a % 1000));
  return text;
}

TfrmPropPage::TfrmPropPage() : TBCBasePropertyPage("DVB Source property page", u"DVB Source", 346, 470) {
  // No version resource here: the page names the filter's own version.
  view_.Caption = "DVB Source 3.5";
  // The error_code overload reports a failed lookup as "not there" instead of throwing out of the
  // constructor.
  std::error_code ec;
  const std::string help = core::GetProgramFolder() + "DVBSource.chm";
  if (std::filesystem::exists(help, ec)) view_.HelpFile = help;
}

HRESULT TfrmPropPage::OnConnect(com::IUnknown* object) {
  if (!object) return com::E_POINTER;
  com::ComPtr<IDVBSourceProperties> props;
  HRESULT hr = object->QueryInterface(IID_IDVBSourceProperties, reinterpret_cast<void**>(props.Put()));
  if (com::FAILED(hr)) return hr;
  // props_ is stored only after the filter accepts the page. If it refuses, props_ stays empty and
  // OnDisconnect has nothing to detach.
  hr = props->SetPropertyPage(static_cast<dshow::IPropertyPage*>(this));
  if (com::FAILED(hr)) return hr;
  props_ = props;
  timer_ = true;
  int32_t a = 0, b = 0;
  // A getter that does not return S_OK leaves the view's design value in place; connecting still
  // succeeds.
  if (props_->GetMaxBufferMS(&a, &b) == com::S_OK) {
    view_.MaxTVRadioMS = int16_t(a);
    view_.MaxFileMS = int16_t(b);
  }
  if (props_->GetLatency(&a) == com::S_OK) view_.Latency = int16_t(a);
  // Pairs each getter with the check box it fills, so the four flags share one loop and one rule:
  // any non-zero value is checked.
  const struct {
    HRESULT (IDVBSourceProperties::*get)(int32_t*);
    bool& box;
  } boxes[] = {{&IDVBSourceProperties::GetCheckTimeStamps, view_.CheckTimeStamps},
               {&IDVBSourceProperties::GetUseDVBClock, view_.UseDVBClock},
               {&IDVBSourceProperties::GetH264Aspect, view_.H264Aspect},
               {&IDVBSourceProperties::GetMPEG2InDepth, view_.InDepth}};
  for (const auto& b2 : boxes)
    if ((props_.Get()->*b2.get)(&a) == com::S_OK) b2.box = a != 0;
  return hr;
}

// May run twice, since the destructor calls it as well; the second call finds props_ empty. The
// filter must drop its page pointer before props_ is released, because it holds no reference to
// the page.
HRESULT TfrmPropPage::OnDisconnect() {
  timer_ = false;
  if (props_) {
    props_->SetPropertyPage(nullptr);
    props_.Reset();
  }
  return com::S_OK;
}

HRESULT TfrmPropPage::OnApplyChanges() {
  if (!props_) return com::E_FAIL;
  // True is passed as -1, the same value the settings getters report for a set flag.
  const auto flag = [](bool on) { return on ? -1 : 0; };
  HRESULT hr = props_->SetMaxBufferMS(view_.MaxTVRadioMS, view_.MaxFileMS);
  // The first failure ends the chain and is returned; settings written before it stay written.
  if (com::SUCCEEDED(hr)) hr = props_->SetLatency(view_.Latency);
  if (com::SUCCEEDED(hr)) hr = props_->SetCheckTimeStamps(flag(view_.CheckTimeStamps));
  if (com::SUCCEEDED(hr)) hr = props_->SetUseDVBClock(flag(view_.UseDVBClock));
  if (com::SUCCEEDED(hr)) hr = props_->SetH264Aspect(flag(view_.H264Aspect));
  if (com::SUCCEEDED(hr)) hr = props_->SetMPEG2InDepth(flag(view_.InDepth));
  return hr;
}

void TfrmPropPage::OnParamChange() {
  if (site_ && props_) SetDirty();
}

bool TfrmPropPage::NumKeyAllowed(char16_t key) {
  // The control range lets Backspace (8) through, so a number can still be corrected.
  return (key >= 1 && key <= 31) || key == u'-' || (key >= u'0' && key <= u'9');
}

void TfrmPropPage::TimerUpdate() {
  if (!timer_ || !props_) return;
  TSourceStats s{};
  // Preset so that a time the call leaves untouched shows as empty text rather than as zero.
  s.VideoPTS = s.AudioPTS = s.PCR = kNoTime;
  if (com::FAILED(props_->GetStatistics(&s))) return;
  // The state indexes kStates, so a value above 2 keeps the previous text instead of reading past
  // the array.
  if (s.State <= 2) view_.State = kStates[s.State];
  if (s.LastEvent <= kLastSourceEvent) {
    view_.Error = std::string(SourceEventText(s.LastEvent));
    if (s.LastEvent != seNone) view_.Error += " (" + std::to_string(s.LastEventCount) + ")";
  }
  view_.Discontinuities = std::to_string(s.Discontinuities);
  view_.UsedVBuffers = std::to_string(s.VideoQueued);
  view_.UsedABuffers = std::to_string(s.AudioQueued);
  view_.Allocated = std::to_string(s.Allocated);
  // Sample times count 100 ns units, 10000 per ms. The stream's own time stamps run at 90 kHz, 90
  // per ms, and the PCR below at 27 MHz, 27000 per ms.
  if (view_.GraphPTS) {
    view_.VideoPTS = SourceTimeText(s.VideoSampleTime, 10000);
    view_.AudioPTS = SourceTimeText(s.AudioSampleTime, 10000);
  } else {
    view_.VideoPTS = SourceTimeText(s.VideoPTS, 90);
    view_.AudioPTS = SourceTimeText(s.AudioPTS, 90);
  }
  view_.PCR = SourceTimeText(s.PCR, 27000);
  view_.ClockDrift = s.ClockCorrection == kNoClockCorrection ? "" : std::to_string(s.ClockCorrection) + " ms";
  view_.Video.clear();
  if (s.Flags & ssVideoStarted) {
    char rate[32];
    // The rate is in bytes per second: 125000 bytes are one million bits, so 500000 prints as 4.0
    // MBit/s.
    std::snprintf(rate, sizeof rate, "%.1f MBit/s", double(s.VideoRate) / 125000.0);
    // A started stream whose format is not yet detected still shows its rate, behind a
    // placeholder.
    view_.Video = ((s.Flags & ssVideoDetected) ? VideoFormatText(s.VideoFormat) : "Video  ???") + "   " + rate;
  }
  view_.VideoState = StreamState(s.Flags, ssVideoPayload, ssVideoDelivered, ssVideoReconnected, ssVideoConnected);
  view_.Audio.clear();
  if (s.Flags & ssAudioStarted)
    view_.Audio = (s.Flags & ssAudioDetected) ? AudioFormatText(s.AudioFormat) : "Audio  ???";
  view_.AudioState = StreamState(s.Flags, ssAudioPayload, ssAudioDelivered, ssAudioReconnected, ssAudioConnected);
}

}  // namespace streamengine
