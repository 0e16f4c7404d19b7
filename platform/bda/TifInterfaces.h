#pragma once
// Interfaces a transport-information filter offers to the network provider
// that registers it: the frequency map, the tune-request information and two
// interfaces the provider only asks for.
#include "platform/bda/TuningSpaces.h"

namespace bda {

class IFrequencyMap : public com::IUnknown {
public:
  virtual HRESULT get_FrequencyMapping(uint32_t* count, uint32_t** list) = 0;
  virtual HRESULT put_FrequencyMapping(uint32_t count, const uint32_t* list) = 0;
  virtual HRESULT get_CountryCode(uint32_t* code) = 0;
  virtual HRESULT put_CountryCode(uint32_t code) = 0;
  virtual HRESULT get_DefaultFrequencyMapping(uint32_t code, uint32_t* count, uint32_t** list) = 0;
  virtual HRESULT get_CountryCodeList(uint32_t* count, uint32_t** list) = 0;
};
inline constexpr IID IID_IFrequencyMap = {0x06FB45C1, 0x693C, 0x4EA7, {0xB7, 0x9F, 0x7A, 0x6A, 0x54, 0xD8, 0xDE, 0xF2}};

// Four notifications without arguments and one with an argument.
class ITIFNotify : public com::IUnknown {
public:
  virtual HRESULT Notify1() = 0;
  virtual HRESULT Notify2() = 0;
  virtual HRESULT Notify3() = 0;
  virtual HRESULT Notify4() = 0;
  virtual HRESULT Notify5(void* argument) = 0;
};
inline constexpr IID IID_ITIFNotify = {0xD749E960, 0x0C9F, 0x11D3, {0x8F, 0xF2, 0x00, 0xA0, 0xC9, 0x22, 0x4C, 0xF4}};

// Asked for, never called.
class ITIFMarker : public com::IUnknown {};
inline constexpr IID IID_ITIFMarker = {0xABBA0018, 0x3075, 0x11D6, {0x88, 0xA4, 0x00, 0xB0, 0xD0, 0x20, 0x0F, 0x88}};

class ITuneRequestInfo : public com::IUnknown {
public:
  virtual HRESULT GetLocatorData(ITuneRequest* request) = 0;
  virtual HRESULT GetComponentData(ITuneRequest* request) = 0;
  virtual HRESULT CreateComponentList(ITuneRequest* request) = 0;
  virtual HRESULT GetNextProgram(ITuneRequest* current, ITuneRequest** next) = 0;
  virtual HRESULT GetPreviousProgram(ITuneRequest* current, ITuneRequest** previous) = 0;
  virtual HRESULT GetNextLocator(ITuneRequest* current, ITuneRequest** next) = 0;
  virtual HRESULT GetPreviousLocator(ITuneRequest* current, ITuneRequest** previous) = 0;
};
inline constexpr IID IID_ITuneRequestInfo = {0xA3B152DF, 0x7A90, 0x4218, {0xAC, 0x54, 0x98, 0x30, 0xBE, 0xE8, 0xC0, 0xB6}};

// The outgoing interfaces a transport-information filter offers connection
// points for; nothing here ever calls them.
inline constexpr IID IID_ITIFEvents1 = {0x7D051060, 0x2E41, 0x11D2, {0x8F, 0xDA, 0x00, 0xA0, 0xC9, 0x22, 0x4C, 0xF4}};
inline constexpr IID IID_ITIFEvents2 = {0x7D051061, 0x2E41, 0x11D2, {0x8F, 0xDA, 0x00, 0xA0, 0xC9, 0x22, 0x4C, 0xF4}};

}  // namespace bda
