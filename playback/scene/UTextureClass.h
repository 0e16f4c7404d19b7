#pragma once
// One textured quad of the Direct3D scene: the texture and the part of it
// that holds the picture, the picture's size and aspect, the quad on screen,
// an overall alpha, a transition that moves the quad in depth, an optional
// pixel shader, and a lock of its own. The main video texture is a plain
// TTexture; each overlay is a subclass.
//
// Lock order: a presenter's own lock, the scene lock, then this lock. No
// operation here takes the scene lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9Interfaces.h"
#include "platform/gdi/Bitmap.h"

namespace playback {

// RGB(22, 22, 22) in a 24-bit overlay bitmap is fully transparent.
constexpr uint32_t kTransparentKey = 0x161616;

struct TFloatRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TFloatRect&, const TFloatRect&) = default;
};

struct TIntRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Transition kinds; kinds 2, 3 and 7 are not started by the program.
enum TTransitionKind : int32_t {
  tkNone = 0,
  tkRest = 1,
  tkAway = 2,
  tkBack = 3,
  tkHide = 4,
  tkShow = 5,
  tkToCorner = 6,
  tkFromCorner = 7,
};

class TTexture {
public:
  TTexture();
  virtual ~TTexture();
  TTexture(const TTexture&) = delete;
  TTexture& operator=(const TTexture&) = delete;

  // Computes Quad from TargetRect and Aspect (the lock is held by the caller).
  virtual void UpdateQuad();
  virtual void ReleaseTexture();
  // Advances the transition once per drawn picture.
  virtual void Animate();
  virtual void DeviceLost();
  virtual void DeviceReset();

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  std::recursive_mutex& Mutex() { return lock_; }

  // The presenters' way to show a frame; always S_OK.
  com::HRESULT SetTexture(d3d9::IDirect3DTexture9* texture, const TFloatRect& coords, int32_t pictureWidth,
                          int32_t pictureHeight);
  void SetAspect(float aspect);
  void SetTargetSize(int32_t width, int32_t height);
  // Goes on from the current progress, or starts at 0 when the last one ended.
  void StartTransition(int32_t kind, float step);
  // Uploads the bitmap; the caller holds the scene lock (LockDevice).
  // key32: pixels of a 32-bit bitmap of exactly this value go up as 0 (see-through).
  com::HRESULT LoadFromBitmap(const gdi::Bitmap* bitmap, d3d9::IDirect3DDevice9* device,
                              std::optional<gdi::Pixel> key32 = std::nullopt);
  // Loads a picture file (any format core::LoadPictureFile reads) and uploads
  // it. A file that does not load leaves the texture empty and is logged.
  com::HRESULT LoadFromPictureFile(const std::string& fileName, d3d9::IDirect3DDevice9* device);
  // The four pixel-shader constant registers c0..c3.
  void GetShaderConstants(float (&constants)[16]);

  // Guarded by the texture lock.
  bool HasTexture = false;
  com::ComPtr<d3d9::IDirect3DTexture9> Texture;
  TFloatRect TexCoords{0, 0, 1, 1};
  float Aspect = 0;
  uint8_t Alpha = 255;
  TFloatRect Quad{-1, 1, 1, -1};
  TIntRect TargetRect;
  int32_t PictureWidth = 0, PictureHeight = 0;
  bool NeedsUpload = false;
  com::ComPtr<d3d9::IDirect3DPixelShader9> PixelShader;
  uint64_t ShaderStart = 0;
  uint64_t FrameCount = 0;

  // Written without the lock by the user-interface thread and read by the
  // drawing threads, so atomic.
  std::atomic<float> Progress{0};
  std::atomic<float> Step{0};
  std::atomic<int32_t> TransitionKind{tkNone};
  // Main texture only: the scene does not draw it while set.
  std::atomic<bool> Hidden{false};

private:
  std::recursive_mutex lock_;
  // The system-memory copy of Texture that uploads go through (Vista on),
  // kept while the texture stays, so a repeated upload allocates nothing.
  com::ComPtr<d3d9::IDirect3DTexture9> staging_;
};

// The world matrix of a transition kind at a progress (progress above 1 counts as 1).
d3d9::D3DMATRIX TransitionTransform(int32_t kind, float progress);

// Rounds up to a power of two (1, 2, 4, ...).
uint32_t NextPowerOfTwo(uint32_t value);

}  // namespace playback
