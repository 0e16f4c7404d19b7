#pragma once
// The card family's own DirectShow filter, which lives outside this program.
// The back-end makes it once per process and calls two methods of its
// control interface; the other places of the interface are never called.
#include <cstdint>

#include "platform/com/Unknown.h"

namespace hardware {

inline constexpr com::CLSID CLSID_SkyFilter = {
    0xE82536A0, 0x94DA, 0x11D2, {0xA4, 0x63, 0x00, 0xA0, 0xC9, 0x5D, 0x30, 0x8D}};
inline constexpr com::IID IID_ISkyFilterControl = {
    0xCD900832, 0x50DF, 0x4F8F, {0x88, 0x2D, 0x1C, 0x35, 0x8F, 0x90, 0xB3, 0xF2}};

class ISkyFilterControl : public com::IUnknown {
public:
  virtual com::HRESULT Reserved1() = 0;
  virtual com::HRESULT Reserved2() = 0;
  virtual com::HRESULT Reserved3() = 0;
  virtual com::HRESULT Reserved4() = 0;
  virtual com::HRESULT Reserved5() = 0;
  virtual com::HRESULT Reserved6() = 0;
  virtual com::HRESULT Reserved7() = 0;
  virtual com::HRESULT Reserved8() = 0;
  // Ninth: readies the driver for the program (no arguments).
  virtual com::HRESULT Initialize() = 0;
  virtual com::HRESULT Reserved10() = 0;
  virtual com::HRESULT Reserved11() = 0;
  virtual com::HRESULT Reserved12() = 0;
  virtual com::HRESULT Reserved13() = 0;
  virtual com::HRESULT Reserved14() = 0;
  virtual com::HRESULT Reserved15() = 0;
  virtual com::HRESULT Reserved16() = 0;
  virtual com::HRESULT Reserved17() = 0;
  virtual com::HRESULT Reserved18() = 0;
  virtual com::HRESULT Reserved19() = 0;
  virtual com::HRESULT Reserved20() = 0;
  virtual com::HRESULT Reserved21() = 0;
  virtual com::HRESULT Reserved22() = 0;
  virtual com::HRESULT Reserved23() = 0;
  virtual com::HRESULT Reserved24() = 0;
  virtual com::HRESULT Reserved25() = 0;
  virtual com::HRESULT Reserved26() = 0;
  virtual com::HRESULT Reserved27() = 0;
  virtual com::HRESULT Reserved28() = 0;
  // Twenty-ninth: one 32-bit value back; the program does not look at it.
  virtual com::HRESULT GetState(uint32_t* state) = 0;

protected:
  ~ISkyFilterControl() = default;
};

}  // namespace hardware
