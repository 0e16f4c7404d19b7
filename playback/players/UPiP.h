#pragma once
// TPiP: a second channel as a small picture in the upper left corner of the
// main one. It takes a tuner of its own, feeds that tuner's packets into a
// private graph around a new DVB Source filter (video only) and points the
// program's own video renderer of that graph at this texture.
//
// Threads: PushPacket runs on the PiP tuner's capture thread; everything else
// on the user-interface thread. The source set the capture thread feeds is
// published once the filter has its PIDs, and released only after the
// callbacks are gone (the tuner removes them under its dispatch lock, so a
// running one has finished).
#include <atomic>
#include <cstdint>

#include "core/uChannelDef.h"
#include "hardware/tuner/UHardware.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/win/Messages.h"
#include "playback/scene/USceneRender.h"
#include "playback/scene/UTextureClass.h"
#include "streamengine/source/DVBSourceIntf.h"

namespace playback::players {

constexpr float kPiPTransitionStep = 0.05f;
constexpr uint8_t kPiPAlpha = 240;
constexpr int32_t kPiPCornerTransition = 6;

class TPiP : public TTexture {
public:
  TPiP();
  ~TPiP() override;

  // mainChannel: the channel the main window plays, nullptr for none. A main
  // channel without video has no presenter redrawing the scene, so the PiP
  // renderer then renders it after each frame.
  void Start(const core::TBaseChannel& channel, const core::TBaseChannel* mainChannel = nullptr);
  void Stop();
  virtual void SetVisible(bool on);
  // Capture thread of the PiP tuner.
  bool PushPacket(const uint8_t* packet);
  void UpdateAspect();
  // Lists it in the scene, which then owns it (drawn above the main picture).
  bool AddToScene(TD3DScene& scene);

  bool Visible() const { return visible_; }
  uint32_t ChannelIdNumber() const { return channelIdNumber_; }
  hardware::TDVBHardware* Tuner() const { return tuner_; }
  dshow::IGraphBuilder* Graph() const { return graph_.Get(); }
  bool RenderAfterFrame() const { return renderAfterFrame_; }
  bool H264() const { return h264_; }
  win::HWND MessageWindow() const { return window_; }
  const core::TTuningRec& Tuning() const { return tuning_; }
  hardware::TPidCallback PacketCallback() { return hardware::PidMethod<&TPiP::PushPacket>(this); }

private:
  friend void FreePiP();
  void BuildGraph();
  void Log(const std::string& text);

  com::ComPtr<dshow::IGraphBuilder> graph_;
  win::HWND window_;
  com::ComPtr<streamengine::IDVBSourceSet> sourceSet_;
  // What the capture thread feeds; set only while sourceSet_ holds it.
  std::atomic<streamengine::IDVBSourceSet*> feed_{nullptr};
  com::ComPtr<dshow::IBaseFilter> sourceFilter_;
  bool visible_ = false;
  com::ComPtr<dshow::IMediaControl> mediaControl_;
  com::ComPtr<dshow::IPin> videoPin_;
  bool h264_ = false;
  hardware::TDVBHardware* tuner_ = nullptr;
  core::TTuningRec tuning_;
  uint32_t channelIdNumber_ = 0;
  bool renderAfterFrame_ = false;
  bool timerOn_ = false;
  bool ownedByScene_ = false;
};

// The one instance, made on first call.
TPiP& GetPiP();
// The instance when one was made, else nullptr (makes none).
TPiP* FindPiP();
// Program end and tests: stops it, and frees it unless the scene owns it.
void FreePiP();

}  // namespace playback::players
