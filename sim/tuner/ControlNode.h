/*
 * Declares one COM object that can stand for any node of a tuner, with the node type fixed at
 * construction. The public methods are thin: they check pointers, then use the private helpers,
 * which narrow or widen values to 32 bits and pass them to Send. The object keeps no settings of
 * its own, so two objects for the same node see the same device state.
 */
#pragma once
// A control node of a simulated tuner, as IBDA_Topology::GetControlNode hands
// it out: the node interfaces its type offers, each call turned into the
// node property request the kernel-streaming proxy would send.
#include <memory>

#include "platform/bda/BdaInterfaces.h"
#include "platform/com/ComObject.h"
#include "sim/tuner/BdaDevice.h"

namespace sim {

// Inherits all node interfaces at once, whatever the node type; NonDelegatingQueryInterface picks
// the base that matches the requested IID, and clients should reach the others only through it.
class TSimControlNode final : public com::TUnknown,
                              public bda::IBDA_FrequencyFilter,
                              public bda::IBDA_LNBInfo,
                              public bda::IBDA_DigitalDemodulator2,
                              public bda::IBDA_SignalStatistics,
                              public bda::IBDA_DiseqCommand,
                              public bda::IMPEG2PIDMap {
public:
  // nodeType is the type number from the device's node list, not an index into the interfaces. An
  // unknown number is accepted here and shows up later as a node without node interfaces.
  TSimControlNode(std::shared_ptr<TSimBdaDevice> device, uint32_t nodeType);
  COM_DECLARE_UNKNOWN(bda::IBDA_FrequencyFilter)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  // IBDA_FrequencyFilter
  com::HRESULT put_Autotune(uint32_t plan) override;
  // Both Autotune methods return E_NOTIMPL and leave *plan untouched.
  com::HRESULT get_Autotune(uint32_t* plan) override;
  com::HRESULT put_Frequency(uint32_t v) override;
  // Like the other single-value getters that reach the device, this one writes its output even
  // when the call fails, so check the result before using the value.
  com::HRESULT get_Frequency(uint32_t* v) override;
  com::HRESULT put_Polarity(bda::Polarisation v) override;
  com::HRESULT get_Polarity(bda::Polarisation* v) override;
  com::HRESULT put_Range(uint32_t v) override;
  com::HRESULT get_Range(uint32_t* v) override;
  com::HRESULT put_Bandwidth(uint32_t v) override;
  com::HRESULT get_Bandwidth(uint32_t* v) override;
  com::HRESULT put_FrequencyMultiplier(uint32_t v) override;
  com::HRESULT get_FrequencyMultiplier(uint32_t* v) override;
  // IBDA_LNBInfo
  com::HRESULT put_LocalOscilatorFrequencyLowBand(uint32_t v) override;
  com::HRESULT get_LocalOscilatorFrequencyLowBand(uint32_t* v) override;
  com::HRESULT put_LocalOscilatorFrequencyHighBand(uint32_t v) override;
  com::HRESULT get_LocalOscilatorFrequencyHighBand(uint32_t* v) override;
  com::HRESULT put_HighLowSwitchFrequency(uint32_t v) override;
  com::HRESULT get_HighLowSwitchFrequency(uint32_t* v) override;
  // IBDA_DigitalDemodulator2
  com::HRESULT put_ModulationType(bda::ModulationType* v) override;
  // The setters of this interface take pointers too, unlike those of the other interfaces, and
  // read the value before the call returns.
  com::HRESULT get_ModulationType(bda::ModulationType* v) override;
  com::HRESULT put_InnerFECMethod(bda::FECMethod* v) override;
  com::HRESULT get_InnerFECMethod(bda::FECMethod* v) override;
  com::HRESULT put_InnerFECRate(bda::BinaryConvolutionCodeRate* v) override;
  com::HRESULT get_InnerFECRate(bda::BinaryConvolutionCodeRate* v) override;
  com::HRESULT put_OuterFECMethod(bda::FECMethod* v) override;
  com::HRESULT get_OuterFECMethod(bda::FECMethod* v) override;
  com::HRESULT put_OuterFECRate(bda::BinaryConvolutionCodeRate* v) override;
  com::HRESULT get_OuterFECRate(bda::BinaryConvolutionCodeRate* v) override;
  com::HRESULT put_SymbolRate(uint32_t* v) override;
  com::HRESULT get_SymbolRate(uint32_t* v) override;
  com::HRESULT put_SpectralInversion(bda::SpectralInversion* v) override;
  com::HRESULT get_SpectralInversion(bda::SpectralInversion* v) override;
  com::HRESULT put_GuardInterval(bda::GuardInterval* v) override;
  com::HRESULT get_GuardInterval(bda::GuardInterval* v) override;
  com::HRESULT put_TransmissionMode(bda::TransmissionMode* v) override;
  com::HRESULT get_TransmissionMode(bda::TransmissionMode* v) override;
  com::HRESULT put_RollOff(bda::RollOff* v) override;
  com::HRESULT get_RollOff(bda::RollOff* v) override;
  com::HRESULT put_Pilot(bda::Pilot* v) override;
  com::HRESULT get_Pilot(bda::Pilot* v) override;
  // IBDA_SignalStatistics
  com::HRESULT put_SignalStrength(int32_t v) override;
  com::HRESULT get_SignalStrength(int32_t* v) override;
  com::HRESULT put_SignalQuality(int32_t v) override;
  com::HRESULT get_SignalQuality(int32_t* v) override;
  com::HRESULT put_SignalPresent(uint8_t v) override;
  com::HRESULT get_SignalPresent(uint8_t* v) override;
  com::HRESULT put_SignalLocked(uint8_t v) override;
  com::HRESULT get_SignalLocked(uint8_t* v) override;
  com::HRESULT put_SampleTime(int32_t v) override;
  com::HRESULT get_SampleTime(int32_t* v) override;
  // IBDA_DiseqCommand
  com::HRESULT put_EnableDiseqCommands(uint8_t v) override;
  com::HRESULT put_DiseqLNBSource(uint32_t v) override;
  com::HRESULT put_DiseqUseToneBurst(uint8_t v) override;
  com::HRESULT put_DiseqRepeats(uint32_t v) override;
  com::HRESULT put_DiseqSendCommand(uint32_t requestId, uint32_t length, const uint8_t* command) override;
  // Set *length to the size of response before calling; at most 8 bytes are copied.
  com::HRESULT get_DiseqResponse(uint32_t requestId, uint32_t* length, uint8_t* response) override;
  // IMPEG2PIDMap
  com::HRESULT MapPID(uint32_t count, const uint32_t* pids, bda::MEDIA_SAMPLE_CONTENT content) override;
  // The count must match the array; a null array is accepted only with a count of 0.
  com::HRESULT UnmapPID(uint32_t count, const uint32_t* pids) override;
  // The result is a snapshot; call again to see later changes.
  com::HRESULT EnumPIDMap(bda::IEnumPIDMap** out) override;

private:
  // Sends four bytes for every property, also for the one-byte flags.
  com::HRESULT SetU32(const com::GUID& set, uint32_t id, uint32_t v);
  // width is the size of the answer asked for, in bytes: 4 by default, 1 from GetFlag.
  com::HRESULT GetU32(const com::GUID& set, uint32_t id, uint32_t* v, uint32_t width = 4);
  // Takes no property set because it always reads from the signal statistics.
  com::HRESULT GetFlag(uint32_t id, uint8_t* v);
  template <class T>
  com::HRESULT PutPtr(const com::GUID& set, uint32_t id, T* v) {
    // Null is refused here, before the value is read.
    return v ? SetU32(set, id, uint32_t(*v)) : com::E_POINTER;
  }
  // Reads into a 32-bit local first, so T may be an enum or a signed type without its address
  // being treated as a uint32_t pointer.
  template <class T>
  com::HRESULT GetAs(const com::GUID& set, uint32_t id, T* v) {
    if (!v) return com::E_POINTER;
    uint32_t u = 0;
    const com::HRESULT hr = GetU32(set, id, &u);
    *v = T(u);
    return hr;
  }
  // data is not const because a get is answered in place; returned matters only to callers with
  // variable-length answers, such as EnumPIDMap.
  com::HRESULT Send(bool set, const com::GUID& ps, uint32_t id, std::vector<uint8_t>& data, uint32_t* returned = nullptr);

  // Shared ownership keeps the device alive as long as a client holds the node.
  std::shared_ptr<TSimBdaDevice> device_;
  // Sent with each request and used to look up the offered interfaces, so it must stay the same
  // for the object's lifetime.
  const uint32_t type_;
};

}  // namespace sim
