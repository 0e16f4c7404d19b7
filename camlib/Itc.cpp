#include "camlib/Itc.h"

#include <cstring>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camlib/CXQueue.h"
#include "camlib/Log.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Sync.h"

namespace {

constexpr uint32_t kMailboxEntries = 1024;
constexpr uint32_t kMailboxBlockSize = 1024;
constexpr uint32_t kWriteTimeoutMs = 100;
constexpr uint32_t kReadTimeoutMs = 100;

struct ITC_TASK {
  std::thread thread;
  ITC_TaskRoutine routine = nullptr;
  uint32_t reserved = 0;
  std::unique_ptr<CXQueue> queue;
};

std::mutex g_itc;  // the ITC mutex: every mailbox write and read, and the table
std::array<ITC_TASK, ITC_MAX_TASKS> g_tasks;
std::array<std::atomic<bool>, ITC_MAX_TASKS> g_run{};
rtl::TEvent g_stopping(true, false);  // manual reset: set while stopping

bool HasRecord(CXQueue* q) {
  uint32_t len = 0, id = 0;
  std::lock_guard g(g_itc);
  return q->Read(nullptr, &len, &id, nullptr, kReadTimeoutMs) == XQ_OK && len > 0;
}

// Takes the oldest record; false when none could be read. A message of the
// wrong size (not ours) is taken and dropped so it cannot block the mailbox.
bool TakeRecord(CXQueue* q, ITC_RECORD* rec) {
  std::lock_guard g(g_itc);
  uint32_t len = 0, id = 0;
  if (q->Read(nullptr, &len, &id, nullptr, kReadTimeoutMs) != XQ_OK || len == 0) return false;
  std::vector<uint8_t> buf(len);
  if (q->Read(buf.data(), &len, &id, nullptr, kReadTimeoutMs) != XQ_OK) return false;
  if (len != ITC_RECORD_SIZE) {
    LOG_Trace("ITC: message of a foreign size dropped");
    return false;
  }
  *rec = ITC_DecodeRecord(buf.data());
  return true;
}

// Ends the tasks when the library is unloaded or the process exits while they
// still run (a host that never stopped them). Made at the first task start,
// after every table here and below, so it is destroyed before any of them.
struct TStopAtUnload {
  ~TStopAtUnload() { ITC_StopAll(); }
};

}  // namespace

bool ITC_Init() {
  std::lock_guard g(g_itc);
  for (auto& t : g_tasks) {
    t.routine = nullptr;
    t.reserved = 0;
  }
  g_stopping.ResetEvent();
  return true;
}

std::atomic<bool>& ITC_RunFlag(uint8_t number) { return g_run[number < ITC_MAX_TASKS ? number : 0]; }

int ITC_CreateTask(ITC_TaskRoutine routine, uint8_t number, const std::string& name) {
  if (number == 0 || number >= ITC_MAX_TASKS || !routine) return 0;
  static TStopAtUnload stopAtUnload;
  {
    std::lock_guard g(g_itc);
    ITC_TASK& t = g_tasks[number];
    if (t.thread.joinable()) return 0;  // still running from an earlier start
    t.routine = routine;
    t.queue = std::make_unique<CXQueue>();
    // Mailboxes carry native pointers, so they must never be shared with
    // another process: the name gets this process's id.
    t.queue->Create(name + "#" + std::to_string(getpid()), kMailboxEntries, kMailboxBlockSize);
  }
  std::thread th(routine);
  std::lock_guard g(g_itc);
  g_tasks[number].thread = std::move(th);
  return 1;
}

CXQueue* ITC_GetTaskQueue(uint8_t number) {
  number &= 0x0F;
  if (number == 0 || number >= ITC_MAX_TASKS) return nullptr;
  std::lock_guard g(g_itc);
  CXQueue* q = g_tasks[number].queue.get();
  return q && q->IsAttached() ? q : nullptr;
}

void ITC_StopAll() {
  for (uint8_t n = 1; n < ITC_MAX_TASKS; ++n) g_run[n] = false;
  g_stopping.SetEvent();
  for (uint8_t n = PHYSICAL; n <= RM; ++n) ITC_SendExit(n);
  std::vector<std::thread> threads;
  {
    std::lock_guard g(g_itc);
    for (auto& t : g_tasks)
      if (t.thread.joinable()) threads.push_back(std::move(t.thread));
  }
  for (auto& th : threads)
    if (th.get_id() != std::this_thread::get_id()) th.join(); else th.detach();
  g_stopping.ResetEvent();  // every task has ended
  std::vector<decltype(ITC_TASK::queue)> queues;
  {
    std::lock_guard g(g_itc);
    for (auto& t : g_tasks) {
      queues.push_back(std::move(t.queue));
      t.routine = nullptr;
    }
  }
  // Records still queued own their buffers, and no task will take them now.
  for (auto& q : queues) {
    ITC_RECORD rec;
    while (q && q->IsAttached() && HasRecord(q.get()) && TakeRecord(q.get(), &rec)) ITC_FreeRecordBuffer(rec);
  }
}

int send_msg_obj(uint32_t type, uint8_t target, const ITC_MESSAGE* msg) {
  if (!msg) return 0;
  target &= 0x0F;
  if (target == 0 || target >= ITC_MAX_TASKS) return 0;
  ITC_RECORD rec;
  rec.type = type;
  rec.trans = target;
  rec.msg = *msg;
  uint8_t bytes[ITC_RECORD_SIZE];
  ITC_EncodeRecord(rec, bytes);
  std::lock_guard g(g_itc);
  CXQueue* q = g_tasks[target].queue.get();
  if (!q || !q->IsAttached()) return 0;
  return q->Write(bytes, ITC_RECORD_SIZE, kWriteTimeoutMs) == XQ_OK ? 1 : 0;
}

int ITC_MsgSend(uint8_t trans, const ITC_MESSAGE* msg) { return send_msg_obj(MSG_EVT, trans & 0x0F, msg); }

int ITC_MsgSendTimer(uint8_t owner, const ITC_MESSAGE* msg) { return send_msg_obj(TIMER_EVT, owner, msg); }

int ITC_SendExit(uint8_t number) {
  ITC_MESSAGE none;
  return send_msg_obj(EXIT_EVT, number, &none);
}

int ITC_WaitEvt(uint8_t number, uint32_t timeoutMs, ITC_RECORD* rec) {
  CXQueue* q = ITC_GetTaskQueue(number);
  if (!q || !rec) return 0;
  *rec = ITC_RECORD{};
  // The notify event is auto-reset and set once per write, while records are
  // also taken without waiting; so a wake-up may find nothing. Keep waiting
  // until a record comes or the time-out has really passed.
  const bool forever = timeoutMs == 0;
  const uint64_t deadline = rtl::Clock().TickCount64() + timeoutMs;
  for (;;) {
    if (!HasRecord(q)) {
      uint64_t now = rtl::Clock().TickCount64();
      if (!forever && now >= deadline) return 1;
      q->WaitForData(forever ? rtl::INFINITE_WAIT : uint32_t(deadline - now));
    }
    if (TakeRecord(q, rec)) return 1;
    if (!forever && rtl::Clock().TickCount64() >= deadline) return 1;
  }
}

void ITC_RunTask(uint8_t number, bool takesTimers, void (*dispatch)(const ITC_RECORD& rec)) {
  ITC_RunFlag(number) = true;
  while (ITC_RunFlag(number)) {
    ITC_RECORD rec;
    if (!ITC_WaitEvt(number, 0, &rec)) break;
    if (rec.type != MSG_EVT && !(takesTimers && rec.type == TIMER_EVT)) break;
    dispatch(rec);
  }
}

TItcSend ITC_SendOwned(ITC_MESSAGE& m, TItcBufferSlot slot, uint8_t* buf, uint16_t length) {
  ITC_PutPtr(m, slot.ptrAt, buf);
  ITC_PutU16(m, slot.lenAt, length);
  if (ITC_MsgSend(m.trans(), &m) == 1) return TItcSend::Sent;
  ITC_Free(buf);
  return TItcSend::NotDelivered;
}

TItcSend ITC_SendCopy(ITC_MESSAGE& m, TItcBufferSlot slot, std::initializer_list<std::span<const uint8_t>> parts) {
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  if (total > 0xFFFF) return TItcSend::TooLong;
  auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(total)));
  if (!buf) return TItcSend::NoBuffer;
  size_t at = 0;
  for (const auto& part : parts) {
    if (!part.empty()) std::memcpy(buf + at, part.data(), part.size());
    at += part.size();
  }
  return ITC_SendOwned(m, slot, buf, uint16_t(total));
}

void* ITC_Malloc(uint16_t size) { return std::malloc(size ? size : 1); }
void* ITC_Realloc(void* p, uint16_t size) { return std::realloc(p, size ? size : 1); }
void ITC_Free(void* p) { std::free(p); }

void ITC_FreeRecordBuffer(const ITC_RECORD& rec) {
  if (rec.type != MSG_EVT) return;
  switch (rec.msg.type()) {
    case LPDU: case TPDU: case SPDU: case APP_APDU:
      ITC_Free(ITC_GetPtr(rec.msg, ITC_OFF_BUF));
      break;
    case RESOURCE_MSG:
      ITC_Free(ITC_GetPtr(rec.msg, ITC_OFF_RESOURCE_BUF));
      break;
    default:
      break;
  }
}

bool ITC_Sleep(uint32_t ms) { return !g_stopping.WaitFor(ms); }
