/*
 * Translates COM calls on a tuner node into property requests and their answers back into values.
 * The single-value setters and getters go through SetU32 and GetU32, while DiSEqC messages and PID
 * lists build their own little-endian blocks; both ways end in Send, which adds the node type and
 * calls the device. Nothing is cached, so each implemented getter asks the device again.
 * QueryInterface exposes only what the device lists for this node type. PID lists come back as a
 * separate enumerator object with its own copy of the entries.
 */
#include "sim/tuner/ControlNode.h"

#include <algorithm>

#include "platform/bda/KsProperty.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"

namespace sim {

namespace {

using namespace bda;

// The PID list a node reported, handed out as IEnumPIDMap.
class TPidMapEnum final : public com::TUnknown, public IEnumPIDMap {
public:
  // The enumerator owns its list, so mapping or unmapping PIDs later does not change what it hands
  // out.
  explicit TPidMapEnum(std::vector<PID_MAP> maps, size_t at = 0) : maps_(std::move(maps)), at_(at) {}
  COM_DECLARE_UNKNOWN(IEnumPIDMap)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == IID_IEnumPIDMap) return com::GetInterface(static_cast<IEnumPIDMap*>(this), out);
    return com::TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Copies as many entries as remain and reports the number through received, which may be null.
  // With 3 left and count 5 it fills 3 and returns S_FALSE; S_OK means the full count was
  // delivered.
  com::HRESULT Next(uint32_t count, PID_MAP* maps, uint32_t* received) override {
    if (!maps) return com::E_POINTER;
    uint32_t n = 0;
    for (; n < count && at_ < maps_.size(); ++n) maps[n] = maps_[at_++];
    if (received) *received = n;
    return n == count ? com::S_OK : com::S_FALSE;
  }
  com::HRESULT Skip(uint32_t count) override {
    // The sum is formed in size_t and capped at the list's size, so Next can rely on at_ never
    // passing the end.
    at_ = std::min(maps_.size(), at_ + count);
    return at_ < maps_.size() ? com::S_OK : com::S_FALSE;
  }
  com::HRESULT Reset() override {
    at_ = 0;
    return com::S_OK;
  }
  // The clone starts at the current position, not at the beginning, and then moves on its own.
  com::HRESULT Clone(IEnumPIDMap** out) override {
    if (!out) return com::E_POINTER;
    auto copy = com::Make<TPidMapEnum>(maps_, at_);
    return copy->QueryInterface(IID_IEnumPIDMap, reinterpret_cast<void**>(out));
  }

private:
  std::vector<PID_MAP> maps_;
  size_t at_;
};

// Packs each value as four little-endian bytes: {7, 4} becomes 07 00 00 00 04 00 00 00.
std::vector<uint8_t> U32Block(std::initializer_list<uint32_t> values) {
  rtl::ByteWriter w;
  for (uint32_t v : values) w.u32le(v);
  return w.data();
}

}  // namespace

TSimControlNode::TSimControlNode(std::shared_ptr<TSimBdaDevice> device, uint32_t nodeType)
    : device_(std::move(device)), type_(nodeType) {}

// The class implements every node interface, so a cast alone would succeed for any node; the
// device's list decides first. An RF node without DiSEqC, for example, does not hand out
// IBDA_DiseqCommand. IIDs that are not listed, IUnknown among them, go to the base class, and a
// node type the device does not know offers no node interface at all.
com::HRESULT TSimControlNode::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  const BdaNode* node = device_->Node(type_);
  const bool offered = node && std::ranges::count(node->interfaces, iid) > 0;
  if (offered) {
    if (iid == IID_IBDA_FrequencyFilter) return com::GetInterface(static_cast<IBDA_FrequencyFilter*>(this), out);
    if (iid == IID_IBDA_LNBInfo) return com::GetInterface(static_cast<IBDA_LNBInfo*>(this), out);
    // Both IIDs get the same pointer, since the second interface extends the first.
    if (iid == IID_IBDA_DigitalDemodulator || iid == IID_IBDA_DigitalDemodulator2)
      return com::GetInterface(static_cast<IBDA_DigitalDemodulator2*>(this), out);
    if (iid == IID_IBDA_SignalStatistics) return com::GetInterface(static_cast<IBDA_SignalStatistics*>(this), out);
    if (iid == IID_IBDA_DiseqCommand) return com::GetInterface(static_cast<IBDA_DiseqCommand*>(this), out);
    if (iid == IID_IMPEG2PIDMap) return com::GetInterface(static_cast<IMPEG2PIDMap*>(this), out);
  }
  return com::TUnknown::NonDelegatingQueryInterface(iid, out);
}

// The property, flags and node type travel twice: packed in the request block, which becomes the
// call's instance, and as separate arguments. data is the input of a set and, for a get, the
// buffer the answer is written into, so a getter must size it before calling.
com::HRESULT TSimControlNode::Send(bool set, const com::GUID& ps, uint32_t id, std::vector<uint8_t>& data,
                                   uint32_t* returned) {
  const uint32_t flags = (set ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET) | KSPROPERTY_TYPE_TOPOLOGY;
  const std::vector<uint8_t> request = KsRequestBytes(ps, id, flags, type_);
  return device_->Call(KsKind::Property, KsTarget::Node, ps, id, flags, type_, request.data(), uint32_t(request.size()),
                       data.data(), uint32_t(data.size()), returned);
}

com::HRESULT TSimControlNode::SetU32(const com::GUID& set, uint32_t id, uint32_t v) {
  std::vector<uint8_t> data = U32Block({v});
  return Send(true, set, id, data);
}

// The buffer starts zeroed and *v is written whatever the result, so a refused call, as on an
// unplugged device, leaves 0 there along with the error code. A width below 4 takes just the first
// byte.
com::HRESULT TSimControlNode::GetU32(const com::GUID& set, uint32_t id, uint32_t* v, uint32_t width) {
  if (!v) return com::E_POINTER;
  std::vector<uint8_t> data(width);
  const com::HRESULT hr = Send(false, set, id, data);
  rtl::ByteReader r(data.data(), data.size());
  *v = width >= 4 ? r.u32le() : r.u8();
  return hr;
}

com::HRESULT TSimControlNode::GetFlag(uint32_t id, uint8_t* v) {
  // A BOOLEAN statistic: one byte.
  if (!v) return com::E_POINTER;
  // GetU32 stores four bytes, too many for the caller's single byte, so the value passes through a
  // local.
  uint32_t u = 0;
  const com::HRESULT hr = GetU32(KSPROPSETID_BdaSignalStats, id, &u, 1);
  *v = uint8_t(u);
  return hr;
}

// ---- frequency filter ----
com::HRESULT TSimControlNode::put_Autotune(uint32_t) { return com::E_NOTIMPL; }
// Autotune is answered here without a device call, so it leaves no record.
com::HRESULT TSimControlNode::get_Autotune(uint32_t*) { return com::E_NOTIMPL; }
// Values pass unchanged in both directions: no unit conversion or range check happens here, and
// any refusal comes from the device.
com::HRESULT TSimControlNode::put_Frequency(uint32_t v) { return SetU32(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, v); }
com::HRESULT TSimControlNode::get_Frequency(uint32_t* v) { return GetU32(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, v); }
com::HRESULT TSimControlNode::put_Polarity(Polarisation v) { return SetU32(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_POLARITY, uint32_t(v)); }
com::HRESULT TSimControlNode::get_Polarity(Polarisation* v) { return GetAs(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_POLARITY, v); }
com::HRESULT TSimControlNode::put_Range(uint32_t v) { return SetU32(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_RANGE, v); }
com::HRESULT TSimControlNode::get_Range(uint32_t* v) { return GetU32(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_RANGE, v); }
com::HRESULT TSimControlNode::put_Bandwidth(uint32_t v) { return SetU32(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, v); }
com::HRESULT TSimControlNode::get_Bandwidth(uint32_t* v) { return GetU32(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, v); }
com::HRESULT TSimControlNode::put_FrequencyMultiplier(uint32_t v) { return SetU32(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER, v); }
com::HRESULT TSimControlNode::get_FrequencyMultiplier(uint32_t* v) { return GetU32(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER, v); }

// ---- LNB ----
com::HRESULT TSimControlNode::put_LocalOscilatorFrequencyLowBand(uint32_t v) { return SetU32(KSPROPSETID_BdaLNBInfo, KSPROPERTY_BDA_LNB_LOF_LOW_BAND, v); }
com::HRESULT TSimControlNode::get_LocalOscilatorFrequencyLowBand(uint32_t* v) { return GetU32(KSPROPSETID_BdaLNBInfo, KSPROPERTY_BDA_LNB_LOF_LOW_BAND, v); }
com::HRESULT TSimControlNode::put_LocalOscilatorFrequencyHighBand(uint32_t v) { return SetU32(KSPROPSETID_BdaLNBInfo, KSPROPERTY_BDA_LNB_LOF_HIGH_BAND, v); }
com::HRESULT TSimControlNode::get_LocalOscilatorFrequencyHighBand(uint32_t* v) { return GetU32(KSPROPSETID_BdaLNBInfo, KSPROPERTY_BDA_LNB_LOF_HIGH_BAND, v); }
com::HRESULT TSimControlNode::put_HighLowSwitchFrequency(uint32_t v) { return SetU32(KSPROPSETID_BdaLNBInfo, KSPROPERTY_BDA_LNB_SWITCH_FREQUENCY, v); }
com::HRESULT TSimControlNode::get_HighLowSwitchFrequency(uint32_t* v) { return GetU32(KSPROPSETID_BdaLNBInfo, KSPROPERTY_BDA_LNB_SWITCH_FREQUENCY, v); }

// ---- demodulator ----
#define SIM_DEMOD(Name, Type, Id)                                                                  \
  com::HRESULT TSimControlNode::put_##Name(Type* v) { return PutPtr(KSPROPSETID_BdaDigitalDemodulator, Id, v); } \
  com::HRESULT TSimControlNode::get_##Name(Type* v) { return GetAs(KSPROPSETID_BdaDigitalDemodulator, Id, v); }
// Each line defines a put and get pair. Both take a pointer and return E_POINTER for null without
// reaching the device. Enums and the symbol rate alike travel as 32-bit values: a symbol rate of
// 27500 (0x6B6C) is sent as 6C 6B 00 00.
SIM_DEMOD(ModulationType, ModulationType, KSPROPERTY_BDA_MODULATION_TYPE)
SIM_DEMOD(InnerFECMethod, FECMethod, KSPROPERTY_BDA_INNER_FEC_TYPE)
SIM_DEMOD(InnerFECRate, BinaryConvolutionCodeRate, KSPROPERTY_BDA_INNER_FEC_RATE)
SIM_DEMOD(OuterFECMethod, FECMethod, KSPROPERTY_BDA_OUTER_FEC_TYPE)
SIM_DEMOD(OuterFECRate, BinaryConvolutionCodeRate, KSPROPERTY_BDA_OUTER_FEC_RATE)
SIM_DEMOD(SymbolRate, uint32_t, KSPROPERTY_BDA_SYMBOL_RATE)
SIM_DEMOD(SpectralInversion, SpectralInversion, KSPROPERTY_BDA_SPECTRAL_INVERSION)
SIM_DEMOD(GuardInterval, GuardInterval, KSPROPERTY_BDA_GUARD_INTERVAL)
SIM_DEMOD(TransmissionMode, TransmissionMode, KSPROPERTY_BDA_TRANSMISSION_MODE)
SIM_DEMOD(RollOff, RollOff, KSPROPERTY_BDA_ROLL_OFF)
SIM_DEMOD(Pilot, Pilot, KSPROPERTY_BDA_PILOT)
#undef SIM_DEMOD

// ---- signal statistics ----
com::HRESULT TSimControlNode::put_SignalStrength(int32_t v) { return SetU32(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_STRENGTH, uint32_t(v)); }
// Signed statistics keep their bit pattern on the way: -50 travels as 0xFFFFFFCE and the cast in
// GetAs turns it back into -50.
com::HRESULT TSimControlNode::get_SignalStrength(int32_t* v) { return GetAs(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_STRENGTH, v); }
com::HRESULT TSimControlNode::put_SignalQuality(int32_t v) { return SetU32(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_QUALITY, uint32_t(v)); }
com::HRESULT TSimControlNode::get_SignalQuality(int32_t* v) { return GetAs(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_QUALITY, v); }
com::HRESULT TSimControlNode::put_SignalPresent(uint8_t v) { return SetU32(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_PRESENT, v); }
// The flag getters ask for one byte, although the matching setters send four.
com::HRESULT TSimControlNode::get_SignalPresent(uint8_t* v) { return GetFlag(KSPROPERTY_BDA_SIGNAL_PRESENT, v); }
com::HRESULT TSimControlNode::put_SignalLocked(uint8_t v) { return SetU32(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_LOCKED, v); }
com::HRESULT TSimControlNode::get_SignalLocked(uint8_t* v) { return GetFlag(KSPROPERTY_BDA_SIGNAL_LOCKED, v); }
com::HRESULT TSimControlNode::put_SampleTime(int32_t v) { return SetU32(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SAMPLE_TIME, uint32_t(v)); }
com::HRESULT TSimControlNode::get_SampleTime(int32_t* v) { return GetAs(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SAMPLE_TIME, v); }

// ---- DiSEqC ----
com::HRESULT TSimControlNode::put_EnableDiseqCommands(uint8_t v) { return SetU32(KSPROPSETID_BdaDiseqCommand, KSPROPERTY_BDA_DISEQC_ENABLE, v); }
com::HRESULT TSimControlNode::put_DiseqLNBSource(uint32_t v) { return SetU32(KSPROPSETID_BdaDiseqCommand, KSPROPERTY_BDA_DISEQC_LNB_SOURCE, v); }
com::HRESULT TSimControlNode::put_DiseqUseToneBurst(uint8_t v) { return SetU32(KSPROPSETID_BdaDiseqCommand, KSPROPERTY_BDA_DISEQC_USETONEBURST, v); }
com::HRESULT TSimControlNode::put_DiseqRepeats(uint32_t v) { return SetU32(KSPROPSETID_BdaDiseqCommand, KSPROPERTY_BDA_DISEQC_REPEATS, v); }

// Length is checked first because the block has room for 8 message bytes. Request 7 with the
// message E0 10 38 F0 becomes 07 00 00 00, 04 00 00 00, E0 10 38 F0 and four zero bytes.
com::HRESULT TSimControlNode::put_DiseqSendCommand(uint32_t requestId, uint32_t length, const uint8_t* command) {
  // The send block: request id, length, then 8 message bytes.
  if (length > 8 || (length && !command)) return com::E_INVALIDARG;
  std::vector<uint8_t> data = U32Block({requestId, length});
  // Growing the block zero-fills the message area, so a short message is padded and the block has
  // 16 bytes whatever the length.
  data.resize(16);
  std::copy_n(command, length, data.begin() + 8);
  return Send(true, KSPROPSETID_BdaDiseqCommand, KSPROPERTY_BDA_DISEQC_SEND, data);
}

// On entry *length is the room in response, on return the number of bytes available to the caller.
// The request id goes out in the same block that receives the answer.
com::HRESULT TSimControlNode::get_DiseqResponse(uint32_t requestId, uint32_t* length, uint8_t* response) {
  if (!length) return com::E_POINTER;
  std::vector<uint8_t> data = U32Block({requestId, 0});
  data.resize(16);
  const com::HRESULT hr = Send(false, KSPROPSETID_BdaDiseqCommand, KSPROPERTY_BDA_DISEQC_RESPONSE, data);
  rtl::ByteReader r(data.data(), data.size());
  // Steps over the request id to reach the length.
  r.u32le();
  // The reported length is limited by the caller's room and by the 8 bytes in the block: a device
  // reporting 8 with room for 6 gives 6. A failed call that left the block untouched gives 0.
  const uint32_t n = std::min<uint32_t>(r.u32le(), std::min<uint32_t>(*length, 8));
  // A null response skips the copy, but the length is still reported.
  if (response) std::copy_n(data.begin() + 8, n, response);
  *length = n;
  return hr;
}

// ---- PID map ----
com::HRESULT TSimControlNode::MapPID(uint32_t count, const uint32_t* pids, MEDIA_SAMPLE_CONTENT content) {
  if (count && !pids) return com::E_POINTER;
  // The content type comes first, then the count and the PIDs, so two PIDs make 16 bytes. A count
  // of 0 is sent as the bare 8-byte header.
  rtl::ByteWriter w;
  w.u32le(uint32_t(content));
  w.u32le(count);
  for (uint32_t i = 0; i < count; ++i) w.u32le(pids[i]);
  std::vector<uint8_t> data = w.data();
  return Send(true, KSPROPSETID_BdaPIDFilter, KSPROPERTY_BDA_PIDFILTER_MAP_PIDS, data);
}

com::HRESULT TSimControlNode::UnmapPID(uint32_t count, const uint32_t* pids) {
  if (count && !pids) return com::E_POINTER;
  // Unmapping carries no content type: the block starts with the count, and two PIDs make 12
  // bytes.
  rtl::ByteWriter w;
  w.u32le(count);
  for (uint32_t i = 0; i < count; ++i) w.u32le(pids[i]);
  std::vector<uint8_t> data = w.data();
  return Send(true, KSPROPSETID_BdaPIDFilter, KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS, data);
}

// Clears *out before asking the device, so a failed request or a malformed answer leaves the
// caller with null.
com::HRESULT TSimControlNode::EnumPIDMap(IEnumPIDMap** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // Room for the count and all 8192 values of a 13-bit PID, so a complete list fits.
  std::vector<uint8_t> data(4 + 4 * 8192);
  uint32_t returned = 0;
  const com::HRESULT hr = Send(false, KSPROPSETID_BdaPIDFilter, KSPROPERTY_BDA_PIDFILTER_LIST_PIDS, data, &returned);
  if (com::FAILED(hr)) return hr;
  // Reading stops at what the device says it returned, not at the end of the zeroed buffer;
  // otherwise missing entries would pass for PID 0.
  rtl::ByteReader r(data.data(), std::min<size_t>(returned, data.size()));
  const uint32_t count = r.u32le();
  std::vector<PID_MAP> maps;
  // The answer holds bare PIDs, so every entry is labelled as transport packets, whatever content
  // MapPID was given. The r.ok() test ends the loop early when the count claims more than arrived:
  // a count of 3 in a 12-byte answer runs out at the third PID and the call fails.
  for (uint32_t i = 0; i < count && r.ok(); ++i) maps.push_back({r.u32le(), MEDIA_TRANSPORT_PACKET});
  if (!r.ok()) return com::E_FAIL;
  auto e = com::Make<TPidMapEnum>(std::move(maps));
  return e->QueryInterface(IID_IEnumPIDMap, reinterpret_cast<void**>(out));
}

}  // namespace sim
