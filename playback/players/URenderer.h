#pragma once
// TRenderer: the abstract player. One filter graph with the interfaces every
// player needs, a three-valued play state and the operations through which
// the shell drives any player without knowing its kind. Subclass
// constructors build the graph, fill the interface fields and register the
// graph in the running object table. User-interface thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/win/Messages.h"
#include "streamengine/headers/MpgInfo.h"

namespace playback::players {

// Play states.
constexpr uint8_t kStateStopped = 0;
constexpr uint8_t kStatePaused = 1;
constexpr uint8_t kStateRunning = 2;

// Graph events reach the notify window as this message with this instance data.
constexpr int32_t WM_GRAPHNOTIFY = 1801;
constexpr intptr_t kGraphNotifyInstance = 777;

// Aspect codes of a picture.
constexpr uint8_t kAspectNone = 0;
constexpr uint8_t kAspect100 = 1;
constexpr uint8_t kAspect133 = 2;
constexpr uint8_t kAspect155 = 3;
constexpr uint8_t kAspect177 = 4;
constexpr uint8_t kAspect221 = 5;
constexpr uint8_t kAspect235 = 6;

// The last level given to SetVolume; the shell applies it to every new player.
extern double LastVolume;

// Level 0..1 to the graph's hundredths of a decibel, and back.
int32_t VolumeToGraph(double level);
double VolumeFromGraph(int32_t volume);

class TRenderer {
public:
  using TStateChangeEvent = std::function<void(TRenderer* sender)>;

  TRenderer();
  virtual ~TRenderer();
  TRenderer(const TRenderer&) = delete;
  TRenderer& operator=(const TRenderer&) = delete;

  void SetState(uint8_t state, bool apply);
  virtual double GetPosition();
  virtual void SetPosition(double seconds);
  virtual double GetDuration();
  void SetVolume(double level);
  double GetVolume();
  virtual void GetMpgInfo(streamengine::TMpgInfo& info);
  virtual int32_t SubtitleCount();
  virtual std::string GetSubtitleName(int32_t index);
  virtual int32_t GetSubtitleIndex();
  virtual void SelectSubtitle(int32_t index);
  virtual void SelectAudio(int32_t index);
  virtual int32_t AudioCount();
  virtual std::string GetAudioName(int32_t index);
  virtual void Play();
  virtual void Pause();
  virtual void Stop();

  void RegisterToROT();
  void UnregisterFromROT();
  // The log callback handed to the graph builder.
  void Log(const std::string& text);
  void SetNotifyWindow(win::HWND window);
  void Restart();
  int32_t GetAudioChannel();
  void SetAudioChannel(int32_t mode);
  uint8_t AspectClass(int32_t aspectX, int32_t aspectY, int32_t height, int32_t width);

  com::ComPtr<dshow::IGraphBuilder> Graph;
  uint8_t State = kStateStopped;
  TStateChangeEvent OnStateChange;
  win::HWND NotifyWindow;

  uint32_t RotCookie() const { return rotCookie_; }
  double AspectRatio() const { return aspectRatio_; }
  virtual int32_t AudioIndex() const { return audioIndex_; }

protected:
  com::ComPtr<dshow::IMediaControl> mediaControl_;
  uint32_t rotCookie_ = 0;
  int32_t subtitleIndex_ = -1;
  int32_t audioCount_ = 0;
  com::ComPtr<dshow::IBaseFilter> clockFilter_;
  int32_t audioIndex_ = 0;
  double aspectRatio_ = 0;
  com::ComPtr<dshow::IMediaEventEx> mediaEvent_;
};

}  // namespace playback::players
