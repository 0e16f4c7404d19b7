/*
 * Declares the COM contract between the code that draws or presents and the software device:
 * abstract classes plus two factory functions. Control starts at a factory, which yields the
 * adapter enumerator; that creates a device, and the device creates or hands out swap chains,
 * surfaces, textures, state blocks and pixel shaders. Those children lead back to their device
 * through GetDevice. Where a method returns an HRESULT, its results travel through out pointers,
 * so a caller has to test the code before it uses the pointer.
 */
#pragma once
// Stand-in for the Direct3D 9 and 9Ex COM interfaces: the methods the video
// scene and presenters call, with the documented signatures and interface
// identifiers. The software device in this folder implements them.
#include "platform/com/Unknown.h"
#include "platform/d3d9/D3D9Types.h"

namespace d3d9 {

using com::IID;
using com::IUnknown;

// QueryInterface tells interfaces apart by these values alone, so a changed digit makes a query
// for that interface fail at run time without any compile error.
constexpr IID IID_IDirect3D9 = {0x81BDCBCA, 0x64D4, 0x426D, {0xAE, 0x8D, 0xAD, 0x01, 0x47, 0xF4, 0x27, 0x5C}};
constexpr IID IID_IDirect3D9Ex = {0x02177241, 0x69FC, 0x400C, {0x8F, 0xF1, 0x93, 0xA4, 0x4D, 0xF6, 0x86, 0x1D}};
constexpr IID IID_IDirect3DDevice9 = {0xD0223B96, 0xBF7A, 0x43FD, {0x92, 0xBD, 0xA4, 0x3B, 0x0D, 0x82, 0xB9, 0xEB}};
// A device answers this identifier only if it was created as extended, so querying for it is a way
// to find out whether the 9Ex methods can be used.
constexpr IID IID_IDirect3DDevice9Ex = {0xB18B10CE, 0x2649, 0x405A, {0x87, 0x0F, 0x95, 0xF7, 0x77, 0xD4, 0x31, 0x3A}};
constexpr IID IID_IDirect3DResource9 = {0x05EEC05D, 0x8F7D, 0x4362, {0xB9, 0x99, 0xD1, 0xBA, 0xF3, 0x57, 0xC7, 0x04}};
constexpr IID IID_IDirect3DBaseTexture9 = {0x580CA87E, 0x1D3C, 0x4D54, {0x99, 0x1D, 0xB7, 0xD3, 0xE3, 0xC2, 0x98, 0xCE}};
constexpr IID IID_IDirect3DTexture9 = {0x85C31227, 0x3DE5, 0x4F00, {0x9B, 0x3A, 0xF1, 0x1A, 0xC3, 0x8C, 0x18, 0xB5}};
constexpr IID IID_IDirect3DSurface9 = {0x0CFBAF3A, 0x9FF6, 0x429A, {0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8, 0xB8, 0x9B}};
constexpr IID IID_IDirect3DSwapChain9 = {0x794950F2, 0xADFC, 0x458A, {0x90, 0x5E, 0x10, 0xA1, 0x0B, 0x0B, 0x50, 0x3B}};
constexpr IID IID_IDirect3DStateBlock9 = {0xB07C4FE5, 0x310D, 0x4BA8, {0xA2, 0x3C, 0x4F, 0x0F, 0x20, 0x6F, 0x21, 0x8B}};
constexpr IID IID_IDirect3DPixelShader9 = {0x6D3BDBDC, 0x5B02, 0x4415, {0xB8, 0x52, 0xCE, 0x5E, 0x8B, 0xCC, 0xB2, 0x89}};

// Declared early because resources return their device while the device's methods take resources;
// neither class could be defined first without it.
class IDirect3DDevice9;

class IDirect3DResource9 : public IUnknown {
public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual D3DRESOURCETYPE GetType() = 0;

protected:
  // Protected, so deleting an object through an interface pointer does not compile; a holder gives
  // it up with Release. The other interfaces below follow the same pattern.
  ~IDirect3DResource9() = default;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
  // The texture a level belongs to (IID_IDirect3DTexture9), or the device for
  // a stand-alone surface (IID_IDirect3DDevice9).
  virtual HRESULT GetContainer(const IID& iid, void** container) = 0;
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // A null rect locks the whole surface. The address in locked is usable until UnlockRect, and a
  // reader must step from row to row by Pitch, which may exceed the bytes of the visible pixels.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;

protected:
  ~IDirect3DSurface9() = default;
};

// The type that SetTexture, GetTexture and UpdateTexture deal in. It has no access to pixels: a
// caller holding just this pointer queries for IDirect3DTexture9 to lock a level.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
  virtual DWORD GetLevelCount() = 0;

protected:
  ~IDirect3DBaseTexture9() = default;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // Gives one level as a surface, which is how a texture's pixels reach the calls that take
  // surfaces, such as StretchRect, ColorFill and SetRenderTarget. The reference returned belongs
  // to the caller.
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;

protected:
  ~IDirect3DTexture9() = default;
};

// Back buffers together with the means to show them. A device owns one implicit chain, which its
// own Present and GetBackBuffer use, and can create additional chains that are presented through
// this interface.
class IDirect3DSwapChain9 : public IUnknown {
public:
  virtual HRESULT Present(const RECT* source, const RECT* dest, win::HWND destWindowOverride, const RGNDATA* dirty,
                          DWORD flags) = 0;
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) = 0;
  virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) = 0;

protected:
  ~IDirect3DSwapChain9() = default;
};

// A saved set of device states. Which states it covers is settled when it is made, by type or by
// recording; Capture then refreshes their values from the device and Apply writes them back.
class IDirect3DStateBlock9 : public IUnknown {
public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT Capture() = 0;
  virtual HRESULT Apply() = 0;

protected:
  ~IDirect3DStateBlock9() = default;
};

class IDirect3DPixelShader9 : public IUnknown {
public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // The byte code; with data null only its size.
  virtual HRESULT GetFunction(void* data, UINT* size) = 0;

protected:
  ~IDirect3DPixelShader9() = default;
};

// Needed ahead of its definition because GetDirect3D names the enumerator, whose CreateDevice in
// turn names the device.
class IDirect3D9;

// Creates the drawing objects and holds the drawing state. State setters act at once, except
// between BeginStateBlock and EndStateBlock, when they go into the recording and leave the current
// state as it was.
class IDirect3DDevice9 : public IUnknown {
public:
  // Gives D3DERR_DEVICENOTRESET once the device is lost and goes on doing so until a reset
  // succeeds.
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT GetDirect3D(IDirect3D9** d3d) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
  // params is input and output: on success a zero size, a zero buffer count or an unknown format
  // has been replaced by the value in use. On failure it keeps the caller's values.
  virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain) = 0;
  // Index 0, the implicit chain, is the sole valid index. A chain from CreateAdditionalSwapChain
  // cannot be looked up here, so its creator has to keep the pointer.
  virtual HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) = 0;
  virtual UINT GetNumberOfSwapChains() = 0;
  // Returns drawing state to its defaults, so a caller must set its states, textures and shader
  // again afterwards. If the parameters are refused the device counts as lost, even when it was
  // working before.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* dest, win::HWND destWindowOverride, const RGNDATA* dirty) = 0;
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) = 0;
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* sharedHandle) = 0;
  virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const win::HWND* unused) = 0;
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) = 0;
  // The counterpart of UpdateSurface: that one carries pixels from system memory to video memory,
  // this one brings a render target back to system memory.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, void* sharedHandle) = 0;
  // Also replaces the viewport by one that covers the whole new target, so a smaller viewport has
  // to be set after this call, not before it.
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) = 0;
  virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // count and rects go together: zero with null clears the whole viewport, a positive count needs
  // an array, and a mix of the two is refused.
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) = 0;
  // Recordings do not nest: a second call before EndStateBlock fails, and so does CreateStateBlock
  // in between.
  virtual HRESULT BeginStateBlock() = 0;
  virtual HRESULT EndStateBlock(IDirect3DStateBlock9** block) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  // The count is in primitives, not vertices: two triangles take 6 vertices as a list but 4 as a
  // strip. stride is the size of one vertex in bytes and has to agree with the layout given to
  // SetFVF.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT GetFVF(DWORD* fvf) = 0;
  virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader) = 0;
  // Sizes are in registers of four floats, so a vector4fCount of 3 makes the call read 12 floats
  // from data.
  virtual HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) = 0;
  virtual HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) = 0;

protected:
  ~IDirect3DDevice9() = default;
};

class IDirect3DDevice9Ex : public IDirect3DDevice9 {
public:
  virtual HRESULT PresentEx(const RECT* source, const RECT* dest, win::HWND destWindowOverride, const RGNDATA* dirty,
                            DWORD flags) = 0;
  virtual HRESULT GetGPUThreadPriority(int* priority) = 0;
  virtual HRESULT SetGPUThreadPriority(int priority) = 0;
  virtual HRESULT SetMaximumFrameLatency(UINT latency) = 0;
  virtual HRESULT GetMaximumFrameLatency(UINT* latency) = 0;
  virtual HRESULT CheckDeviceState(win::HWND window) = 0;
  // Because the device is windowed only, fullscreenMode has to be null. Unlike Reset on a plain
  // device, this does not require the caller's resources to be released first.
  virtual HRESULT ResetEx(D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* fullscreenMode) = 0;
  // The caller must fill in mode->Size before the call; rotation may be null.
  virtual HRESULT GetDisplayModeEx(UINT swapChain, D3DDISPLAYMODEEX* mode, DWORD* rotation) = 0;

protected:
  ~IDirect3DDevice9Ex() = default;
};

class IDirect3D9 : public IUnknown {
public:
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, win::HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;

protected:
  ~IDirect3D9() = default;
};

class IDirect3D9Ex : public IDirect3D9 {
public:
  virtual HRESULT GetAdapterDisplayModeEx(UINT adapter, D3DDISPLAYMODEEX* mode, DWORD* rotation) = 0;
  virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, win::HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* fullscreenMode,
                                 IDirect3DDevice9Ex** device) = 0;

protected:
  ~IDirect3D9Ex() = default;
};

// Null when the SDK version is not one this runtime knows (31 or 32, with or
// without the debug bit 0x80000000).
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
// D3DERR_NOTAVAILABLE below the 9Ex runtime (system before 6.0, SDK version 31)
// or for an unknown version.
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out);

}  // namespace d3d9
