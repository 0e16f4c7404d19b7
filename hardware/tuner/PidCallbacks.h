#pragma once
// The callback types of a tuner: the PID callbacks that receive packets (a
// method bound to an object, or a plain procedure for plugins) and the raw-data
// target a back-end feeds. Methods are held as a code pointer and an object, so
// two registrations of the same method on the same object compare equal, and a
// call costs one indirect jump.
#include <cstdint>

namespace hardware {

// A plain procedure taking the 188-byte packet (plugins).
using TPidProc = void (*)(const uint8_t* packet);

// A method taking the 188-byte packet.
struct TPidCallback {
  using TCode = void (*)(void* object, const uint8_t* packet);
  TCode Code = nullptr;
  void* Object = nullptr;

  explicit operator bool() const { return Code != nullptr; }
  void operator()(const uint8_t* packet) const { Code(Object, packet); }
  friend bool operator==(const TPidCallback&, const TPidCallback&) = default;
};

// PidMethod<&TParser::ProcessPacket>(parser): the method's result, if any, is ignored.
template <auto Method, class T>
TPidCallback PidMethod(T* object) {
  return {[](void* o, const uint8_t* packet) { (static_cast<T*>(o)->*Method)(packet); }, object};
}

// A method taking a buffer of raw transport-stream bytes and its length.
struct TTSBufferCallback {
  using TCode = void (*)(void* object, const uint8_t* data, int32_t length);
  TCode Code = nullptr;
  void* Object = nullptr;

  explicit operator bool() const { return Code != nullptr; }
  void operator()(const uint8_t* data, int32_t length) const { Code(Object, data, length); }
  friend bool operator==(const TTSBufferCallback&, const TTSBufferCallback&) = default;
};

template <auto Method, class T>
TTSBufferCallback BufferMethod(T* object) {
  return {[](void* o, const uint8_t* data, int32_t length) { (static_cast<T*>(o)->*Method)(data, length); },
          object};
}

}  // namespace hardware
