/*
 * Declares the abstract COM interfaces through which a tuning request is built and read, each
 * beside the IID that names it for QueryInterface. A tuning space describes the network and its
 * default locator, and creates tune requests; a request leads back to its space and carries a
 * locator with the signal parameters. Shared code can work on the base interfaces, while derived
 * ones add what one kind of network needs. The methods report through an HRESULT and hand results
 * out through pointers.
 */
#pragma once
// Tuning spaces, locators and tune requests: what a network provider is told
// to tune, as the system's tuning model describes it; the classes by CLSID.
#include "platform/bda/BdaTypes.h"
#include "platform/com/TaskMem.h"

namespace bda {

using com::BSTR;

// The order of the virtual methods sets their vtable slots, so implementers and callers must be
// built against the same order; a method inserted here also shifts the slots of the derived
// locators.
class ILocator : public com::IUnknown {
public:
  virtual HRESULT get_CarrierFrequency(int32_t* frequency) = 0;  // kHz
  virtual HRESULT put_CarrierFrequency(int32_t frequency) = 0;
  virtual HRESULT get_InnerFEC(FECMethod* fec) = 0;
  virtual HRESULT put_InnerFEC(FECMethod fec) = 0;
  virtual HRESULT get_InnerFECRate(BinaryConvolutionCodeRate* rate) = 0;
  virtual HRESULT put_InnerFECRate(BinaryConvolutionCodeRate rate) = 0;
  virtual HRESULT get_OuterFEC(FECMethod* fec) = 0;
  virtual HRESULT put_OuterFEC(FECMethod fec) = 0;
  virtual HRESULT get_OuterFECRate(BinaryConvolutionCodeRate* rate) = 0;
  virtual HRESULT put_OuterFECRate(BinaryConvolutionCodeRate rate) = 0;
  virtual HRESULT get_Modulation(ModulationType* modulation) = 0;
  virtual HRESULT put_Modulation(ModulationType modulation) = 0;
  virtual HRESULT get_SymbolRate(int32_t* rate) = 0;
  virtual HRESULT put_SymbolRate(int32_t rate) = 0;
  virtual HRESULT Clone(ILocator** out) = 0;
};
inline constexpr IID IID_ILocator = {0x286D7F89, 0x760C, 0x4F89, {0x80, 0xC4, 0x66, 0x84, 0x1D, 0x25, 0x07, 0xAA}};

// Adds no method; its own IID still lets a caller ask an object for this interface.
class IDigitalLocator : public ILocator {};
inline constexpr IID IID_IDigitalLocator = {0x19B595D8, 0x839A, 0x47F0, {0x96, 0xDF, 0x4F, 0x19, 0x4F, 0x3C, 0x76, 0x8C}};

class IDVBCLocator : public IDigitalLocator {};
inline constexpr IID IID_IDVBCLocator = {0x6E42F36E, 0x1DD2, 0x43C4, {0x9F, 0x78, 0x69, 0xD2, 0x5A, 0xE3, 0x90, 0x34}};

class IDVBSLocator : public IDigitalLocator {
public:
  virtual HRESULT get_SignalPolarisation(Polarisation* pol) = 0;
  virtual HRESULT put_SignalPolarisation(Polarisation pol) = 0;
  // The side travels apart from the position, so a reader needs both values to place the
  // satellite.
  virtual HRESULT get_WestPosition(bool* west) = 0;
  virtual HRESULT put_WestPosition(bool west) = 0;
  virtual HRESULT get_OrbitalPosition(int32_t* position) = 0;
  virtual HRESULT put_OrbitalPosition(int32_t position) = 0;
};
inline constexpr IID IID_IDVBSLocator = {0x3D7C353C, 0x0D04, 0x45F1, {0xA7, 0x42, 0xF9, 0x7C, 0xC1, 0x18, 0x8D, 0xC8}};

class IDVBTLocator : public IDigitalLocator {
public:
  // In MHz, unlike the carrier's kHz: an 8 MHz channel is 8 here, not 8000.
  virtual HRESULT get_Bandwidth(int32_t* mhz) = 0;
  virtual HRESULT put_Bandwidth(int32_t mhz) = 0;
};
inline constexpr IID IID_IDVBTLocator = {0x8664DA16, 0xDDA2, 0x42AC, {0x92, 0x6A, 0xC1, 0x8F, 0x91, 0x27, 0xC3, 0x02}};

class IATSCLocator : public IDigitalLocator {
public:
  virtual HRESULT get_PhysicalChannel(int32_t* channel) = 0;
  virtual HRESULT put_PhysicalChannel(int32_t channel) = 0;
};
inline constexpr IID IID_IATSCLocator = {0xBF8D986F, 0x8C2B, 0x4131, {0x94, 0xD7, 0x4D, 0x3D, 0x9F, 0xCC, 0x21, 0xEF}};

// CreateTuneRequest below needs this name, while ITuneRequest itself names ITuningSpace; the
// forward declaration breaks the circle.
class ITuneRequest;

class ITuningSpace : public com::IUnknown {
public:
  // The getter hands out a BSTR, which by COM convention the caller frees; the setter takes a
  // plain char16_t string without a length.
  virtual HRESULT get_UniqueName(BSTR* name) = 0;
  virtual HRESULT put_UniqueName(const char16_t* name) = 0;
  virtual HRESULT get_FriendlyName(BSTR* name) = 0;
  virtual HRESULT put_FriendlyName(const char16_t* name) = 0;
  virtual HRESULT get_NetworkType(GUID* type) = 0;
  virtual HRESULT put_NetworkType(const GUID& type) = 0;
  virtual HRESULT get_FrequencyMapping(BSTR* mapping) = 0;
  virtual HRESULT put_FrequencyMapping(const char16_t* mapping) = 0;
  virtual HRESULT get_DefaultLocator(ILocator** locator) = 0;
  virtual HRESULT put_DefaultLocator(ILocator* locator) = 0;
  virtual HRESULT CreateTuneRequest(ITuneRequest** request) = 0;
  virtual HRESULT Clone(ITuningSpace** out) = 0;
};
inline constexpr IID IID_ITuningSpace = {0x061C6E30, 0xE622, 0x11D2, {0x94, 0x93, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80}};

class IDVBTuningSpace : public ITuningSpace {
public:
  virtual HRESULT get_SystemType(DVBSystemType* type) = 0;
  virtual HRESULT put_SystemType(DVBSystemType type) = 0;
};
inline constexpr IID IID_IDVBTuningSpace = {0xADA0B268, 0x3B19, 0x4E5B, {0xAC, 0xC4, 0x49, 0xF8, 0x52, 0xBE, 0x13, 0xBA}};

// A separate interface with its own IID, so code holding an IDVBTuningSpace has to query for it to
// reach the network id.
class IDVBTuningSpace2 : public IDVBTuningSpace {
public:
  virtual HRESULT get_NetworkID(int32_t* id) = 0;
  virtual HRESULT put_NetworkID(int32_t id) = 0;
};
inline constexpr IID IID_IDVBTuningSpace2 = {0x843188B4, 0xCE62, 0x43DB, {0x96, 0x6B, 0x81, 0x45, 0xA0, 0x94, 0xE0, 0x40}};

class IDVBSTuningSpace : public IDVBTuningSpace2 {
public:
  // The oscillators and the switch point are in kHz, like the carrier frequency. A universal
  // Ku-band LNB has oscillators at 9750000 and 10600000 and switches at 11700000.
  virtual HRESULT get_LowOscillator(int32_t* kHz) = 0;
  virtual HRESULT put_LowOscillator(int32_t kHz) = 0;
  virtual HRESULT get_HighOscillator(int32_t* kHz) = 0;
  virtual HRESULT put_HighOscillator(int32_t kHz) = 0;
  virtual HRESULT get_LNBSwitch(int32_t* kHz) = 0;
  virtual HRESULT put_LNBSwitch(int32_t kHz) = 0;
  virtual HRESULT get_InputRange(BSTR* range) = 0;
  virtual HRESULT put_InputRange(const char16_t* range) = 0;
  virtual HRESULT get_SpectralInversion(SpectralInversion* inversion) = 0;
  virtual HRESULT put_SpectralInversion(SpectralInversion inversion) = 0;
};
inline constexpr IID IID_IDVBSTuningSpace = {0xCDF7BE60, 0xD954, 0x42FD, {0xA9, 0x72, 0x78, 0x97, 0x19, 0x58, 0xE4, 0x70}};

// Derives from ITuningSpace directly, so this interface offers no DVB system type or network id.
class IATSCTuningSpace : public ITuningSpace {};
inline constexpr IID IID_IATSCTuningSpace = {0x0369B4E2, 0x45B6, 0x11D3, {0xB6, 0x50, 0x00, 0xC0, 0x4F, 0x79, 0x49, 0x8E}};

class ITuneRequest : public com::IUnknown {
public:
  // There is no matching setter: this interface gives no way to move a request to another space.
  virtual HRESULT get_TuningSpace(ITuningSpace** space) = 0;
  virtual HRESULT get_Locator(ILocator** locator) = 0;
  virtual HRESULT put_Locator(ILocator* locator) = 0;
  virtual HRESULT Clone(ITuneRequest** out) = 0;
};
inline constexpr IID IID_ITuneRequest = {0x07DDC146, 0xFC3D, 0x11D2, {0x9D, 0x8C, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80}};

// These name classes to create, whereas the IIDs above name interfaces to ask for. Cable and
// terrestrial have a locator class each but no tuning-space class of their own here.
inline constexpr com::CLSID CLSID_DVBTuningSpace = {0xC6B14B32, 0x76AA, 0x4A86, {0xA7, 0xAC, 0x5C, 0x79, 0xAA, 0xF5, 0x8D, 0xA7}};
inline constexpr com::CLSID CLSID_DVBSTuningSpace = {0xB64016F3, 0xC9A2, 0x4066, {0x96, 0xF0, 0xBD, 0x95, 0x63, 0x31, 0x47, 0x26}};
inline constexpr com::CLSID CLSID_ATSCTuningSpace = {0xA2E30750, 0x6C3D, 0x11D3, {0xB6, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0x49, 0x8E}};
inline constexpr com::CLSID CLSID_DVBCLocator = {0xC531D9FD, 0x9685, 0x4028, {0x8B, 0x68, 0x6E, 0x12, 0x32, 0x07, 0x9F, 0x1E}};
inline constexpr com::CLSID CLSID_DVBSLocator = {0x1DF7D126, 0x4050, 0x47F0, {0xA7, 0xCF, 0x4C, 0x4C, 0xA9, 0x24, 0x13, 0x33}};
inline constexpr com::CLSID CLSID_DVBTLocator = {0x9CD64701, 0xBDF3, 0x4D14, {0x8E, 0x03, 0xF1, 0x29, 0x83, 0xD8, 0x66, 0x64}};
inline constexpr com::CLSID CLSID_ATSCLocator = {0x8872FF1B, 0x98FA, 0x4D7A, {0x8D, 0x93, 0xC9, 0xF1, 0x05, 0x5F, 0x85, 0xBB}};

}  // namespace bda
