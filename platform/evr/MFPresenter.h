#pragma once
// Stand-in for the further EVR interfaces a custom presenter answers (display
// control, rate support) and the mixer's video-processor interface, with the
// event codes a presenter sends to the renderer's event sink.
#include "platform/d3d9/D3D9Types.h"
#include "platform/evr/MFInterfaces.h"
#include "platform/evr/Vmr9.h"
#include "platform/win/Messages.h"

namespace evr {

constexpr IID IID_IMFVideoProcessor = {0x6AB0000C, 0xFECE, 0x4D1F, {0xA2, 0xAC, 0xA9, 0x57, 0x35, 0x30, 0x65, 0x6E}};
// The progressive video-processor mode, the one the default mixer offers.
constexpr GUID DXVA2_VideoProcProgressiveDevice = {0x5A54A0C9, 0xC7EC, 0x4BD9, {0x8E, 0xDE, 0xF3, 0xC7, 0x5D, 0xC4, 0x39, 0x3B}};

// Events a presenter sends besides the graph's usual ones.
constexpr int32_t EC_PROCESSING_LATENCY = 0x21;
constexpr int32_t EC_SCRUB_TIME = 0x23;
constexpr int32_t EC_STEP_COMPLETE = 0x24;

using COLORREF = uint32_t;

class IMFVideoDisplayControl : public IUnknown {
public:
  virtual HRESULT GetNativeVideoSize(SIZE* native, SIZE* aspect) = 0;
  virtual HRESULT GetIdealVideoSize(SIZE* minimum, SIZE* maximum) = 0;
  virtual HRESULT SetVideoPosition(const MFVideoNormalizedRect* source, const d3d9::RECT* dest) = 0;
  virtual HRESULT GetVideoPosition(MFVideoNormalizedRect* source, d3d9::RECT* dest) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
  virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
  virtual HRESULT SetVideoWindow(win::HWND window) = 0;
  virtual HRESULT GetVideoWindow(win::HWND* window) = 0;
  virtual HRESULT RepaintVideo() = 0;
  // header: a BITMAPINFOHEADER; the picture is task memory.
  virtual HRESULT GetCurrentImage(void* header, uint8_t** dib, DWORD* size, LONGLONG* timeStamp) = 0;
  virtual HRESULT SetBorderColor(COLORREF color) = 0;
  virtual HRESULT GetBorderColor(COLORREF* color) = 0;
  virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
  virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
  virtual HRESULT SetFullscreen(BOOL fullscreen) = 0;
  virtual HRESULT GetFullscreen(BOOL* fullscreen) = 0;

protected:
  ~IMFVideoDisplayControl() = default;
};

enum MFRATE_DIRECTION : uint32_t { MFRATE_FORWARD = 0, MFRATE_REVERSE = 1 };

class IMFRateSupport : public IUnknown {
public:
  virtual HRESULT GetSlowestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) = 0;
  virtual HRESULT GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) = 0;
  virtual HRESULT IsRateSupported(BOOL thin, float rate, float* nearest) = 0;

protected:
  ~IMFRateSupport() = default;
};

// The mixer's video processor, reached through IMFGetService with
// MR_VIDEO_MIXER_SERVICE.
class IMFVideoProcessor : public IUnknown {
public:
  // *modes: task memory of *count identifiers, freed by the caller.
  virtual HRESULT GetAvailableVideoProcessorModes(UINT32* count, GUID** modes) = 0;
  virtual HRESULT GetVideoProcessorMode(GUID* mode) = 0;
  virtual HRESULT SetVideoProcessorMode(const GUID* mode) = 0;

protected:
  ~IMFVideoProcessor() = default;
};

}  // namespace evr
