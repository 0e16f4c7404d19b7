/*
 * Plays a second channel into a scene texture through a tuner and graph of its own. Start tears
 * down the previous channel, takes a tuner, registers the PIDs and builds the graph; from then on
 * the capture thread hands packets to the source through feed_, while the renderer draws into this
 * texture. A timer keeps the aspect ratio current. Stop undoes all this in a fixed order and copes
 * with a half-built state. One instance is kept in a static pointer, and either the scene or
 * FreePiP deletes it.
 */
#include "playback/players/UPiP.h"

#include <stdexcept>

#include "core/ULog.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/PinUtil.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Timers.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/scene/UVideoFilter.h"
#include "streamengine/source/PushSource.h"

namespace playback::players {

namespace {

constexpr win::UINT_PTR kPiPAspectTimer = 1;

com::ComPtr<dshow::IPin> PiPOutputPin(dshow::IBaseFilter* filter, const std::u16string& wanted) {
  for (auto& pin : dshow::PinsOf(filter, dshow::PINDIR_OUTPUT))
    if (dshow::PinName(pin.Get()) == wanted) return pin;
  return {};
}

// Returns a reference to the pointer itself, so GetPiP can fill it and the destructor can clear
// it.
TPiP*& PiPInstance() {
  static TPiP* instance = nullptr;
  return instance;
}

}  // namespace

// The hidden window exists only to receive the aspect timer's messages.
TPiP::TPiP() {
  Alpha = kPiPAlpha;
  window_ = win::AllocateHWnd([this](win::TMessage& m) {
    if (m.Msg == win::WM_TIMER && m.WParam == kPiPAspectTimer) UpdateAspect();
  });
}

TPiP::~TPiP() {
  // Stop comes first because it kills the timer that is set on this window.
  Stop();
  win::DeallocateHWnd(window_);
  if (PiPInstance() == this) PiPInstance() = nullptr;
}

bool TPiP::AddToScene(TD3DScene& scene) {
  // A second call returns false without listing the texture twice; it does not mean that the scene
  // lacks it.
  if (ownedByScene_) return false;
  ownedByScene_ = scene.AddTexture(this);
  return ownedByScene_;
}

void TPiP::Log(const std::string& text) { core::GetLog().LogText(-1, "PiP", text); }

bool TPiP::PushPacket(const uint8_t* packet) {
  // The pointer is loaded once, so the test and the call see the same value. Packets that arrive
  // before BuildGraph publishes the source are dropped. 188 bytes is one transport stream packet.
  if (streamengine::IDVBSourceSet* set = feed_.load(std::memory_order_acquire)) set->AddData(packet, 188);
  return true;
}

void TPiP::Start(const core::TBaseChannel& channel, const core::TBaseChannel* mainChannel) {
  Stop();
  tuning_ = channel.Tuning;
  if (!core::IsValidPid(tuning_.VPID)) return;
  channelIdNumber_ = core::ChannelIdNumber(channel);
  tuner_ = hardware::DVBDevices().GetHardware(tuning_, hardware::huView);
  if (!tuner_) return;
  // The upper four bits of the AC3 field hold the video kind: 0x10 gives 1, which selects H.264.
  h264_ = (tuning_.AC3 >> 4 & 0x0F) == 1;
  // PID 0 carries the PAT. The begin and end calls bracket the additions so that they form one
  // update.
  tuner_->BeginPidUpdate();
  for (uint16_t pid : {uint16_t(0), tuning_.PMTPID, tuning_.VPID, tuning_.APID, tuning_.PCRPID})
    tuner_->AddPid(pid, 0, PacketCallback());
  tuner_->EndPidUpdate();
  renderAfterFrame_ = mainChannel && !(mainChannel->Tuning.Encrypted & core::EncHasVideo);
  // An exception ends here as a log line. The tuner and whatever was built stay until the next
  // Stop, which the next Start calls first.
  try {
    BuildGraph();
  } catch (const std::exception& e) {
    Log(std::string("Start: ") + e.what());
  } catch (...) {
    Log("Start: the graph could not be built");
  }
}

void TPiP::BuildGraph() {
  if (com::FAILED(graph::CreateFilterGraph(graph_)) || !graph_) throw std::runtime_error("no filter graph");
  auto source = streamengine::TBCPushSource::Create();
  if (!source) throw std::runtime_error("no DVB Source");
  sourceFilter_ = com::ComPtr<dshow::IBaseFilter>(static_cast<dshow::IBaseFilter*>(source.Get()));
  if (com::FAILED(graph_->AddFilter(sourceFilter_.Get(), u"DVB Source"))) throw std::runtime_error("DVB Source refused");
  sourceSet_ = com::QueryAs<streamengine::IDVBSourceSet>(sourceFilter_.Get(), streamengine::IID_IDVBSourceSet);
  if (!sourceSet_) throw std::runtime_error("no IDVBSourceSet");
  streamengine::TSourcePids pids;
  pids.VideoPid = uint16_t(tuning_.VPID | (h264_ ? streamengine::kVideoKindH264 : 0));
  pids.PcrPid = tuning_.PCRPID;
  if (com::FAILED(sourceSet_->SetPids(&pids))) throw std::runtime_error("SetPids failed");
  // From here on the capture thread's packets reach the filter.
  feed_.store(sourceSet_.Get(), std::memory_order_release);
  uint32_t flags = streamengine::wfVideo;
  // The wait follows the publication of the source because packets must be able to arrive
  // meanwhile. Its result is not checked; a missing pin is caught below.
  sourceSet_->WaitForFormats(&flags, 2000);

  // An H.264 channel falls back to the pin named "Video" when it has no "H.264" pin.
  if (h264_) videoPin_ = PiPOutputPin(sourceFilter_.Get(), u"H.264");
  if (!videoPin_) videoPin_ = PiPOutputPin(sourceFilter_.Get(), u"Video");
  if (!videoPin_) throw std::runtime_error("no video pin");

  // The own renderer draws into this texture; whatever the user chose is put back.
  const graph::TFilterItem previous = graph::PreferredVideoRenderer;
  graph::PreferredVideoRenderer.CLSID = CLSID_TrulmVideoRenderer;
  com::HRESULT hr = com::E_FAIL;
  // The preferred renderer is a global, so it is put back on the exception path as well; otherwise
  // later graphs would inherit this choice.
  try {
    hr = graph::RenderStream(graph_.Get(), videoPin_.Get(), [](const std::string&) {});
  } catch (...) {
    graph::PreferredVideoRenderer = previous;
    throw;
  }
  graph::PreferredVideoRenderer = previous;
  if (com::FAILED(hr)) throw std::runtime_error("the video pin could not be rendered");

  com::ComPtr<dshow::IBaseFilter> renderer;
  // The own renderer answers with the VMR's class id.
  if (com::FAILED(graph::FindFilterByCLSID(graph_.Get(), CLSID_TrulmVideoRenderer, renderer)))
    graph::FindFilterByCLSID(graph_.Get(), CLSID_VideoMixingRenderer, renderer);
  // The class id alone proves nothing, as a real VMR has the same one. Only a renderer offering
  // ITextureTarget can draw into this texture.
  auto target = renderer ? com::QueryAs<ITextureTarget>(renderer.Get(), IID_ITextureTarget) : com::ComPtr<ITextureTarget>();
  if (!target) throw std::runtime_error("the own renderer is not in the graph");
  // The target is set before the graph runs, so the first frames already have a place to go.
  target->SetTarget(this, renderAfterFrame_);

  UpdateAspect();
  mediaControl_ = com::QueryAs<dshow::IMediaControl>(graph_.Get(), dshow::IID_IMediaControl);
  if (mediaControl_) mediaControl_->Run();
  SetVisible(true);
  timerOn_ = win::SetTimer(window_, kPiPAspectTimer, 1000) != 0;
}

// Runs once while building and then every second, so a change of format during a broadcast is
// picked up. A missing header or a zero Y value keeps the previous aspect.
void TPiP::UpdateAspect() {
  if (!sourceSet_) return;
  dshow::MediaType mt;
  if (sourceSet_->GetMediaType(&mt, h264_ ? 4 : 0) != com::S_OK) return;
  const auto v2 = dshow::ReadVideoInfoHeader2(mt.Format());
  if (v2 && v2->PictAspectRatioY != 0) SetAspect(float(v2->PictAspectRatioX) / float(v2->PictAspectRatioY));
}

void TPiP::SetVisible(bool on) {
  // Repeated calls neither restart the transition nor release the texture twice.
  if (on == visible_) return;
  visible_ = on;
  if (on)
    StartTransition(kPiPCornerTransition, kPiPTransitionStep);
  else
    ReleaseTexture();
}

// Every step tolerates an absent object, so this may be called repeatedly or after a failed Start.
void TPiP::Stop() {
  if (timerOn_) win::KillTimer(window_, kPiPAspectTimer);
  timerOn_ = false;
  if (tuner_) {
    // Returns once no callback of this instance runs or will run.
    tuner_->RemovePidCallback(8191, PacketCallback());
    tuner_->RemoveCIChannel(tuning_);
    hardware::DVBDevices().ReleaseHardware(tuner_, hardware::huView);
    tuner_ = nullptr;
  }
  // Cleared only after the callbacks are gone: a running PushPacket may already have loaded the
  // pointer, and the source must outlive that call.
  feed_.store(nullptr, std::memory_order_release);
  if (mediaControl_) mediaControl_->Stop();
  videoPin_.Reset();
  mediaControl_.Reset();
  sourceSet_.Reset();
  sourceFilter_.Reset();
  graph_.Reset();
  // The texture is released after the graph that draws into it has been stopped and let go.
  SetVisible(false);
  channelIdNumber_ = 0;
}

TPiP& GetPiP() {
  TPiP*& instance = PiPInstance();
  if (!instance) instance = new TPiP();
  return *instance;
}

TPiP* FindPiP() { return PiPInstance(); }

void FreePiP() {
  TPiP* instance = PiPInstance();
  if (!instance) return;
  instance->Stop();
  // A texture owned by the scene is only stopped and stays registered until the scene deletes it,
  // when the destructor clears the pointer.
  if (!instance->ownedByScene_) delete instance;
}

}  // namespace playback::players
