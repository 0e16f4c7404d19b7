#pragma once
// The driver layer: the one CI slot as open/close/read/write/ioctl, each call
// one CI_ACCESS_BUFFER exchanged through the KS access.
#include <cstdint>

constexpr uint16_t DRV_SLOT = 1;

enum : int { DRV_READMEM = 2, DRV_WRITEMEM = 3, DRV_IORD = 4, DRV_IOWT = 5, DRV_SIGNAL = 6, DRV_CONTROL = 7 };
enum : uint8_t { DRV_CARD_DETECT = 1, DRV_CARD_READY = 2 };  // DRV_SIGNAL selectors
enum : uint8_t { DRV_EMSTREAM = 0, DRV_RESET = 2 };          // DRV_CONTROL selectors

struct DRV_MEMORY_REQUEST {
  uint16_t address = 0;
  uint16_t length = 0;
  uint8_t* bytes = nullptr;
  uint16_t done = 0;  // set by the call
};
struct DRV_REGISTER_REQUEST {
  uint16_t reg = 0;  // 0-3
  uint8_t* value = nullptr;
};
struct DRV_SIGNAL_REQUEST {  // also the control request
  uint8_t selector = 0;
  uint8_t value = 0;
};
using DRV_CONTROL_REQUEST = DRV_SIGNAL_REQUEST;

uint16_t DRV_Open(const char* name);
int DRV_Close(uint16_t slot);
int DRV_Read(uint16_t slot, uint16_t n, uint8_t* buffer);   // bytes read, or -1
int DRV_Write(uint16_t slot, uint16_t n, const uint8_t* buffer);  // bytes written, or -1
int DRV_Ioctl(uint16_t slot, int code, void* request);       // 1 done, -1 failed
