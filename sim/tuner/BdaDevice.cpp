/*
 * Models the driver side of one tuner. The constructor turns the tuner's spec into a fixed node
 * list; after that, Call takes each kernel-streaming request, lets the personality answer it and
 * keeps a KsCall record of it. One mutex guards the records and the faults and stays held while
 * the personality works, so requests are answered one at a time and recorded in that order. The
 * faults start from the spec and can be replaced at run time; while gone is set, Call refuses
 * requests but still records them.
 */
#include "sim/tuner/BdaDevice.h"

#include <algorithm>
#include <cstdio>

#include "platform/bda/BdaInterfaces.h"
#include "platform/bda/KsProperty.h"
#include "platform/rtl/Clock.h"

namespace sim {

namespace {

// The medium set of the simulated devices' pins.
constexpr com::GUID kSimMediumSet = {0x5C9E1D30, 0x7A41, 0x4B8E, {0x9A, 0x1F, 0x53, 0x49, 0x4D, 0x42, 0x44, 0x41}};

com::GUID DemodulatorFunction(Delivery d) {
  switch (d) {
    case Delivery::Satellite: return bda::KSNODE_BDA_QPSK_DEMODULATOR;
    case Delivery::Cable: return bda::KSNODE_BDA_QAM_DEMODULATOR;
    case Delivery::Terrestrial: return bda::KSNODE_BDA_COFDM_DEMODULATOR;
    case Delivery::Atsc: return bda::KSNODE_BDA_8VSB_DEMODULATOR;
  }
  return com::GUID_NULL;
}

// Copies n bytes for a record; a null pointer gives an empty vector whatever n says.
std::vector<uint8_t> Bytes(const void* p, uint32_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return b ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>{};
}

}  // namespace

std::string KsCall::ToString() const {
  // Indexed by the numeric value of kind, so the order has to follow KsKind.
  static const char* kKinds[] = {"Set", "Get", "QuerySupported", "KsProperty", "KsMethod", "DeviceIo"};
  char head[160];
  std::snprintf(head, sizeof head, "%s {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X} id %u flags %08X",
                kKinds[size_t(kind)], set.Data1, set.Data2, set.Data3, set.Data4[0], set.Data4[1], set.Data4[2],
                set.Data4[3], set.Data4[4], set.Data4[5], set.Data4[6], set.Data4[7], id, flags);
  std::string s = head;
  if (node != kNoNode) s += " node " + std::to_string(node);
  auto hex = [&](const char* name, const std::vector<uint8_t>& v) {
    if (v.empty()) return;
    s += std::string(" ") + name;
    char b[4];
    for (uint8_t x : v) std::snprintf(b, sizeof b, " %02X", x), s += b;
  };
  hex("instance", instance);
  hex("data", data);
  hex("answer", answer);
  hex("indirect", indirect);
  std::snprintf(head, sizeof head, " -> %08X", uint32_t(result));
  return s + head;
}

// world_ is declared before frontend_, so the frontend is built from the member after the move;
// swapping the two declarations would break this.
TSimBdaDevice::TSimBdaDevice(std::shared_ptr<const World> world, const TunerSpec& spec, uint32_t index)
    : world_(std::move(world)),
      spec_(spec),
      index_(index),
      frontend_(world_, spec),
      personality_(MakePersonality(spec)),
      failures_(spec.bda.failures) {
  const bool satellite = std::ranges::count(spec_.deliveries, Delivery::Satellite) > 0;
  BdaNode rf{0, bda::KSNODE_BDA_RF_TUNER, {bda::IID_IBDA_FrequencyFilter, bda::IID_IBDA_SignalStatistics}};
  if (satellite) rf.interfaces.push_back(bda::IID_IBDA_LNBInfo);
  if (satellite && spec_.bda.diseqcNode) rf.interfaces.push_back(bda::IID_IBDA_DiseqCommand);
  nodes_.push_back(rf);
  // A node's type is its position in the list: satellite plus terrestrial with PID slots gives RF
  // 0, QPSK 1, COFDM 2, PID filter 3.
  for (Delivery d : spec_.deliveries)
    nodes_.push_back({uint32_t(nodes_.size()), DemodulatorFunction(d),
                      {bda::IID_IBDA_DigitalDemodulator, bda::IID_IBDA_DigitalDemodulator2, bda::IID_IBDA_SignalStatistics}});
  if (spec_.pidSlots > 0) nodes_.push_back({uint32_t(nodes_.size()), bda::KSNODE_BDA_PID_FILTER, {bda::IID_IMPEG2PIDMap}});
}

const BdaNode* TSimBdaDevice::Node(uint32_t type) const {
  for (const BdaNode& n : nodes_)
    if (n.type == type) return &n;
  return nullptr;
}

// Bits 8 and up hold the tuner: index 2 has 0x200 as input, 0x201 as output and 0x210 onwards for
// component outputs.
bda::REGPINMEDIUM TSimBdaDevice::InputMedium() const { return {kSimMediumSet, index_ << 8, 0}; }
bda::REGPINMEDIUM TSimBdaDevice::OutputMedium() const { return {kSimMediumSet, index_ << 8 | 1, 0}; }

bda::REGPINMEDIUM TSimBdaDevice::ComponentInputMedium(size_t c) const {
  if (c < spec_.bda.components.size() && spec_.bda.components[c].matchingMedium) return OutputMedium();
  // The FF on top keeps this from matching the tuner's output: index 2, component 1 gives
  // 0xFF000201, not 0x201.
  return {kSimMediumSet, 0xFF000000u | index_ << 8 | uint32_t(c), 0};
}

bda::REGPINMEDIUM TSimBdaDevice::ComponentOutputMedium(size_t c) const {
  return {kSimMediumSet, index_ << 8 | uint32_t(0x10 + c), 0};
}

com::HRESULT TSimBdaDevice::Call(KsKind kind, KsTarget target, const com::GUID& set, uint32_t id, uint32_t flags,
                                 uint32_t node, const void* instance, uint32_t instanceLength, void* data,
                                 uint32_t dataLength, uint32_t* returned, uint32_t* support) {
  if (returned) *returned = 0;
  KsCall call{.tick = rtl::Clock().TickCount64(),
              .kind = kind,
              .target = target,
              .set = set,
              .id = id,
              .flags = flags,
              .node = node,
              // Copied before the answer: instance and data may be the same memory.
              .instance = Bytes(instance, instanceLength),
              .data = Bytes(data, dataLength)};
  // The tick was read before this lock, so when threads compete, records may be stored slightly
  // out of tick order.
  std::lock_guard g(m_);
  if (failures_.gone) {
    call.result = kDeviceNotConnected;
  } else {
    // The instance comes from the record's copy, while data is the caller's own buffer, so an
    // answer written there cannot change the instance being read.
    KsRequest r{kind,
                target,
                set,
                id,
                flags,
                node,
                {call.instance.data(), call.instance.size()},
                {static_cast<uint8_t*>(data), data ? dataLength : 0}};
    DeviceContext context{frontend_, spec_, failures_};
    call.result = personality_->Answer(r, context);
    if (returned) *returned = r.returned;
    if (support) *support = r.support;
    call.indirect = std::move(r.indirect);
    // Only reads have an answer to record; the copy stops at dataLength even if the personality
    // reports more.
    if (kind == KsKind::Get || (kind == KsKind::Property && (flags & bda::KSPROPERTY_TYPE_GET)))
      call.answer = Bytes(data, std::min(r.returned, dataLength));
  }
  calls_.push_back(std::move(call));
  return calls_.back().result;
}

std::vector<KsCall> TSimBdaDevice::Calls() {
  std::lock_guard g(m_);
  return calls_;
}

void TSimBdaDevice::ClearCalls() {
  std::lock_guard g(m_);
  calls_.clear();
}

BdaFailures TSimBdaDevice::Failures() {
  std::lock_guard g(m_);
  return failures_;
}

void TSimBdaDevice::SetFailures(const BdaFailures& f) {
  {
    std::lock_guard g(m_);
    failures_ = f;
  }
  // Runs after gone is stored, so later calls are already refused, and outside the lock, so they
  // need not wait for the stop. Clearing gone does not restart the frontend here.
  if (f.gone) frontend_.Stop();  // an unplugged tuner delivers nothing more
}

}  // namespace sim
