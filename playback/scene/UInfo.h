#pragma once
// Text and picture overlays of the scene, each drawing into its own bitmap and
// uploading it as a texture: the info band at the top (hidden again by its own
// timer), the caption band at the bottom, the radio picture, the loading
// animation, and the DVB subtitle overlay.
//
// Threads: everything runs on the user-interface thread except
// TDVBSubtitle::ProcessPacket and its PageReady, which run on the feeder
// thread. Lock order there: the decoder's lock, then the scene lock; nothing
// calls into the decoder while holding the scene lock.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "dvbdata/subtitles/DVBSubDecoder.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Canvas.h"
#include "platform/win/Messages.h"
#include "playback/scene/UTextureClass.h"

namespace playback {

class TD3DScene;

// The font colours of the codes 1 to 8 inside overlay text.
gdi::TColor OverlayCodeColor(uint8_t code);

// Draws text cut into lines at each "|", each line centred in the canvas
// width; bytes 1 to 8 switch the font colour from then on.
void DrawColouredLines(gdi::TCanvas& canvas, int left, int top, const std::string& text);

class TInfoDisplay : public TTexture {
public:
  static constexpr uint32_t DefaultDuration = 7000;

  // scene: where to upload (nullptr: the process-wide scene); fontName for
  // tests that draw in the fixed test font.
  explicit TInfoDisplay(TD3DScene* scene = nullptr, std::string fontName = "Arial");
  ~TInfoDisplay() override;

  virtual void SetVisible(bool on);
  void ShowText(const std::string& text);
  void SetDuration(uint32_t ms);

  bool Visible() const { return visible_; }
  uint32_t Duration() const { return duration_; }
  const gdi::Bitmap& Picture() const { return bitmap_; }
  win::HWND Window() const { return window_; }

  void UpdateQuad() override {}
  void Animate() override;
  void DeviceReset() override;

protected:
  TInfoDisplay(TD3DScene* scene, std::string fontName, int fontSize, const TFloatRect& quad);
  void Upload();
  TD3DScene& Scene();

  gdi::Bitmap bitmap_;
  std::atomic<bool> visible_{false};
  uint32_t duration_ = DefaultDuration;
  win::HWND window_{};
  std::string fontName_;
  int fontSize_;

private:
  void WndProc(win::TMessage& message);

  TD3DScene* scene_;
};

// The same band at the bottom, for teletext subtitles and captions.
class TTxTSubtitle : public TInfoDisplay {
public:
  explicit TTxTSubtitle(TD3DScene* scene = nullptr, std::string fontName = "Arial");
};

// A full-screen picture, shown and hidden without transition.
class TInfoPicture : public TInfoDisplay {
public:
  explicit TInfoPicture(TD3DScene* scene = nullptr);

  virtual void LoadFromFile(const std::string& fileName);
  // The program resource named as the file name without its extension.
  virtual void LoadFromResource(const std::string& name);
  void SetVisible(bool on) override;

  void ReleaseTexture() override;
  void DeviceLost() override { TTexture::DeviceLost(); }

  bool NotShowable() const { return notShowable_; }
  const std::string& LoadedName() const { return loadedName_; }
  // Pictures actually read (tests).
  int Loads() const { return loads_; }

protected:
  bool notShowable_ = true;
  std::string loadedName_;
  int loads_ = 0;
};

// A full-screen frame animation from a strip of frames side by side.
class TAnimationPicture : public TInfoPicture {
public:
  static constexpr uint32_t FrameInterval = 150;
  static constexpr int FrameWidth = 720, FrameHeight = 576;

  explicit TAnimationPicture(TD3DScene* scene = nullptr);
  ~TAnimationPicture() override;

  void LoadAnimation(const std::string& name, int frames);
  void SetVisible(bool on) override;
  void NextFrame();

  int FrameCount() const { return frameCount_; }
  // The frame the next NextFrame draws.
  int FrameIndex() const { return frameIndex_; }
  win::HWND FrameWindow() const { return frameWindow_; }

private:
  void FrameProc(win::TMessage& message);

  int frameCount_ = 0;
  int frameIndex_ = 0;
  win::HWND frameWindow_{};
  gdi::Bitmap strip_;
};

// DVB subtitles over the picture: the decoder's pages uploaded as a
// full-screen texture with their own transparency.
class TDVBSubtitle : public TTexture {
public:
  static constexpr gdi::TColor KeyColor = gdi::RGB(16, 16, 16);

  explicit TDVBSubtitle(TD3DScene* scene = nullptr);
  ~TDVBSubtitle() override;

  void SetVisible(bool on);
  bool Visible() const { return visible_; }
  // Feeder thread.
  void ProcessPacket(std::span<const uint8_t> packet);
  // The player's routing test, safe on the feeder thread: visible and of the
  // subtitle PID.
  bool WantsPacket(uint16_t pid) const { return visible_ && pid == pid_; }
  uint16_t GetPID() const { return pid_; }
  void SetPID(uint16_t pid);
  // The decoder's page event: upload under the scene lock.
  void PageReady(dvb::TDVBSubDecoder& decoder, const gdi::Bitmap& page, int64_t pts);

  void UpdateQuad() override {}
  void DeviceReset() override {}

  dvb::TDVBSubDecoder& Decoder() { return decoder_; }

private:
  TD3DScene* scene_;
  std::atomic<bool> visible_{false};
  std::atomic<uint16_t> pid_{dvb::TDVBSubDecoder::NoPid};
  dvb::TDVBSubDecoder decoder_;
};

// The single instances, made on first use; the scene frees them.
TInfoDisplay* GetInfoDisplay();
TTxTSubtitle* GetTxtSubtitle();
TInfoPicture* GetInfoPicture();
TAnimationPicture* GetAnimationPicture();
TDVBSubtitle* GetDVBSubtitle();

}  // namespace playback
