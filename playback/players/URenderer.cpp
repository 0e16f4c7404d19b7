/*
 * Supplies what all players share: play state, position, volume, audio channel and the teardown of
 * the filter graph. Subclasses fill Graph and the interface fields; until then the methods here do
 * nothing or return neutral values. Play, Pause and Stop all pass through SetState, which drives
 * the graph and then informs the window and the callback. Most other interfaces are queried from
 * the graph on each call and not kept.
 */
#include "playback/players/URenderer.h"

#include <algorithm>
#include <cmath>

#include "core/UDvbMessages.h"
#include "core/ULog.h"
#include "hardware/bda/UGraphROT.h"
#include "platform/dshow/SeekingInterfaces.h"
#include "playback/audio/IAudioFilter.h"
#include "playback/graph/UVxGraphBuilder.h"

namespace playback::players {

double LastVolume = 1.0;

// The level becomes a whole percentage from 1 to 100, and the lower limit keeps log10 away from
// zero. Level 1 gives 0, 0.5 gives (1.69897 - 2) * 5000 = -1505, and 0 gives -10000, the lowest
// DirectShow volume.
int32_t VolumeToGraph(double level) {
  // Round half to even, as the settings were always rounded.
  const double scaled = std::nearbyint(level * 100.0);
  const int32_t n = int32_t(std::clamp(scaled, 1.0, 100.0));
  return int32_t(std::nearbyint((std::log10(double(n)) - 2.0) * 5000.0));
}

// Inverts VolumeToGraph to whole percentages: -1505 comes back as 0.5. Level 0 does not survive
// the round trip, since -10000 comes back as 0.01.
double VolumeFromGraph(int32_t volume) {
  if (volume > 0) volume = 0;
  return std::nearbyint(std::pow(10.0, double(volume) / 5000.0 + 2.0)) / 100.0;
}

TRenderer::TRenderer() = default;

TRenderer::~TRenderer() {
  // Event notices are switched off first, so the teardown sends none to a window that may be
  // closing too.
  if (mediaEvent_) mediaEvent_->SetNotifyWindow(0, 0, 0);
  // Virtual calls in a destructor stay in this class, so a subclass override of Stop is not
  // reached here.
  if (mediaControl_) Stop();
  UnregisterFromROT();
  mediaControl_.Reset();
  mediaEvent_.Reset();
  clockFilter_.Reset();
  Graph.Reset();
}

// Repeating the current state does nothing. With apply false the graph is left alone, but the new
// state is still recorded and announced, which suits a change that has already happened elsewhere.
void TRenderer::SetState(uint8_t state, bool apply) {
  if (state == State || !Graph) return;
  State = state;
  if (apply && mediaControl_) {
    switch (state) {
      case kStateStopped: mediaControl_->Stop(); break;
      case kStatePaused: mediaControl_->Pause(); break;
      case kStateRunning: mediaControl_->Run(); break;
      default: break;
    }
  }
  win::PostMessage(NotifyWindow, core::WM_DVBNOTIFY, core::DVBN_RENDER_STATE, win::LPARAM(state));
  if (OnStateChange) OnStateChange(this);
}

// Zero stands both for the start and for a position that cannot be read.
double TRenderer::GetPosition() {
  if (!Graph) return 0;
  auto position = com::QueryAs<dshow::IMediaPosition>(Graph.Get(), dshow::IID_IMediaPosition);
  dshow::REFTIME t = 0;
  if (!position || com::FAILED(position->get_CurrentPosition(&t))) return 0;
  return t;
}

void TRenderer::SetPosition(double seconds) {
  if (!Graph) return;
  if (auto position = com::QueryAs<dshow::IMediaPosition>(Graph.Get(), dshow::IID_IMediaPosition))
    position->put_CurrentPosition(seconds);
}

double TRenderer::GetDuration() {
  if (!Graph) return 0;
  auto position = com::QueryAs<dshow::IMediaPosition>(Graph.Get(), dshow::IID_IMediaPosition);
  dshow::REFTIME t = 0;
  if (!position || com::FAILED(position->get_Duration(&t))) return 0;
  return t;
}

void TRenderer::SetVolume(double level) {
  // The level is remembered even without a graph, so it can still be applied to a later player.
  LastVolume = level;
  if (!Graph) return;
  if (auto audio = com::QueryAs<dshow::IBasicAudio>(Graph.Get(), dshow::IID_IBasicAudio))
    audio->put_Volume(VolumeToGraph(level));
}

// A result of 0 means that the volume could not be read, as the lowest readable level is 0.01.
double TRenderer::GetVolume() {
  if (!Graph) return 0;
  auto audio = com::QueryAs<dshow::IBasicAudio>(Graph.Get(), dshow::IID_IBasicAudio);
  int32_t v = 0;
  if (!audio || com::FAILED(audio->get_Volume(&v))) return 0;
  return VolumeFromGraph(v);
}

void TRenderer::GetMpgInfo(streamengine::TMpgInfo& info) { info = {}; }
// The base class reports -1 and not 0, so the result must not be used as a list size unchecked.
int32_t TRenderer::SubtitleCount() { return -1; }
std::string TRenderer::GetSubtitleName(int32_t) { return {}; }
int32_t TRenderer::GetSubtitleIndex() { return subtitleIndex_; }
void TRenderer::SelectSubtitle(int32_t index) { subtitleIndex_ = index; }
// Only notes the choice. A player with real tracks overrides this to switch them, as TFileRenderer
// does.
void TRenderer::SelectAudio(int32_t index) { audioIndex_ = index; }
int32_t TRenderer::AudioCount() { return audioCount_; }
std::string TRenderer::GetAudioName(int32_t) { return {}; }
void TRenderer::Play() { SetState(kStateRunning, true); }
void TRenderer::Pause() { SetState(kStatePaused, true); }
void TRenderer::Stop() { SetState(kStateStopped, true); }

void TRenderer::RegisterToROT() {
  // A nonzero cookie means the graph is already registered; a second entry would overwrite the
  // cookie needed to revoke the first.
  if (!Graph || rotCookie_ != 0) return;
  Log(" % TVxGBPlayback.RegisterToROT");
  rotCookie_ = hardware::RegisterGraphInROT(Graph.Get());
}

void TRenderer::UnregisterFromROT() {
  Log(" % TVxGBPlayback.UnregisterFromROT");
  if (rotCookie_ == 0) return;
  hardware::RevokeGraphFromROT(rotCookie_);
  rotCookie_ = 0;
}

void TRenderer::Log(const std::string& text) { core::GetLog().LogText(-1, "Renderer", text); }

void TRenderer::SetNotifyWindow(win::HWND window) {
  if (mediaEvent_) mediaEvent_->SetNotifyWindow(window.value, WM_GRAPHNOTIFY, kGraphNotifyInstance);
}

// Works on the graph directly, so State stays as it was and no notice goes out.
void TRenderer::Restart() {
  if (!mediaControl_) return;
  mediaControl_->Stop();
  mediaControl_->Run();
}

namespace {

// Gives an empty pointer when there is no graph or no such filter in it; both callers below accept
// that.
com::ComPtr<audio::IAudioFilter> FindAudioFilterOf(dshow::IGraphBuilder* graph) {
  if (!graph) return {};
  com::ComPtr<dshow::IBaseFilter> filter;
  if (com::FAILED(graph::FindFilterByCLSID(graph, graph::CLSID_VxAudioFilter, filter)) || !filter) return {};
  return com::QueryAs<audio::IAudioFilter>(filter.Get(), audio::IID_IAudioFilter);
}

}  // namespace

int32_t TRenderer::GetAudioChannel() {
  auto filter = FindAudioFilterOf(Graph.Get());
  return filter ? int32_t(filter->GetChannel()) : 0;
}

void TRenderer::SetAudioChannel(int32_t mode) {
  if (auto filter = FindAudioFilterOf(Graph.Get())) filter->SetChannel(uint8_t(mode));
}

// An aspect of exactly 1, or one with a zero part, counts as unknown, and the picture size decides
// instead. The 64-bit product tests both parts at once without overflow. Unlike RangeAspect this
// matches exact hundredths: 16 by 9 gives 177 and kAspect177, but 1.25 from 720 by 576 gives
// kAspectNone.
uint8_t TRenderer::AspectClass(int32_t aspectX, int32_t aspectY, int32_t height, int32_t width) {
  double ratio = (int64_t(aspectX) * aspectY != 0) ? double(aspectX) / double(aspectY) : 1.0;
  if (ratio == 1.0 && height > 0) ratio = double(width) / double(height);
  aspectRatio_ = ratio;
  switch (int64_t(ratio * 100.0)) {
    case 133: return kAspect133;
    case 155: return kAspect155;
    case 177: return kAspect177;
    case 221: return kAspect221;
    case 235: return kAspect235;
    default: return kAspectNone;
  }
}

}  // namespace playback::players
