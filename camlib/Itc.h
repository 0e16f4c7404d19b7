#pragma once
// Task runtime of the CI stack: the task table, one mailbox per task, sending
// and waiting, message buffers and the interruptible sleep.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "camlib/ItcMessage.h"

class CXQueue;

using ITC_TaskRoutine = void (*)();
constexpr int ITC_MAX_TASKS = 7;  // entry 0 unused

// Creates the ITC mutex and clears the task table; false when it cannot.
bool ITC_Init();
// Starts a task thread on routine with a mailbox of the given name; 0 for a
// number above 6 (or 0).
int ITC_CreateTask(ITC_TaskRoutine routine, uint8_t number, const std::string& name);
CXQueue* ITC_GetTaskQueue(uint8_t number);  // number & 0x0F in 1..6, else null
// Ends every task: clears the run flags, wakes sleepers, sends EXIT_EVT to the
// layer tasks and joins every thread; then closes the mailboxes.
void ITC_StopAll();

// A task's run flag; set by the task itself once it is initialised.
std::atomic<bool>& ITC_RunFlag(uint8_t number);

int send_msg_obj(uint32_t type, uint8_t target, const ITC_MESSAGE* msg);
int ITC_MsgSend(uint8_t trans, const ITC_MESSAGE* msg);
int ITC_MsgSendTimer(uint8_t owner, const ITC_MESSAGE* msg);
int ITC_SendExit(uint8_t number);

// Waits for the task's next record: 1 with rec filled (rec->type 0 when none
// came within timeoutMs), 0 when the task has no mailbox. timeoutMs 0 waits
// until a record (or EXIT_EVT) arrives.
int ITC_WaitEvt(uint8_t number, uint32_t timeoutMs, ITC_RECORD* rec);
inline int ITC_WaitEvt_PHY(uint8_t n, uint32_t ms, ITC_RECORD* r) { return ITC_WaitEvt(n, ms, r); }
inline int ITC_WaitEvt_LINK(uint8_t n, uint32_t ms, ITC_RECORD* r) { return ITC_WaitEvt(n, ms, r); }
inline int ITC_WaitEvt_TRANSPORT(uint8_t n, uint32_t ms, ITC_RECORD* r) { return ITC_WaitEvt(n, ms, r); }
inline int ITC_WaitEvt_SESS(uint8_t n, uint32_t ms, ITC_RECORD* r) { return ITC_WaitEvt(n, ms, r); }
inline int ITC_WaitEvt_RM(uint8_t n, uint32_t ms, ITC_RECORD* r) { return ITC_WaitEvt(n, ms, r); }

// The loop of a layer task: sets its run flag and hands each record to
// dispatch until the flag is cleared, the mailbox is gone or a record of
// another kind (EXIT_EVT) arrives. Timer records only when takesTimers.
void ITC_RunTask(uint8_t number, bool takesTimers, void (*dispatch)(const ITC_RECORD& rec));

// Message buffers; sizes are 16-bit counts.
void* ITC_Malloc(uint16_t size);
void* ITC_Realloc(void* p, uint16_t size);
void ITC_Free(void* p);
// Frees the buffer a message record carries (the receiver owns it).
void ITC_FreeRecordBuffer(const ITC_RECORD& rec);

// Where a message carries its buffer: the pointer's offset and the length's.
struct TItcBufferSlot {
  size_t ptrAt;
  size_t lenAt;
};
constexpr TItcBufferSlot ITC_PDU_BUFFER{ITC_OFF_BUF, ITC_OFF_BUF_LEN};            // TPDU, SPDU, APP_APDU
constexpr TItcBufferSlot ITC_LPDU_BUFFER{ITC_OFF_BUF, ITC_OFF_LPDU_LEN};          // LPDU
constexpr TItcBufferSlot ITC_RECORD_BUFFER{ITC_OFF_RESOURCE_BUF, ITC_OFF_HEADER_LEN};  // RESOURCE_MSG

enum class TItcSend : uint8_t { Sent, TooLong, NoBuffer, NotDelivered };

// Sends m (header and body already set) with buf in the slot; the receiver
// owns buf once it is delivered, and it is freed here when it is not.
TItcSend ITC_SendOwned(ITC_MESSAGE& m, TItcBufferSlot slot, uint8_t* buf, uint16_t length);
// The same with a new buffer holding the parts one after another; TooLong
// past 65535 bytes, NoBuffer when none can be had.
TItcSend ITC_SendCopy(ITC_MESSAGE& m, TItcBufferSlot slot, std::initializer_list<std::span<const uint8_t>> parts);

// Sleeps on the process clock; returns early (false) once the tasks are stopping.
bool ITC_Sleep(uint32_t ms);
