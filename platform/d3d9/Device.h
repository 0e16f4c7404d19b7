/*
 * Declares the device, its swap chains, state blocks and pixel shaders, tied together by a shared
 * TDeviceCore that carries the lock, a pointer back to the device and a count of objects that
 * block a reset. Set calls go through Target() to the live state or to a block being recorded,
 * while drawing reads the live state and feeds clip-space triangles to the rasteriser. Presenting
 * runs through a swap chain, which takes any injected result from the device before it converts
 * its front buffer and delivers it. Child objects hold the core and not the device, so they test
 * its device pointer before using it.
 */
#pragma once
// Stand-in for a Direct3D 9 (and 9Ex) device, in software: resources, the
// fixed-function state the video scene sets, textured triangles drawn by the
// rasteriser, state blocks, swap chains presenting into the frame sink of
// their window, reset and device loss (injected by tests). Every call runs
// under the one device lock, so the device is always multithread-safe.
#include <array>
#include <bitset>
#include <memory>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/D3D9Interfaces.h"
#include "platform/d3d9/Resources.h"
#include "platform/d3d9/Software.h"
#include "platform/gdi/Bitmap.h"

namespace d3d9 {

// Sizes both the stage states and the texture slots, so a stage index must stay below 8 for either
// array.
constexpr int kStages = 8;
constexpr int kSamplers = 16;
// Float registers of four components each, so psConstants_ holds 224 * 4 = 896 floats.
constexpr int kShaderConstants = 224;

// Everything a state block can hold, with a mark per entry that it holds.
struct TDeviceState {
  // Indexed directly by the Direct3D enum value, as are the sampler and stage tables, so a state
  // number must be checked against its _MAX before it gets here.
  std::array<DWORD, D3DRS_MAX> Render{};
  std::array<std::array<DWORD, D3DSAMP_MAX>, kSamplers> Sampler{};
  std::array<std::array<DWORD, D3DTSS_MAX>, kStages> Stage{};
  // These start as all zeros, not as identity. Drawing multiplies the three together, so a single
  // one left at zero would collapse each vertex to (0, 0, 0, 0).
  D3DMATRIX World{}, View{}, Projection{};
  D3DVIEWPORT9 Viewport{};
  DWORD Fvf = 0;
  // Each slot owns a reference, so a texture stays alive while the device state or a state block
  // still names it.
  std::array<com::ComPtr<IDirect3DBaseTexture9>, kStages> Textures;
  com::ComPtr<IDirect3DPixelShader9> PixelShader;

  // Bit i tells whether Render[i] belongs to the block. The marks are kept apart from the values
  // because zero is a valid value: a recorded 0 must be applied, an entry never recorded must be
  // left alone.
  std::bitset<D3DRS_MAX> HasRender;
  std::array<std::bitset<D3DSAMP_MAX>, kSamplers> HasSampler;
  std::array<std::bitset<D3DTSS_MAX>, kStages> HasStage;
  bool HasWorld = false, HasView = false, HasProjection = false, HasViewport = false, HasFvf = false;
  // A marked slot with a null texture means "unbind this stage", while an unmarked slot means
  // "leave the stage as it is".
  std::bitset<kStages> HasTexture;
  bool HasPixelShader = false;

  // Marks the whole state as held, where recording marks single entries.
  void MarkAll();
  // Copies what `marks` holds from `from` (used by Capture and Apply).
  void CopyMarked(const TDeviceState& from, const TDeviceState& marks);
};

class TSwapChain;

// The constructor cannot return an HRESULT, so creation has a second step, Init, whose result
// tells whether the device can be used. COM reference counting comes from TUnknown, and the plain
// and the Ex interface share this one object.
class TDevice final : public IDirect3DDevice9Ex, public com::TUnknown {
public:
  TDevice(IDirect3D9* d3d, UINT adapter, win::HWND focus, DWORD behavior, bool extended, const D3DCAPS9& caps,
          const D3DDISPLAYMODE& mode);
  ~TDevice() override;
  COM_DECLARE_UNKNOWN(IDirect3DDevice9Ex)
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  // Makes the implicit swap chain; the creation's answer.
  HRESULT Init(D3DPRESENT_PARAMETERS& params);

  HRESULT TestCooperativeLevel() override;
  HRESULT GetDirect3D(IDirect3D9** d3d) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain) override;
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
  // Counts the implicit chain only. Chains from CreateAdditionalSwapChain belong to the caller and
  // are not included, as in Direct3D 9.
  UINT GetNumberOfSwapChains() override { return 1; }
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* source, const RECT* dest, win::HWND destWindowOverride, const RGNDATA* dirty) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                             BOOL lockable, IDirect3DSurface9** surface, void* sharedHandle) override;
  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const win::HWND* unused) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
                      D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* sharedHandle) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(IDirect3DStateBlock9** block) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override;
  HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) override;

  HRESULT PresentEx(const RECT* source, const RECT* dest, win::HWND destWindowOverride, const RGNDATA* dirty,
                    DWORD flags) override;
  HRESULT GetGPUThreadPriority(int* priority) override;
  HRESULT SetGPUThreadPriority(int priority) override;
  HRESULT SetMaximumFrameLatency(UINT latency) override;
  HRESULT GetMaximumFrameLatency(UINT* latency) override;
  HRESULT CheckDeviceState(win::HWND window) override;
  HRESULT ResetEx(D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* fullscreenMode) override;
  HRESULT GetDisplayModeEx(UINT swapChain, D3DDISPLAYMODEEX* mode, DWORD* rotation) override;

  // For swap chains, state blocks and the test hooks (under the device lock).
  const std::shared_ptr<TDeviceCore>& Core() const { return core_; }
  bool Extended() const { return extended_; }
  win::HWND FocusWindow() const { return focus_; }
  // Returns a reference into the device, so callers copy it while they hold the lock, as
  // TSwapChain::GetDisplayMode does.
  const D3DDISPLAYMODE& DisplayMode() const { return mode_; }
  // The result the next present answers in place of drawing (S_OK for none),
  // consumed by that present.
  HRESULT TakePresentResult();
  // Stores a result for one later present. TSwapChain::Present returns it without delivering a
  // frame or rotating its buffers.
  HRESULT InjectPresentResult(HRESULT result);
  // The live state, even while a block is being recorded. State blocks capture from it and apply
  // to it, bypassing Target().
  TDeviceState& State() { return state_; }
  // Checks present parameters and fills in what they leave to the device.
  HRESULT CheckPresentParameters(D3DPRESENT_PARAMETERS& params, bool implicit) const;
  bool InScene() const { return inScene_; }

private:
  HRESULT ResetCommon(D3DPRESENT_PARAMETERS* params, bool requireReleased);
  void SetDefaultState();
  TSurface* OwnSurface(IDirect3DSurface9* s) const;
  TTexture* OwnTexture(IDirect3DBaseTexture9* t) const;
  // The state that Set* calls change: the device's, or the block being recorded.
  TDeviceState& Target() { return recording_ ? *recording_ : state_; }
  raster::TState RasterState() const;
  void DrawTriangle(const raster::TClipVertex (&tri)[3], raster::TImage& target, const raster::TImage* texture,
                    const raster::TState& state);

  // Shared with the child objects, so the lock and the reset count outlive the device for as long
  // as one of them exists.
  std::shared_ptr<TDeviceCore> core_;
  // Keeps the parent IDirect3D9 object alive for the lifetime of the device.
  com::ComPtr<IDirect3D9> d3d_;
  UINT adapter_;
  win::HWND focus_;
  DWORD behavior_;
  bool extended_;
  D3DCAPS9 caps_;
  D3DDISPLAYMODE mode_;
  com::ComPtr<TSwapChain> implicit_;
  // May be null. DrawPrimitiveUP then validates its arguments and succeeds without drawing.
  com::ComPtr<TSurface> renderTarget_;
  TDeviceState state_;
  // Non-null only while a block is being recorded, and this is what switches Target(). RasterState
  // and DrawPrimitiveUP read state_ directly, so recorded values have no effect on drawing until
  // the block is applied.
  std::unique_ptr<TDeviceState> recording_;
  // Stored for the Set and Get calls; the drawing path never reads them, because shaders are not
  // run.
  std::array<std::array<float, 4>, kShaderConstants> psConstants_{};
  // DrawPrimitiveUP answers D3DERR_INVALIDCALL while this is false.
  bool inScene_ = false;
  // While set, valid draws return D3D_OK and touch no pixels, so a caller does not learn of the
  // loss from drawing.
  bool lost_ = false;
  // D3D_OK means that nothing is injected, so success itself cannot be injected as a special
  // result.
  HRESULT pendingPresent_ = D3D_OK;
  int gpuPriority_ = 0;
  UINT frameLatency_ = 3;
  // A converted texture image points straight into this vector during a draw, so it must not be
  // resized until the last triangle is done.
  std::vector<uint32_t> scratch_;  // converted texels and rows, reused
  std::vector<uint32_t> scratch2_;
};

// Owns the back buffers and turns the front one into a frame for a window. The implicit chain is
// held by the device; additional ones belong to the caller and count as reset blockers while they
// live.
class TSwapChain final : public IDirect3DSwapChain9, public com::TUnknown {
public:
  TSwapChain(TDevice& device, const D3DPRESENT_PARAMETERS& params, bool implicit);
  ~TSwapChain() override;
  COM_DECLARE_UNKNOWN(IDirect3DSwapChain9)
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  HRESULT Present(const RECT* source, const RECT* dest, win::HWND destWindowOverride, const RGNDATA* dirty,
                  DWORD flags) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;

  // Adds no reference and returns null past the end. Index 0 is the buffer that the next present
  // shows.
  TSurface* BackBuffer(UINT index) { return index < buffers_.size() ? buffers_[index].Get() : nullptr; }

private:
  // Declared first and therefore destroyed last, after the buffers that were created with the same
  // core.
  std::shared_ptr<TDeviceCore> core_;
  // As given at creation, except that a zero device window has been replaced by the focus window.
  D3DPRESENT_PARAMETERS params_;
  bool implicit_;
  // Kept in flip order: the front is presented, then moves to the back.
  std::vector<com::ComPtr<TSurface>> buffers_;
  gdi::Bitmap frame_;  // what the sink receives, kept between presents
};

// A saved part of the device state. Which entries it holds is fixed by the marks in state_;
// Capture refreshes those entries and Apply writes them back.
class TStateBlock final : public IDirect3DStateBlock9, public com::TUnknown {
public:
  TStateBlock(std::shared_ptr<TDeviceCore> core, std::unique_ptr<TDeviceState> state);
  ~TStateBlock() override;
  COM_DECLARE_UNKNOWN(IDirect3DStateBlock9)
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT Capture() override;
  HRESULT Apply() override;

private:
  std::shared_ptr<TDeviceCore> core_;
  // Owned by this block alone; it carries both the values and the marks that select them.
  std::unique_ptr<TDeviceState> state_;
};

// Keeps the shader's code so that GetFunction can return it; drawing uses the fixed-function state
// instead.
class TPixelShader final : public IDirect3DPixelShader9, public com::TUnknown {
public:
  TPixelShader(std::shared_ptr<TDeviceCore> core, std::vector<DWORD> code) : core_(std::move(core)), code_(std::move(code)) {}
  COM_DECLARE_UNKNOWN(IDirect3DPixelShader9)
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT GetFunction(void* data, UINT* size) override;
  // Compares identity, not content: two shaders with equal code from different devices have
  // different cores.
  bool SameCore(const TDeviceCore* core) const { return core_.get() == core; }

private:
  std::shared_ptr<TDeviceCore> core_;
  // Whole DWORD tokens, so the size reported in bytes is four times the element count.
  std::vector<DWORD> code_;
};

}  // namespace d3d9
