/*
 * Draws text, pictures and frame strips into a bitmap kept in memory and sends that bitmap to a
 * texture. The text bands, the picture and the animation share one path: new content goes into
 * bitmap_, Upload sends it, and DeviceReset sends it again once a lost device is back. Text or
 * pictures set while hidden wait in the bitmap until SetVisible uploads them. Window timers drive
 * the automatic hide and the frame steps. The DVB overlay keeps no bitmap of its own and uploads
 * each page as its decoder renders it.
 */
#include "playback/scene/UInfo.h"

#include "core/Resources.h"
#include "core/SysFuncs.h"
#include "core/ULog.h"
#include "platform/rtl/Files.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Timers.h"
#include "playback/scene/OverlayUpload.h"

namespace playback {

namespace {

TInfoDisplay* infoDisplayInstance = nullptr;
TTxTSubtitle* txtSubtitleInstance = nullptr;
TInfoPicture* infoPictureInstance = nullptr;
TAnimationPicture* animationInstance = nullptr;
TDVBSubtitle* dvbSubtitleInstance = nullptr;

// Both timers can use the same number because each is set on a window of its own, window_ and
// frameWindow_.
constexpr win::UINT_PTR kHideTimer = 1;
constexpr win::UINT_PTR kFrameTimer = 1;
constexpr float kOverlayStep = 0.05f;

void FillKey(gdi::Bitmap& bitmap) { bitmap.Fill(gdi::TColor(kTransparentKey)); }

// "RADIO.JPG" -> "RADIO".
std::string ResourceNameOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

gdi::TColor OverlayCodeColor(uint8_t code) {
  static constexpr gdi::TColor colors[8] = {
      gdi::RGB(0, 128, 0),   gdi::RGB(255, 0, 0),   gdi::RGB(0, 255, 0),   gdi::RGB(255, 255, 0),
      gdi::RGB(0, 255, 0),   gdi::RGB(254, 0, 254), gdi::RGB(0, 255, 255), gdi::RGB(255, 255, 255),
  };
  // Code 1 picks index 0 and code 8 index 7; the range test keeps 0 and values above 8 out of the
  // table and gives them white.
  return code >= 1 && code <= 8 ? colors[code - 1] : gdi::clWhite;
}

void DrawColouredLines(gdi::TCanvas& canvas, int left, int top, const std::string& text) {
  const int lineHeight = canvas.TextHeight(text);
  const int areaWidth = canvas.Target().ClipRect().Width();
  int y = top;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    const std::string line = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    // An empty line draws nothing but still moves y down, so "A||B" leaves a blank row between A
    // and B.
    if (!line.empty()) {
      // The width is measured without the colour codes, which must not shift the centring. The
      // uint8_t cast keeps bytes from 128 up, which are negative in a signed char.
      std::string printable;
      for (const char c : line)
        if (uint8_t(c) >= 32) printable += c;
      // With an area 720 wide, a text 100 wide and left 10, x is 10 + 620 / 2 = 320.
      int x = left + ((areaWidth - canvas.TextWidth(printable)) >> 1);
      std::string gathered;
      for (const char c : line) {
        const uint8_t b = uint8_t(c);
        if (b >= 1 && b <= 8) {
          // The run gathered so far is drawn in the old colour before the switch, and x moves on
          // by its width. The new colour also holds for the following lines, since nothing here
          // sets it back.
          canvas.TextOut(x, y, gathered);
          x += canvas.TextWidth(gathered);
          gathered.clear();
          canvas.Font.Color = OverlayCodeColor(b);
        } else if (b >= 32) {
          gathered += c;
        }
      }
      canvas.TextOut(x, y, gathered);
    }
    y += lineHeight;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
}

// --- info band ---------------------------------------------------------------

TInfoDisplay::TInfoDisplay(TD3DScene* scene, std::string fontName)
    : TInfoDisplay(scene, std::move(fontName), 20, {-0.98f, 0.98f, 0.98f, 0.5f}) {}

TInfoDisplay::TInfoDisplay(TD3DScene* scene, std::string fontName, int fontSize, const TFloatRect& quad)
    : fontName_(std::move(fontName)), fontSize_(fontSize), scene_(scene) {
  bitmap_.SetSize(720, 150);
  bitmap_.PixelFormat = gdi::TPixelFormat::pf24bit;
  FillKey(bitmap_);
  Quad = quad;
  Alpha = 200;
  // The handler captures this, so the object must stay at its address until the destructor frees
  // the window.
  window_ = win::AllocateHWnd([this](win::TMessage& m) { WndProc(m); });
}

TInfoDisplay::~TInfoDisplay() {
  if (window_) win::DeallocateHWnd(window_);
  if (infoDisplayInstance == this) infoDisplayInstance = nullptr;
  if (txtSubtitleInstance == this) txtSubtitleInstance = nullptr;
  if (infoPictureInstance == this) infoPictureInstance = nullptr;
  if (animationInstance == this) animationInstance = nullptr;
}

void TInfoDisplay::WndProc(win::TMessage& m) {
  if (m.Msg == win::WM_TIMER && m.WParam == kHideTimer) {
    // Window timers repeat, so this one is stopped to fire once per arming. SetVisible is virtual,
    // so a derived picture hides in its own way.
    win::KillTimer(window_, kHideTimer);
    SetVisible(false);
    return;
  }
  m.Result = win::DefWindowProc(window_, m.Msg, m.WParam, m.LParam);
}

TD3DScene& TInfoDisplay::Scene() { return OverlayScene(scene_); }

void TInfoDisplay::Upload() { UploadOverlay(*this, Scene(), bitmap_); }

void TInfoDisplay::SetVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  // The transition first: a finished hide seen by the render thread between
  // the two would release the texture just uploaded.
  StartTransition(on ? tkShow : tkHide, kOverlayStep);
  Upload();
}

void TInfoDisplay::ShowText(const std::string& text) {
  FillKey(bitmap_);
  gdi::TCanvas canvas(bitmap_);
  canvas.Lock();
  canvas.Brush.Style = gdi::TBrushStyle::bsClear;
  canvas.Font.Name = fontName_;
  canvas.Font.SetSize(fontSize_);
  canvas.Font.Color = gdi::clWhite;
  DrawColouredLines(canvas, 10, 0, text);
  canvas.Unlock();
  // SetTimer with the same id restarts the countdown, so each new text gets the full duration_.
  // SetVisible arms no timer itself; only this call and SetDuration do, and only while visible.
  if (visible_) {
    Upload();
    if (duration_ != 0) win::SetTimer(window_, kHideTimer, duration_);
  }
}

void TInfoDisplay::SetDuration(uint32_t ms) {
  // The old countdown is dropped first, so a duration of 0 leaves the band up until a call hides
  // it.
  win::KillTimer(window_, kHideTimer);
  duration_ = ms;
  if (visible_ && ms != 0) win::SetTimer(window_, kHideTimer, ms);
}

void TInfoDisplay::Animate() {
  TTexture::Animate();
  // The texture must last until the hide transition has run to its end, as the scene skips an
  // overlay without one.
  if (TransitionKind == tkHide && Progress >= 1.0f) ReleaseTexture();
}

void TInfoDisplay::DeviceReset() {
  TTexture::DeviceReset();
  if (visible_) Upload();
}

TTxTSubtitle::TTxTSubtitle(TD3DScene* scene, std::string fontName)
    : TInfoDisplay(scene, std::move(fontName), 22, {-0.98f, -0.5f, 0.98f, -1.0f}) {}

// --- picture -----------------------------------------------------------------

TInfoPicture::TInfoPicture(TD3DScene* scene) : TInfoDisplay(scene, "Arial", 20, {-1, 1, 1, -1}) {}

void TInfoPicture::ReleaseTexture() {
  TTexture::ReleaseTexture();
  // Forgetting the name makes the next load of the same picture read it again instead of returning
  // early.
  loadedName_.clear();
}

void TInfoPicture::LoadFromFile(const std::string& fileName) {
  if (fileName == loadedName_) return;
  loadedName_ = fileName;
  if (!rtl::FileExists(fileName)) {
    core::GetLog().LogText(-1, "Info", "picture file missing: " + fileName);
    notShowable_ = true;
    // This also clears loadedName_, so a missing file is looked for again on the next call. A file
    // that fails to decode below keeps its name and is skipped until the texture is released.
    ReleaseTexture();
    return;
  }
  ++loads_;
  gdi::Bitmap picture;
  if (!core::LoadPictureFile(fileName, picture, false) || picture.Empty()) {
    core::GetLog().LogText(-1, "Info", "picture file not loaded: " + fileName);
    notShowable_ = true;
    return;
  }
  bitmap_ = std::move(picture);
  bitmap_.PixelFormat = gdi::TPixelFormat::pf24bit;
  bitmap_.AlphaFormat = gdi::TAlphaFormat::afIgnored;
  notShowable_ = false;
  if (visible_) Upload();
}

void TInfoPicture::LoadFromResource(const std::string& name) {
  if (name == loadedName_) return;
  loadedName_ = name;
  ++loads_;
  const std::span<const uint8_t> bytes = core::FindProgramResource(ResourceNameOf(name));
  gdi::Bitmap picture;
  if (bytes.empty() || !core::LoadPictureStream(bytes, picture, false) || picture.Empty()) {
    core::GetLog().LogText(-1, "Info", "picture resource not loaded: " + name);
    notShowable_ = true;
    return;
  }
  bitmap_ = std::move(picture);
  bitmap_.PixelFormat = gdi::TPixelFormat::pf24bit;
  bitmap_.AlphaFormat = gdi::TAlphaFormat::afIgnored;
  notShowable_ = false;
  if (visible_) Upload();
}

void TInfoPicture::SetVisible(bool on) {
  if (on == visible_) return;
  // A picture that failed to load stays invisible even when asked for. Because visible_ is then
  // still false, a later SetVisible(true) is not taken for a repeat and works once a load has
  // succeeded.
  visible_ = on && !notShowable_;
  if (visible_)
    Upload();
  else
    ReleaseTexture();
}

// --- animation ---------------------------------------------------------------

TAnimationPicture::TAnimationPicture(TD3DScene* scene) : TInfoPicture(scene) {
  frameWindow_ = win::AllocateHWnd([this](win::TMessage& m) { FrameProc(m); });
}

TAnimationPicture::~TAnimationPicture() {
  if (frameWindow_) win::DeallocateHWnd(frameWindow_);
  if (animationInstance == this) animationInstance = nullptr;
}

void TAnimationPicture::FrameProc(win::TMessage& m) {
  if (m.Msg == win::WM_TIMER && m.WParam == kFrameTimer) {
    NextFrame();
    return;
  }
  m.Result = win::DefWindowProc(frameWindow_, m.Msg, m.WParam, m.LParam);
}

void TAnimationPicture::LoadAnimation(const std::string& name, int frames) {
  LoadFromResource(name);
  frameCount_ = frames;
  frameIndex_ = 0;
  // NextFrame overwrites bitmap_ with single frames, so the whole strip is kept apart. The release
  // that follows clears the loaded name; otherwise loading the same strip again would return early
  // and copy a composed frame here.
  strip_ = bitmap_;
  ReleaseTexture();
}

void TAnimationPicture::SetVisible(bool on) {
  if (on == visible_) return;
  // A strip without frames has nothing to show (and would divide by zero).
  visible_ = on && !notShowable_ && frameCount_ > 0;
  ReleaseTexture();
  if (visible_) {
    NextFrame();
    win::SetTimer(frameWindow_, kFrameTimer, FrameInterval);
  } else {
    win::KillTimer(frameWindow_, kFrameTimer);
  }
}

void TAnimationPicture::NextFrame() {
  if (frameCount_ <= 0 || strip_.Empty()) return;
  bitmap_.SetSize(FrameWidth, FrameHeight);
  bitmap_.PixelFormat = gdi::TPixelFormat::pf24bit;
  FillKey(bitmap_);
  // A strip of 1200 x 100 with 12 frames gives frames 100 wide; frame 3 starts at sx 300 and lands
  // at dx (720 - 100) / 2 = 310 and dy (576 - 100) / 2 = 238.
  const int frameWidth = strip_.Width() / frameCount_;
  const int sx = frameIndex_ * frameWidth, h = strip_.Height();
  const int dx = (FrameWidth - frameWidth) / 2, dy = (FrameHeight - h) / 2;
  for (int y = 0; y < h; ++y) {
    const int ty = dy + y;
    // A frame larger than the target gets negative offsets and is cut on both sides: 800 wide
    // gives dx -40, so its first and last 40 columns are skipped.
    if (ty < 0 || ty >= FrameHeight) continue;
    for (int x = 0; x < frameWidth; ++x) {
      const int tx = dx + x;
      if (tx >= 0 && tx < FrameWidth) bitmap_.ScanLine(ty)[tx] = strip_.ScanLine(y)[sx + x];
    }
  }
  Upload();
  frameIndex_ = (frameIndex_ + 1) % frameCount_;
}

// --- DVB subtitles -----------------------------------------------------------

TDVBSubtitle::TDVBSubtitle(TD3DScene* scene) : scene_(scene) {
  decoder_.KeyColor = KeyColor;
  decoder_.OnRender = [this](dvb::TDVBSubDecoder& d, const gdi::Bitmap& b, int64_t pts) { PageReady(d, b, pts); };
}

TDVBSubtitle::~TDVBSubtitle() {
  // The callback captures this, so it is detached before the members are destroyed.
  decoder_.OnRender = nullptr;
  if (dvbSubtitleInstance == this) dvbSubtitleInstance = nullptr;
}

void TDVBSubtitle::SetVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  StartTransition(on ? tkShow : tkHide, kOverlayStep);
}

void TDVBSubtitle::ProcessPacket(std::span<const uint8_t> packet) { decoder_.ProcessPacket(packet); }

void TDVBSubtitle::SetPID(uint16_t pid) {
  // The decoder renders its empty page here, on this thread, under its lock.
  decoder_.SetPid(pid);
  // pid_ follows the decoder, so WantsPacket accepts the new PID only after the decoder has
  // switched.
  pid_ = pid;
}

void TDVBSubtitle::PageReady(dvb::TDVBSubDecoder&, const gdi::Bitmap& page, int64_t) {
  // Runs on the decoder's thread under its lock: decoder lock, then scene lock.
  // The decoder's empty areas are opaque key colour; they must not cover the
  // picture, so they go up see-through.
  TD3DScene& scene = OverlayScene(scene_);
  d3d9::IDirect3DDevice9* device = nullptr;
  // Without a device the page is dropped. DeviceReset does nothing in this class, so the next page
  // from the decoder fills the texture again.
  if (com::FAILED(scene.LockDevice(&device))) return;
  LoadFromBitmap(&page, device, gdi::PixelOf(KeyColor));
  scene.UnlockDevice();
}

// --- accessors ---------------------------------------------------------------

TInfoDisplay* GetInfoDisplay() {
  // No lock guards these pointers, so the accessors belong to one thread. The destructors clear
  // them, and a call after that makes a new object.
  if (!infoDisplayInstance) infoDisplayInstance = new TInfoDisplay;
  return infoDisplayInstance;
}

TTxTSubtitle* GetTxtSubtitle() {
  if (!txtSubtitleInstance) txtSubtitleInstance = new TTxTSubtitle;
  return txtSubtitleInstance;
}

TInfoPicture* GetInfoPicture() {
  if (!infoPictureInstance) infoPictureInstance = new TInfoPicture;
  return infoPictureInstance;
}

TAnimationPicture* GetAnimationPicture() {
  if (!animationInstance) animationInstance = new TAnimationPicture;
  return animationInstance;
}

TDVBSubtitle* GetDVBSubtitle() {
  if (!dvbSubtitleInstance) dvbSubtitleInstance = new TDVBSubtitle;
  return dvbSubtitleInstance;
}

}  // namespace playback
