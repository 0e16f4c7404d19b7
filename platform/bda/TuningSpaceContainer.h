#pragma once
// The system's tuning-space container: the tuning spaces this machine keeps,
// found by enumeration and added to by whoever needs one of their own.
#include "platform/bda/TuningSpaces.h"

namespace bda {

class IEnumTuningSpaces : public com::IUnknown {
public:
  virtual HRESULT Next(uint32_t count, ITuningSpace** out, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumTuningSpaces** out) = 0;
};
inline constexpr IID IID_IEnumTuningSpaces = {0x8B8EB248, 0xFC2B, 0x11D2, {0x9D, 0x8C, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80}};

class ITuningSpaceContainer : public com::IUnknown {
public:
  virtual HRESULT get_Count(int32_t* count) = 0;
  virtual HRESULT get_EnumTuningSpaces(IEnumTuningSpaces** out) = 0;
  // Keeps a copy of the space; index receives its number. A unique name
  // already kept is refused.
  virtual HRESULT Add(ITuningSpace* space, int32_t* index) = 0;
};
inline constexpr IID IID_ITuningSpaceContainer = {0x5B692E84, 0xE2F1, 0x11D2, {0x94, 0x93, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80}};

inline constexpr com::CLSID CLSID_SystemTuningSpaces = {0xD02AAC50, 0x027E, 0x11D3, {0x9D, 0x8E, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80}};

// The DVB-S provider's class is the satellite network type.
inline constexpr com::CLSID CLSID_DVBSNetworkProvider = DVB_SATELLITE_TV_NETWORK_TYPE;

}  // namespace bda
