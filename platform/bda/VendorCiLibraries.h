#pragma once
// The CI interfaces of vendor driver libraries as both the program and a
// library lay them out: callback records, messages, record layouts and
// codes. Records hold pointers, pointer-sized here (the drivers' 32-bit
// fields widened); byte layouts are little-endian.
#include <cstddef>
#include <cstdint>

namespace bda {

// ---- TechnoTrend driver library: bdaapiOpenCI takes the record by value.
// Pair 0 OnSlotStatus(context, slot, status, const TTSlotInfo*), 1 ignored
// (context, slot, u8, u16), 2 OnDisplayString(context, slot, text, length16),
// 3 and 4 OnDisplayMenu menu and list form (context, slot, count16, buffer,
// length16), 6 OnInputRequest(context, slot, blind, answer length, unused32).
struct TTCallbackPair {
  void* function;
  void* context;
};
struct TTCallbackRecord {
  TTCallbackPair pairs[14];
};
// Slot information: its second field points at the CAM's name.
struct TTSlotInfo {
  uintptr_t slot;
  const char* name;
};
using TTSlotStatusFn = void (*)(void* context, uint8_t slot, uint8_t status, const TTSlotInfo* info);
using TTCaStatusFn = void (*)(void* context, uint8_t slot, uint8_t a, uint16_t b);
using TTDisplayStringFn = void (*)(void* context, uint8_t slot, const char* text, uint16_t length);
using TTDisplayMenuFn = void (*)(void* context, uint8_t slot, uint16_t count, const char* buffer, uint16_t length);
using TTInputRequestFn = void (*)(void* context, uint8_t slot, uint8_t blind, uint8_t length, uint32_t unused);

// ---- KNC library: KNCBDA_CI_Enable keeps the record's address while the CI
// is enabled. Texts are zero-terminated (or null); the context comes last.
struct KNCCallbackRecord {
  void* context;
  void (*OnCiState)(uint8_t slot, int32_t state, const char* message, void* context);
  void (*OnOpenDisplay)(uint8_t slot, void* context);
  void (*OnCiMenu)(uint8_t slot, const char* title, const char* subtitle, const char* bottom, int32_t count,
                   void* context);
  void (*OnMenuChoice)(uint8_t slot, int32_t index, const char* text, void* context);
  void (*OnCiRequest)(uint8_t slot, int32_t blind, int32_t answerLength, const char* prompt, void* context);
  void (*OnCiCloseDisplay)(uint8_t slot, int32_t delay, void* context);
};

// ---- Anysee CI library (ciApi.dll): messages to the window given to
// anyseeOpenCILib; 6688 carries the address of an MMI record in LParam,
// 6689 a CI state in WParam.
constexpr uint32_t WM_ANYSEE_MMI = 6688;
constexpr uint32_t WM_ANYSEE_CI_STATES = 6689;
constexpr int32_t ANYSEE_STATE_REMOVED = 2002, ANYSEE_STATE_NO_CAM = 2101, ANYSEE_STATE_READY = 2102;

// MMI record: 32-bit integers and 256-character texts at these offsets.
constexpr size_t ANYSEE_TEXT = 256;
constexpr size_t AMR_ITEM_COUNT = 16, AMR_ENQUIRY_FORM = 20, AMR_BLIND_LENGTH = 24, AMR_ANSWER_LENGTH = 28,
                 AMR_CAM_NAME = 32, AMR_TITLE = 296, AMR_SUBTITLE = 552, AMR_BOTTOM = 808, AMR_ITEMS = 1064;
constexpr size_t ANYSEE_MAX_ITEMS = 32;
constexpr size_t ANYSEE_MMI_RECORD_SIZE = AMR_ITEMS + ANYSEE_MAX_ITEMS * ANYSEE_TEXT;

// Device list filled by GetanyseeNumberofDevicesEx: 32 paths of 256
// characters, 256 bytes unused, then 32 device numbers (32-bit).
constexpr size_t ANYSEE_MAX_DEVICES = 32;
constexpr size_t ADL_PATHS = 0, ADL_NUMBERS = 8448, ANYSEE_DEVICE_LIST_SIZE = 8576;

// anyseeCI_Control commands and key codes (1..10 are the digits 0..9).
constexpr int32_t ANYSEE_CI_OPEN = 1104, ANYSEE_CI_KEY = 1105;
constexpr int32_t ANYSEE_KEY_MENU = 20, ANYSEE_KEY_EXIT = 21, ANYSEE_KEY_NEXT = 23, ANYSEE_KEY_OK = 26;

// ---- CI_Stack library (TeVii devices): one set of callbacks per process.
using CIStackNotifyFn = int32_t (*)(uint16_t event, const uint8_t* data, uint16_t length);
using CIStackTimerFn = int32_t (*)(uint32_t a, uint32_t b);
constexpr uint16_t CISTACK_EVENT_INFO = 0, CISTACK_EVENT_SC_STATUS = 6, CISTACK_EVENT_CAM_READY = 12;
constexpr size_t CISTACK_MAX_PMTS = 32, CISTACK_PMT_SLOT = 1024, CISTACK_SC_STATUS_SIZE = 300;

}  // namespace bda
