/*
 * Pure virtual contracts between tuning code and a tuner device; nothing is implemented here.
 * Control usually starts at a network provider, where the device filter is registered, and moves
 * on to the filter's topology, which lists node types and hands out control nodes as
 * com::IUnknown. The caller queries such a node for the interfaces it supports, and brackets its
 * settings with the change calls of the device control. Declaration order fixes the vtable layout,
 * so inserting or moving a method breaks callers built against the old order.
 */
#pragma once
// The interfaces of BDA devices and network providers: the tuner of a network
// provider, device-filter registration, the topology of a device filter with
// its control nodes, the change set of a device, and the node interfaces
// (frequency filter, LNB, demodulator, signal statistics, DiSEqC, PID map).
#include "platform/bda/BdaTypes.h"
#include "platform/bda/TuningSpaces.h"
#include "platform/dshow/FilterInterfaces.h"

namespace bda {

// A tune request is created from a tuning space, so the space is normally put before the request.
// By COM convention the getters that return interfaces hand over a counted reference, which the
// caller must release.
class ITuner : public com::IUnknown {
public:
  virtual HRESULT get_TuningSpace(ITuningSpace** space) = 0;
  virtual HRESULT put_TuningSpace(ITuningSpace* space) = 0;
  virtual HRESULT get_TuneRequest(ITuneRequest** request) = 0;
  virtual HRESULT put_TuneRequest(ITuneRequest* request) = 0;
  virtual HRESULT Validate(ITuneRequest* request) = 0;
  virtual HRESULT get_SignalStrength(int32_t* strength) = 0;
};
inline constexpr IID IID_ITuner = {0x28C52640, 0x018A, 0x11D3, {0x9D, 0x8E, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80}};

class IBDA_NetworkProvider : public com::IUnknown {
public:
  virtual HRESULT PutSignalSource(uint32_t source) = 0;
  virtual HRESULT GetSignalSource(uint32_t* source) = 0;
  virtual HRESULT GetNetworkType(GUID* type) = 0;
  virtual HRESULT PutTuningSpace(const GUID& space) = 0;
  virtual HRESULT GetTuningSpace(GUID* space) = 0;
  // The context written here is the key for UnRegisterDeviceFilter, so the caller has to keep it
  // for as long as the filter stays registered.
  virtual HRESULT RegisterDeviceFilter(com::IUnknown* filterControl, uint32_t* context) = 0;
  virtual HRESULT UnRegisterDeviceFilter(uint32_t context) = 0;
};
inline constexpr IID IID_IBDA_NetworkProvider = {0xFD501041, 0x8EBE, 0x11CE, {0x81, 0x83, 0x00, 0xAA, 0x00, 0x57, 0x7D, 0xA2}};

// Registration pairs up through the context, as with device filters: the value from RegisterTIFEx
// goes back to UnregisterTIF. The data control comes out as a plain com::IUnknown, so its user
// must query it for the interface it needs.
class IBDA_TIF_REGISTRATION : public com::IUnknown {
public:
  virtual HRESULT RegisterTIFEx(dshow::IPin* tifInputPin, uint32_t* context, com::IUnknown** mpeg2DataControl) = 0;
  virtual HRESULT UnregisterTIF(uint32_t context) = 0;
};
inline constexpr IID IID_IBDA_TIF_REGISTRATION = {0xDFEF4A68, 0xEE61, 0x415F, {0x9C, 0xCB, 0xCD, 0x95, 0xF2, 0xF9, 0x8A, 0x3A}};

// Counts are in and out: max is the room of the array, *count what the
// device has (more than max: the first max are filled).
class IBDA_Topology : public com::IUnknown {
public:
  // Loop to the smaller of *count and max, not to *count: a device with 5 node types asked with
  // max 3 reports 5 but fills only 3 entries.
  virtual HRESULT GetNodeTypes(uint32_t* count, uint32_t max, uint32_t* types) = 0;
  virtual HRESULT GetNodeDescriptors(uint32_t* count, uint32_t max, BDANODE_DESCRIPTOR* descriptors) = 0;
  virtual HRESULT GetNodeInterfaces(uint32_t nodeType, uint32_t* count, uint32_t max, GUID* interfaces) = 0;
  virtual HRESULT GetPinTypes(uint32_t* count, uint32_t max, uint32_t* types) = 0;
  virtual HRESULT GetTemplateConnections(uint32_t* count, uint32_t max, BDA_TEMPLATE_CONNECTION* connections) = 0;
  // The ids that CreatePin writes, not the pin types passed in, are what DeletePin, SetMediaType,
  // SetMedium, CreateTopology and GetControlNode take.
  virtual HRESULT CreatePin(uint32_t pinType, uint32_t* pinId) = 0;
  virtual HRESULT DeletePin(uint32_t pinId) = 0;
  virtual HRESULT SetMediaType(uint32_t pinId, dshow::AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT SetMedium(uint32_t pinId, REGPINMEDIUM* medium) = 0;
  virtual HRESULT CreateTopology(uint32_t inputPinId, uint32_t outputPinId) = 0;
  // A node is addressed by the pin pair whose path it lies on plus its node type, because one type
  // can occur on several paths.
  virtual HRESULT GetControlNode(uint32_t inputPinId, uint32_t outputPinId, uint32_t nodeType, com::IUnknown** node) = 0;
};
inline constexpr IID IID_IBDA_Topology = {0x79B56888, 0x7FEA, 0x4690, {0xB4, 0x5D, 0x38, 0xFD, 0x3C, 0x78, 0x49, 0xBE}};

// The usual order is StartChanges, then the node setters, then CheckChanges and CommitChanges, so
// that a driver can apply a whole tuning set together instead of retuning after each value.
class IBDA_DeviceControl : public com::IUnknown {
public:
  virtual HRESULT StartChanges() = 0;
  virtual HRESULT CheckChanges() = 0;
  virtual HRESULT CommitChanges() = 0;
  // The state is a plain uint32_t holding a BDA_CHANGE_STATE value: 0 for complete, 1 for pending.
  virtual HRESULT GetChangeState(uint32_t* state) = 0;
};
inline constexpr IID IID_IBDA_DeviceControl = {0xFD0A5AF3, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

// The real frequency is the frequency times the multiplier. With a multiplier of 1000 a value of
// 11778000 means 11.778 GHz, which in plain hertz would not fit 32 bits (at most 4294967295).
// Change one of the two and the other has to match.
class IBDA_FrequencyFilter : public com::IUnknown {
public:
  virtual HRESULT put_Autotune(uint32_t plan) = 0;
  virtual HRESULT get_Autotune(uint32_t* plan) = 0;
  virtual HRESULT put_Frequency(uint32_t frequency) = 0;  // in multiplier units
  virtual HRESULT get_Frequency(uint32_t* frequency) = 0;
  virtual HRESULT put_Polarity(Polarisation pol) = 0;
  virtual HRESULT get_Polarity(Polarisation* pol) = 0;
  virtual HRESULT put_Range(uint32_t range) = 0;
  virtual HRESULT get_Range(uint32_t* range) = 0;
  virtual HRESULT put_Bandwidth(uint32_t mhz) = 0;
  virtual HRESULT get_Bandwidth(uint32_t* mhz) = 0;
  virtual HRESULT put_FrequencyMultiplier(uint32_t multiplier) = 0;
  virtual HRESULT get_FrequencyMultiplier(uint32_t* multiplier) = 0;
};
// The interface id is the property set's GUID itself, so one constant serves both for querying the
// node and for addressing its properties.
inline constexpr IID IID_IBDA_FrequencyFilter = KSPROPSETID_BdaFrequencyFilter;

// The receiver picks the oscillator by comparing the transponder with the switch frequency. For a
// universal LNB (9750000, 10600000, switch 11700000 kHz) a transponder at 11778000 lies above the
// switch, so the high oscillator applies and 11778000 - 10600000 = 1178000 kHz reaches the tuner.
class IBDA_LNBInfo : public com::IUnknown {
public:
  virtual HRESULT put_LocalOscilatorFrequencyLowBand(uint32_t kHz) = 0;
  virtual HRESULT get_LocalOscilatorFrequencyLowBand(uint32_t* kHz) = 0;
  virtual HRESULT put_LocalOscilatorFrequencyHighBand(uint32_t kHz) = 0;
  virtual HRESULT get_LocalOscilatorFrequencyHighBand(uint32_t* kHz) = 0;
  virtual HRESULT put_HighLowSwitchFrequency(uint32_t kHz) = 0;
  virtual HRESULT get_HighLowSwitchFrequency(uint32_t* kHz) = 0;
};
inline constexpr IID IID_IBDA_LNBInfo = KSPROPSETID_BdaLNBInfo;

// The setters take pointers, as the system's do.
class IBDA_DigitalDemodulator : public com::IUnknown {
public:
  // Since setters and getters share one parameter type, only the method name tells the direction;
  // a setter's argument must be a variable, not a constant.
  virtual HRESULT put_ModulationType(ModulationType* v) = 0;
  virtual HRESULT get_ModulationType(ModulationType* v) = 0;
  virtual HRESULT put_InnerFECMethod(FECMethod* v) = 0;
  virtual HRESULT get_InnerFECMethod(FECMethod* v) = 0;
  virtual HRESULT put_InnerFECRate(BinaryConvolutionCodeRate* v) = 0;
  virtual HRESULT get_InnerFECRate(BinaryConvolutionCodeRate* v) = 0;
  virtual HRESULT put_OuterFECMethod(FECMethod* v) = 0;
  virtual HRESULT get_OuterFECMethod(FECMethod* v) = 0;
  virtual HRESULT put_OuterFECRate(BinaryConvolutionCodeRate* v) = 0;
  virtual HRESULT get_OuterFECRate(BinaryConvolutionCodeRate* v) = 0;
  virtual HRESULT put_SymbolRate(uint32_t* v) = 0;
  virtual HRESULT get_SymbolRate(uint32_t* v) = 0;
  virtual HRESULT put_SpectralInversion(SpectralInversion* v) = 0;
  virtual HRESULT get_SpectralInversion(SpectralInversion* v) = 0;
};
inline constexpr IID IID_IBDA_DigitalDemodulator = KSPROPSETID_BdaDigitalDemodulator;

// Derives from the first demodulator interface, so the inherited methods keep their slots and the
// new ones follow. It has an id of its own: a node that answers only the older id must not be cast
// to this type.
class IBDA_DigitalDemodulator2 : public IBDA_DigitalDemodulator {
public:
  virtual HRESULT put_GuardInterval(GuardInterval* v) = 0;
  virtual HRESULT get_GuardInterval(GuardInterval* v) = 0;
  virtual HRESULT put_TransmissionMode(TransmissionMode* v) = 0;
  virtual HRESULT get_TransmissionMode(TransmissionMode* v) = 0;
  virtual HRESULT put_RollOff(RollOff* v) = 0;
  virtual HRESULT get_RollOff(RollOff* v) = 0;
  virtual HRESULT put_Pilot(Pilot* v) = 0;
  virtual HRESULT get_Pilot(Pilot* v) = 0;
};
inline constexpr IID IID_IBDA_DigitalDemodulator2 = {0x525ED3EE, 0x5CF3, 0x4E1E, {0x9A, 0x06, 0x53, 0x68, 0xA8, 0x4F, 0x9A, 0x6E}};

class IBDA_SignalStatistics : public com::IUnknown {
public:
  virtual HRESULT put_SignalStrength(int32_t v) = 0;
  virtual HRESULT get_SignalStrength(int32_t* v) = 0;
  virtual HRESULT put_SignalQuality(int32_t v) = 0;
  virtual HRESULT get_SignalQuality(int32_t* v) = 0;
  // Present and locked are single bytes, unlike the 32-bit values around them; a getter writes one
  // byte only.
  virtual HRESULT put_SignalPresent(uint8_t v) = 0;
  virtual HRESULT get_SignalPresent(uint8_t* v) = 0;
  virtual HRESULT put_SignalLocked(uint8_t v) = 0;
  virtual HRESULT get_SignalLocked(uint8_t* v) = 0;
  virtual HRESULT put_SampleTime(int32_t v) = 0;
  virtual HRESULT get_SampleTime(int32_t* v) = 0;
};
inline constexpr IID IID_IBDA_SignalStatistics = KSPROPSETID_BdaSignalStats;

// The request id ties a response to the command sent with the same id, so a caller with several
// commands under way needs distinct ids.
class IBDA_DiseqCommand : public com::IUnknown {
public:
  virtual HRESULT put_EnableDiseqCommands(uint8_t enable) = 0;
  virtual HRESULT put_DiseqLNBSource(uint32_t source) = 0;
  virtual HRESULT put_DiseqUseToneBurst(uint8_t use) = 0;
  virtual HRESULT put_DiseqRepeats(uint32_t repeats) = 0;
  virtual HRESULT put_DiseqSendCommand(uint32_t requestId, uint32_t length, const uint8_t* command) = 0;
  virtual HRESULT get_DiseqResponse(uint32_t requestId, uint32_t* length, uint8_t* response) = 0;
};
inline constexpr IID IID_IBDA_DiseqCommand = KSPROPSETID_BdaDiseqCommand;

class IEnumPIDMap : public com::IUnknown {
public:
  // Only the first *received entries of maps are filled, which can be fewer than count at the end
  // of the list.
  virtual HRESULT Next(uint32_t count, PID_MAP* maps, uint32_t* received) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPIDMap** out) = 0;
};
inline constexpr IID IID_IEnumPIDMap = {0xAFB6C2A2, 0x2C41, 0x11D3, {0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A}};

class IMPEG2PIDMap : public com::IUnknown {
public:
  // One content value covers all PIDs of the call. Tables (MEDIA_MPEG2_PSI) and audio or video
  // (MEDIA_ELEMENTARY_STREAM) therefore need separate calls.
  virtual HRESULT MapPID(uint32_t count, const uint32_t* pids, MEDIA_SAMPLE_CONTENT content) = 0;
  virtual HRESULT UnmapPID(uint32_t count, const uint32_t* pids) = 0;
  virtual HRESULT EnumPIDMap(IEnumPIDMap** out) = 0;
};
inline constexpr IID IID_IMPEG2PIDMap = {0xAFB6C2A1, 0x2C41, 0x11D3, {0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A}};

}  // namespace bda
