#pragma once
// The physical layer: owns the one CI slot, detects and resets the module,
// checks its CIS, negotiates the buffer size and moves LPDUs between the
// module's interface registers and the link task.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint16_t PHYS_MAX_BUFFER = 256;

enum : uint16_t { PHYS_NO_MODULE = 1, PHYS_READY = 2, PHYS_BUSY = 3 };  // PHYS_SLOT states
enum : uint8_t { PHYS_EVT_INSERTED = 1, PHYS_EVT_DATA = 2, PHYS_EVT_EXTRACTED = 4 };

// What one poll found.
struct PHYS_EVENT {
  uint8_t event = 0;
  uint16_t slot = 0;
  uint8_t status = 0;     // insertion: 1 initialised, 2 CIS wrong
  uint16_t size = 0;      // insertion: negotiated buffer size
  std::vector<uint8_t> data;  // data: the LPDU
};

void PHYS_Task();
int PHYS_Open();
void PHYS_Close();
void PHYS_Stop();
uint8_t PHYS_Poll(PHYS_EVENT* event);
int PHYS_InitModule(uint16_t slot, uint16_t maxSize, uint16_t* negotiated);
int PHYS_ReadCIS(uint16_t slot);
int PHYS_ResetModule(uint16_t slot, uint16_t maxSize, uint16_t* negotiated);
int PHYS_Write(uint16_t slot, const uint8_t* bytes, uint16_t length);
int PHYS_SendData(uint16_t slot, const uint8_t* bytes, uint16_t length);
// buffer holds at least PHYS_MAX_BUFFER bytes.
int PHYS_ReceiveData(uint16_t slot, uint8_t* buffer, uint16_t* length, bool takePending);
void PHYS_ReceiveIdle(uint16_t slot);

// Set by the transport layer while it holds a connection on the slot.
void PHYS_SetSlotConnected(uint16_t slot, bool connected);
uint16_t PHYS_SlotState();
uint16_t PHYS_NegotiatedSize();
