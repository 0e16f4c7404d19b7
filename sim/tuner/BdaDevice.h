#pragma once
// The driver side of one simulated BDA tuner: its frontend, its topology
// (node types and functions, pin types, mediums), the personality that
// answers its kernel-streaming calls, the record of every such call, and its
// faults. The COM filters, pins and control nodes are thin shells over it.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/bda/BdaTypes.h"
#include "sim/tuner/Frontend.h"
#include "sim/tuner/KsCall.h"
#include "sim/tuner/Personality.h"

namespace sim {

struct BdaNode {
  uint32_t type;
  com::GUID function;
  std::vector<com::IID> interfaces;
};

class TSimBdaDevice {
public:
  // index numbers the tuner in its world (it makes the mediums unique).
  TSimBdaDevice(std::shared_ptr<const World> world, const TunerSpec& spec, uint32_t index);

  Frontend& Tuner() { return frontend_; }
  const TunerSpec& Spec() const { return spec_; }
  const std::vector<BdaNode>& Nodes() const { return nodes_; }
  const BdaNode* Node(uint32_t type) const;
  // Pin types: 0 antenna input, 1 transport-stream output.
  bda::REGPINMEDIUM InputMedium() const;
  bda::REGPINMEDIUM OutputMedium() const;
  // A receiver component's mediums: input (matching ours or foreign), output.
  bda::REGPINMEDIUM ComponentInputMedium(size_t component) const;
  bda::REGPINMEDIUM ComponentOutputMedium(size_t component) const;

  // Every kernel-streaming call arrives here: recorded, then answered by the
  // personality (or refused once the device is gone).
  com::HRESULT Call(KsKind kind, KsTarget target, const com::GUID& set, uint32_t id, uint32_t flags, uint32_t node,
                    const void* instance, uint32_t instanceLength, void* data, uint32_t dataLength,
                    uint32_t* returned = nullptr, uint32_t* support = nullptr);
  std::vector<KsCall> Calls();
  void ClearCalls();

  // Faults may change while the device is in use.
  BdaFailures Failures();
  void SetFailures(const BdaFailures& f);
  bool Gone() { return Failures().gone; }

private:
  std::shared_ptr<const World> world_;
  TunerSpec spec_;
  const uint32_t index_;
  Frontend frontend_;
  std::vector<BdaNode> nodes_;
  std::mutex m_;
  std::unique_ptr<IPersonality> personality_;
  std::vector<KsCall> calls_;
  BdaFailures failures_;
};

// The HRESULT of every call to an unplugged device.
constexpr com::HRESULT kDeviceNotConnected = com::HRESULT(0x8007048Fu);

}  // namespace sim
