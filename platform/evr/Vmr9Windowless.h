/*
 * Declares the contract between a player that places and paints the video and the object that
 * shows it: size queries, source and destination rectangles, aspect mode, clipping window, repaint
 * and border colour. It holds no state and no code.
 */
#pragma once
// The VMR9's windowless control as an allocator-presenter can answer it
// itself (renderless mode has no window of its own).
#include <cstdint>

#include "platform/evr/Vmr9.h"
#include "platform/win/Messages.h"

namespace evr {

using COLORREF = uint32_t;
using HDC = void*;

// The two modes that GetAspectRatioMode and SetAspectRatioMode carry; letter box keeps the
// picture's proportions and leaves bars.
constexpr DWORD VMR9ARMode_None = 0;
constexpr DWORD VMR9ARMode_LetterBox = 1;

class IVMRWindowlessControl9 : public IUnknown {
public:
  virtual HRESULT GetNativeVideoSize(int32_t* width, int32_t* height, int32_t* arWidth, int32_t* arHeight) = 0;
  virtual HRESULT GetMinIdealVideoSize(int32_t* width, int32_t* height) = 0;
  virtual HRESULT GetMaxIdealVideoSize(int32_t* width, int32_t* height) = 0;
  virtual HRESULT SetVideoPosition(const d3d9::RECT* source, const d3d9::RECT* dest) = 0;
  virtual HRESULT GetVideoPosition(d3d9::RECT* source, d3d9::RECT* dest) = 0;
  virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
  virtual HRESULT SetVideoClippingWindow(win::HWND window) = 0;
  virtual HRESULT RepaintVideo(win::HWND window, HDC dc) = 0;
  virtual HRESULT DisplayModeChanged() = 0;
  virtual HRESULT GetCurrentImage(uint8_t** dib) = 0;
  virtual HRESULT SetBorderColor(COLORREF colour) = 0;
  virtual HRESULT GetBorderColor(COLORREF* colour) = 0;

protected:
  // Protected, so a holder of this interface pointer cannot delete the object and has to give up
  // its reference with Release.
  ~IVMRWindowlessControl9() = default;
};

}  // namespace evr
