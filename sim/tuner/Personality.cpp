/*
 * Answers kernel-streaming calls for a simulated tuner and chooses who answers them. The generic
 * personality sorts a request by set, then by id, and turns it into register writes, statistics
 * reads, DiSEqC messages or PID mappings on the frontend. Tuning values go to pending registers,
 * which a start call resets to the committed ones and a commit call puts into force. A locked
 * registry maps names and device-path patterns to factories, and several matches form a chain. The
 * two unsupported results tell a chain to ask its next link, so other failures need other codes.
 */
#include "sim/tuner/Personality.h"

#include <mutex>

#include "platform/bda/BdaTypes.h"
#include "platform/bda/KsProperty.h"
#include "platform/com/HResult.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/Strings.h"
#include "sim/tuner/VendorPersonalities.h"

namespace sim {

namespace {

constexpr com::HRESULT kInsufficientBuffer = com::HRESULT(0x8007007Au);
constexpr size_t kMaxDiseqc = 8;

// A property call carries its direction in the flags, while the property-set calls carry it in
// their kind.
bool IsSet(const KsRequest& r) {
  return r.kind == KsKind::Set || (r.kind == KsKind::Property && (r.flags & bda::KSPROPERTY_TYPE_SET));
}

// The value a set carries, read little-endian from however many bytes came (up to 4).
bool ReadValue(const KsRequest& r, uint32_t& v) {
  rtl::ByteReader in(r.data.data(), r.data.size());
  // Data longer than four bytes counts by its first four. Empty data is refused and leaves v as it
  // was.
  if (r.data.size() >= 4) v = in.u32le();
  else if (r.data.size() >= 1) v = in.u8();
  else return false;
  return true;
}

// Writes the low bytes first, so 0x1234 becomes 34 12 00 00. The buffer is checked before a byte
// is written, and returned is set only on success.
com::HRESULT WriteValue(KsRequest& r, uint32_t v, size_t width = 4) {
  if (r.data.size() < width) return kInsufficientBuffer;
  for (size_t i = 0; i < width; ++i) r.data[i] = uint8_t(v >> (8 * i));
  r.returned = uint32_t(width);
  return com::S_OK;
}

// A register that a set writes and a get reads back.
template <class T>
com::HRESULT Register(KsRequest& r, T& field) {
  // What is not a set is answered as a read, so callers have to sort out methods and device
  // control calls beforehand.
  if (!IsSet(r)) return WriteValue(r, uint32_t(field));
  uint32_t v;
  if (!ReadValue(r, v)) return com::E_INVALIDARG;
  field = T(v);
  return com::S_OK;
}

// Works on a copy of the pending registers and, for a successful set, writes back the one field.
// Writing the whole copy would overwrite other fields changed since it was taken.
template <class T>
com::HRESULT PendingRegister(KsRequest& r, Frontend& fe, T TuningRegisters::*field) {
  TuningRegisters regs = fe.Pending();
  const com::HRESULT hr = Register(r, regs.*field);
  if (IsSet(r) && com::SUCCEEDED(hr)) fe.Write([&](TuningRegisters& p) { p.*field = regs.*field; });
  return hr;
}

struct Registration {
  std::string name, pattern;
  PersonalityFactory factory;
};
// Guards the list that Registry returns; callers take it before using the reference.
std::mutex g_registryLock;
std::vector<Registration>& Registry() {
  // Built on first use, so a registration made while other files' globals are being initialised
  // finds a live list.
  static std::vector<Registration> r;
  return r;
}

}  // namespace

com::HRESULT TGenericPersonality::Answer(KsRequest& r, DeviceContext& device) {
  // The PID filter set is known only if the device has slots, so without them both the support
  // query and the calls deny it.
  const bool known = r.set == bda::KSPROPSETID_BdaFrequencyFilter || r.set == bda::KSPROPSETID_BdaLNBInfo ||
                     r.set == bda::KSPROPSETID_BdaDigitalDemodulator || r.set == bda::KSPROPSETID_BdaSignalStats ||
                     r.set == bda::KSPROPSETID_BdaDiseqCommand ||
                     (r.set == bda::KSPROPSETID_BdaPIDFilter && device.spec.pidSlots > 0);
  // Support is answered for the set as a whole; the id is not looked at.
  if (r.kind == KsKind::QuerySupported) {
    if (!known) return com::E_PROP_SET_UNSUPPORTED;
    r.support = r.set == bda::KSPROPSETID_BdaSignalStats ? bda::KSPROPERTY_SUPPORT_GET
                : r.set == bda::KSPROPSETID_BdaDiseqCommand ? bda::KSPROPERTY_SUPPORT_SET
                                                            : bda::KSPROPERTY_SUPPORT_GET | bda::KSPROPERTY_SUPPORT_SET;
    return com::S_OK;
  }
  if (r.kind == KsKind::Method)
    return r.set == bda::KSMETHODSETID_BdaChangeSync ? ChangeSync(r, device) : com::E_PROP_SET_UNSUPPORTED;
  // This is not one of the two codes that a chain passes on, so it ends the search. Methods and
  // device control calls leave before the property sets are compared.
  if (r.kind == KsKind::DeviceIo) return com::E_NOTIMPL;
  Frontend& fe = device.frontend;
  if (r.set == bda::KSPROPSETID_BdaFrequencyFilter) return FrequencyFilter(r, fe);
  if (r.set == bda::KSPROPSETID_BdaLNBInfo) return Lnb(r, fe);
  if (r.set == bda::KSPROPSETID_BdaDigitalDemodulator) return Demodulator(r, fe);
  if (r.set == bda::KSPROPSETID_BdaSignalStats) return Statistics(r, fe);
  if (r.set == bda::KSPROPSETID_BdaDiseqCommand) return Diseqc(r, fe);
  if (known && r.set == bda::KSPROPSETID_BdaPIDFilter) return PidFilter(r, device);
  return com::E_PROP_SET_UNSUPPORTED;
}

com::HRESULT TGenericPersonality::FrequencyFilter(KsRequest& r, Frontend& fe) {
  switch (r.id) {
    case bda::KSPROPERTY_BDA_RF_TUNER_FREQUENCY: {
      // The register holds kHz; the caller counts in multiplier units (Hz).
      TuningRegisters regs = fe.Pending();
      // The product is formed in 64 bits: 11954000 kHz times 1000 does not fit in 32. With a
      // multiplier of 1000 a read gives 11954000 units, with 1000000 it gives 11954.
      uint32_t units = uint32_t(uint64_t(regs.frequencyKHz) * 1000 / multiplier_);
      const com::HRESULT hr = Register(r, units);
      if (IsSet(r) && com::SUCCEEDED(hr))
        fe.Write([&](TuningRegisters& p) { p.frequencyKHz = uint32_t(uint64_t(units) * multiplier_ / 1000); });
      return hr;
    }
    case bda::KSPROPERTY_BDA_RF_TUNER_POLARITY: return PendingRegister(r, fe, &TuningRegisters::polarisation);
    case bda::KSPROPERTY_BDA_RF_TUNER_RANGE: return PendingRegister(r, fe, &TuningRegisters::range);
    case bda::KSPROPERTY_BDA_RF_TUNER_BANDWIDTH: return PendingRegister(r, fe, &TuningRegisters::bandwidthMHz);
    case bda::KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER: {
      uint32_t m = multiplier_;
      const com::HRESULT hr = Register(r, m);
      // Zero is refused before it is stored, because reading the frequency divides by the
      // multiplier. A refused set leaves m at the old value, so storing it again changes nothing.
      if (m == 0) return com::E_INVALIDARG;
      // The multiplier lives in the personality and applies at once, outside the change set. The
      // kHz already stored do not change with it.
      multiplier_ = m;
      return hr;
    }
    default: return com::E_PROP_ID_UNSUPPORTED;
  }
}

com::HRESULT TGenericPersonality::Lnb(KsRequest& r, Frontend& fe) {
  switch (r.id) {
    case bda::KSPROPERTY_BDA_LNB_LOF_LOW_BAND: return PendingRegister(r, fe, &TuningRegisters::lofLowKHz);
    case bda::KSPROPERTY_BDA_LNB_LOF_HIGH_BAND: return PendingRegister(r, fe, &TuningRegisters::lofHighKHz);
    case bda::KSPROPERTY_BDA_LNB_SWITCH_FREQUENCY: return PendingRegister(r, fe, &TuningRegisters::switchKHz);
    default: return com::E_PROP_ID_UNSUPPORTED;
  }
}

com::HRESULT TGenericPersonality::Demodulator(KsRequest& r, Frontend& fe) {
  int32_t ignored = 0;
  switch (r.id) {
    case bda::KSPROPERTY_BDA_MODULATION_TYPE: return PendingRegister(r, fe, &TuningRegisters::modulation);
    case bda::KSPROPERTY_BDA_INNER_FEC_RATE: return PendingRegister(r, fe, &TuningRegisters::innerFec);
    case bda::KSPROPERTY_BDA_SYMBOL_RATE: return PendingRegister(r, fe, &TuningRegisters::symbolRate);
    case bda::KSPROPERTY_BDA_SPECTRAL_INVERSION: return PendingRegister(r, fe, &TuningRegisters::inversion);
    // Roll-off and pilot are held in the personality itself, so starting a change set does not
    // reset them as it does the pending registers.
    case bda::KSPROPERTY_BDA_ROLL_OFF: return Register(r, rollOff_);
    case bda::KSPROPERTY_BDA_PILOT: return Register(r, pilot_);
    case bda::KSPROPERTY_BDA_INNER_FEC_TYPE:
    case bda::KSPROPERTY_BDA_OUTER_FEC_TYPE:
    case bda::KSPROPERTY_BDA_OUTER_FEC_RATE:
    case bda::KSPROPERTY_BDA_GUARD_INTERVAL:
    // A set is checked for data and then dropped; a read gives 0.
    case bda::KSPROPERTY_BDA_TRANSMISSION_MODE: return Register(r, ignored);  // taken, the demodulator finds them itself
    default: return com::E_PROP_ID_UNSUPPORTED;
  }
}

com::HRESULT TGenericPersonality::Statistics(KsRequest& r, Frontend& fe) {
  if (IsSet(r)) return com::E_PROP_ID_UNSUPPORTED;
  // One snapshot is taken per call, so values read in separate calls may come from different
  // moments.
  const SignalStats s = fe.Statistics();
  switch (r.id) {
    case bda::KSPROPERTY_BDA_SIGNAL_STRENGTH: return WriteValue(r, uint32_t(s.strength));
    case bda::KSPROPERTY_BDA_SIGNAL_QUALITY: return WriteValue(r, uint32_t(s.quality));
    // Present and locked are answered as one byte, strength and quality as four.
    case bda::KSPROPERTY_BDA_SIGNAL_PRESENT: return WriteValue(r, s.present, 1);
    case bda::KSPROPERTY_BDA_SIGNAL_LOCKED: return WriteValue(r, s.locked, 1);
    case bda::KSPROPERTY_BDA_SAMPLE_TIME: return WriteValue(r, 100);
    default: return com::E_PROP_ID_UNSUPPORTED;
  }
}

com::HRESULT TGenericPersonality::Diseqc(KsRequest& r, Frontend& fe) {
  uint32_t v = 0;
  switch (r.id) {
    case bda::KSPROPERTY_BDA_DISEQC_ENABLE:
      if (!IsSet(r) || !ReadValue(r, v)) return com::E_INVALIDARG;
      // While this is off, the messages below are accepted but not put on the cable.
      diseqcEnabled_ = v != 0;
      return com::S_OK;
    case bda::KSPROPERTY_BDA_DISEQC_USETONEBURST:
      if (!IsSet(r) || !ReadValue(r, v)) return com::E_INVALIDARG;
      toneBurst_ = v != 0;
      return com::S_OK;
    case bda::KSPROPERTY_BDA_DISEQC_REPEATS:
      return IsSet(r) && ReadValue(r, v) ? com::S_OK : com::E_INVALIDARG;
    case bda::KSPROPERTY_BDA_DISEQC_LNB_SOURCE: {
      // LNB source n is port n of a committed switch.
      if (!IsSet(r) || !ReadValue(r, v)) return com::E_INVALIDARG;
      // Checked before the subtraction below, where a source of 0 would wrap.
      if (v < 1 || v > 4) return com::E_INVALIDARG;
      // The source goes into bits 2 and 3 of the last byte: source 2 gives F4, which the outdoor
      // unit reads as port 1, counted from 0.
      const uint8_t msg[] = {0xE0, 0x10, 0x38, uint8_t(0xF0 | (v - 1) << 2)};
      if (diseqcEnabled_) fe.ODU().SendDiseqc(msg, sizeof msg);
      // The burst follows the message and can tell only two positions apart: sources 1 and 3 send
      // burst A, 2 and 4 burst B.
      if (diseqcEnabled_ && toneBurst_) fe.ODU().SendBurst((v - 1) & 1);
      return com::S_OK;
    }
    case bda::KSPROPERTY_BDA_DISEQC_SEND: {
      // uint32 request id, uint32 length, up to 8 message bytes.
      if (!IsSet(r)) return com::E_PROP_ID_UNSUPPORTED;
      rtl::ByteReader in(r.data.data(), r.data.size());
      // The request id is read only to step over it.
      in.u32le();
      const uint32_t length = in.u32le();
      // One test after both reads covers data too short for the two header fields as well as a
      // length beyond the bytes that came.
      if (!in.ok() || length == 0 || length > kMaxDiseqc || in.remaining() < length) return com::E_INVALIDARG;
      // The outdoor unit's verdict is not passed on. It takes 3 to 6 bytes, so a message of 8
      // succeeds here and appears in its log as rejected.
      if (diseqcEnabled_) fe.ODU().SendDiseqc(in.current(), length);
      return com::S_OK;
    }
    case bda::KSPROPERTY_BDA_DISEQC_RESPONSE: {
      if (IsSet(r)) return com::E_PROP_ID_UNSUPPORTED;
      if (r.data.size() < 8) return kInsufficientBuffer;
      WriteValue(r, 0);  // request id 0, no reply bytes
      r.data[4] = r.data[5] = r.data[6] = r.data[7] = 0;
      r.returned = 8;
      return com::S_OK;
    }
    default: return com::E_PROP_ID_UNSUPPORTED;
  }
}

com::HRESULT TGenericPersonality::PidFilter(KsRequest& r, DeviceContext& device) {
  Frontend& fe = device.frontend;
  rtl::ByteReader in(r.data.data(), r.data.size());
  switch (r.id) {
    case bda::KSPROPERTY_BDA_PIDFILTER_MAP_PIDS:
    case bda::KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS: {
      if (!IsSet(r)) return com::E_PROP_ID_UNSUPPORTED;
      const bool map = r.id == bda::KSPROPERTY_BDA_PIDFILTER_MAP_PIDS;
      // Only the map request has this field before the count; reading it for an unmap would take
      // the count for the content type.
      if (map) in.u32le();  // content type
      const uint32_t count = in.u32le();
      // Dividing the remaining bytes avoids an overflow: a count of 0x40000001 times 4 would wrap
      // to 4 in 32 bits and pass.
      if (!in.ok() || count > in.remaining() / 4) return com::E_INVALIDARG;
      if (device.failures.pidMap) return com::E_FAIL;
      com::HRESULT hr = com::S_OK;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t pid = in.u32le();
        // PIDs have 13 bits. A bad one ends the call, but those before it in the list stay mapped
        // or unmapped.
        if (pid > 0x1FFF) return com::E_INVALIDARG;
        const bool done = map ? fe.MapPid(uint16_t(pid)) : fe.UnmapPid(uint16_t(pid));
        // A full table does not end the loop, so the rest of the list is still tried and the
        // failure is reported at the end. Unmapping a PID that was not mapped is no error.
        if (!done && map) hr = com::E_FAIL;  // out of slots
      }
      return hr;
    }
    case bda::KSPROPERTY_BDA_PIDFILTER_LIST_PIDS: {
      if (IsSet(r)) return com::E_PROP_ID_UNSUPPORTED;
      const std::vector<uint16_t> pids = fe.MappedPids();
      // The answer is a count and four bytes per PID, so two PIDs need 12 bytes. A short buffer
      // gets nothing instead of a partial list.
      if (r.data.size() < 4 + 4 * pids.size()) return kInsufficientBuffer;
      WriteValue(r, uint32_t(pids.size()));
      for (size_t i = 0; i < pids.size(); ++i)
        for (int b = 0; b < 4; ++b) r.data[4 + 4 * i + b] = uint8_t(uint32_t(pids[i]) >> (8 * b));
      r.returned = uint32_t(4 + 4 * pids.size());
      return com::S_OK;
    }
    default: return com::E_PROP_ID_UNSUPPORTED;
  }
}

com::HRESULT TGenericPersonality::ChangeSync(KsRequest& r, DeviceContext& device) {
  Frontend& fe = device.frontend;
  switch (r.id) {
    case bda::KSMETHOD_BDA_START_CHANGES:
      // A new change set starts from what the tuner runs with.
      fe.Write([committed = fe.Committed()](TuningRegisters& p) { p = committed; });
      changesPending_ = true;
      return com::S_OK;
    case bda::KSMETHOD_BDA_CHECK_CHANGES: return com::S_OK;
    case bda::KSMETHOD_BDA_COMMIT_CHANGES:
      // A simulated failure returns before the frontend commits, so the changes remain pending and
      // a later commit can still apply them.
      if (device.failures.commit) return com::E_FAIL;
      fe.Commit();
      changesPending_ = false;
      return com::S_OK;
    case bda::KSMETHOD_BDA_GET_CHANGE_STATE:
      return WriteValue(r, changesPending_ ? bda::BDA_CHANGES_PENDING : bda::BDA_CHANGES_COMPLETE);
    default: return com::E_PROP_ID_UNSUPPORTED;
  }
}

void RegisterPersonality(std::string name, std::string pathPattern, PersonalityFactory factory) {
  std::lock_guard g(g_registryLock);
  // The pattern is stored in lower case because MakePersonality compares it with a lower-case
  // device path. The name is kept as given and has to match exactly.
  Registry().push_back({std::move(name), rtl::LowerCase(pathPattern), std::move(factory)});
}

namespace {

// Several personalities for one device, each asked in turn until one knows the call.
class TChainPersonality final : public IPersonality {
public:
  explicit TChainPersonality(std::vector<std::unique_ptr<IPersonality>> links) : links_(std::move(links)) {}
  com::HRESULT Answer(KsRequest& r, DeviceContext& device) override {
    com::HRESULT hr = com::E_PROP_SET_UNSUPPORTED;
    for (auto& p : links_) {
      // Links are asked in the order of registration and share one request, so what a declining
      // link wrote into it is seen by the next.
      hr = p->Answer(r, device);
      if (hr != com::E_PROP_SET_UNSUPPORTED && hr != com::E_PROP_ID_UNSUPPORTED) break;
    }
    // If no link knows the call, this is the last link's answer, and with no links the initial
    // unsupported-set result.
    return hr;
  }

private:
  std::vector<std::unique_ptr<IPersonality>> links_;
};

}  // namespace

std::unique_ptr<IPersonality> MakePersonality(const TunerSpec& spec) {
  static std::once_flag builtIn;
  // Runs before the lock is taken, since RegisterPersonality takes the same lock and std::mutex is
  // not recursive. For the same reason a factory called below must not register anything.
  std::call_once(builtIn, RegisterVendorPersonalities);
  std::lock_guard g(g_registryLock);
  const std::string path = rtl::LowerCase(spec.devicePath);
  std::vector<std::unique_ptr<IPersonality>> found;
  // A name in the spec decides alone and patterns are then ignored. Otherwise a pattern matches
  // anywhere in the path, and entries without a pattern can be chosen only by name.
  for (const Registration& r : Registry())
    if (!spec.bda.personality.empty() ? r.name == spec.bda.personality
                                      : !r.pattern.empty() && path.find(r.pattern) != std::string::npos)
      found.push_back(r.factory());
  // Also reached when the spec names a personality that is not registered.
  if (found.empty()) return std::make_unique<TGenericPersonality>();
  if (found.size() == 1) return std::move(found.front());
  return std::make_unique<TChainPersonality>(std::move(found));
}

}  // namespace sim
