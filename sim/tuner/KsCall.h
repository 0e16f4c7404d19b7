#pragma once
// One kernel-streaming call as a simulated device received it, kept byte for
// byte so tests can check exactly what a driver was sent.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"

namespace sim {

enum class KsKind : uint8_t {
  Set,             // IKsPropertySet::Set
  Get,             // IKsPropertySet::Get
  QuerySupported,  // IKsPropertySet::QuerySupported
  Property,        // IKsControl::KsProperty, and the node interfaces (which the proxy turns into it)
  Method,          // IKsControl::KsMethod, and IBDA_DeviceControl
  DeviceIo,        // KsSynchronousDeviceControl on the filter's handle
};

// Where the call was made.
enum class KsTarget : uint8_t { Filter, InputPin, OutputPin, Node, Component };

constexpr uint32_t kNoNode = 0xFFFFFFFF;

struct KsCall {
  uint64_t tick = 0;  // platform clock
  KsKind kind = KsKind::Set;
  KsTarget target = KsTarget::Filter;
  com::GUID set{};            // control code in Data1 for DeviceIo
  uint32_t id = 0;
  uint32_t flags = 0;         // KS request flags (get, set, topology ...)
  uint32_t node = kNoNode;
  std::vector<uint8_t> instance{};  // instance bytes (IKsPropertySet), or the whole KS request
  std::vector<uint8_t> data{};      // data as sent
  std::vector<uint8_t> answer{};    // data as returned (gets)
  std::vector<uint8_t> indirect{};  // what the driver read through addresses the data held (tunnels)
  com::HRESULT result = 0;
  std::string ToString() const;
};

// A call on its way to the device's personality.
struct KsRequest {
  KsKind kind;
  KsTarget target;
  com::GUID set;
  uint32_t id;
  uint32_t flags;
  uint32_t node;
  std::span<const uint8_t> instance;
  std::span<uint8_t> data;  // the caller's buffer: read for sets, written for gets
  uint32_t returned = 0;    // bytes written into data
  uint32_t support = 0;     // QuerySupported answer
  std::vector<uint8_t> indirect{};  // kept with the call
};

}  // namespace sim
