#pragma once
// The simulated SkyStar2 driver as the SkyDLL copies call it (one shared
// object, so every copy reaches the same adapters). Each call checks its
// handle and block size and returns a status: 0 success, 1 a bad handle or
// block, 2 refused by the hardware (the world).
#include <cstdint>

#include "sim/vendorlibs/SkyDriver.h"

#define SKY_DRIVER_API __attribute__((visibility("default")))

namespace sim::vendorlibs {

class SKY_DRIVER_API SkyDriverApi {
public:
  virtual int32_t ListAdapters(uint8_t* list, uint32_t size, uint32_t* count) = 0;
  // The adapter of a key (null or 0: the first one), or -1.
  virtual int32_t FindAdapter(const uint32_t* key) = 0;
  virtual int32_t TunerSet(uint32_t handle, const uint8_t* block, uint32_t size) = 0;
  virtual int32_t TunerGet(uint32_t handle, uint8_t* block, uint32_t size) = 0;
  virtual int32_t Capabilities(uint32_t handle, uint8_t* block, uint32_t size) = 0;
  virtual int32_t MacAddress(uint32_t handle, uint8_t* block, uint32_t size) = 0;
  virtual int32_t OpenStreams(uint32_t handle, const uint8_t* block, uint32_t size) = 0;
  virtual int32_t CloseStreams(uint32_t handle, const uint8_t* block, uint32_t size) = 0;
  virtual int32_t Streaming(uint32_t handle, const uint8_t* block, uint32_t size, bool start) = 0;
  virtual int32_t MaskPidSet(uint32_t handle, const uint8_t* block, uint32_t size) = 0;
  virtual int32_t PidListGet(uint32_t handle, uint8_t* block, uint32_t size) = 0;
  virtual int32_t PidListSet(uint32_t handle, const uint8_t* block, uint32_t size) = 0;
  virtual int32_t RegisterGet(uint32_t handle, uint8_t* block, uint32_t size) = 0;
  virtual int32_t RegisterSet(uint32_t handle, const uint8_t* block, uint32_t size) = 0;
  virtual int32_t Diseqc(uint32_t handle, const uint8_t* block, uint32_t size) = 0;
  virtual int32_t RingAddress(uint32_t handle, uint32_t stream, void** address) = 0;

protected:
  ~SkyDriverApi() = default;
};

SKY_DRIVER_API SkyDriverApi& SkyDriverInstance();
SKY_DRIVER_API ISkyDriver& SkyDriverControl();

}  // namespace sim::vendorlibs
