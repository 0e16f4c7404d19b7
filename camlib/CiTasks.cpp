#include "camlib/CiTasks.h"

#include "camlib/Link.h"
#include "camlib/Log.h"
#include "camlib/Physical.h"
#include "camlib/Transport.h"
#include "camlib/Timer.h"

namespace {

// Stands in for a layer task that is not built yet: waits until it is stopped.
void IdleTask(uint8_t number) {
  ITC_RunFlag(number) = true;
  ITC_RECORD rec;
  while (ITC_RunFlag(number) && ITC_WaitEvt(number, 0, &rec) && rec.type != EXIT_EVT)
    ITC_FreeRecordBuffer(rec);  // the receiver owns a message's buffer
}
void IdleSession() { IdleTask(SESSION); }
void IdleProxy() { IdleTask(RM); }

}  // namespace

std::string CI_TaskName(uint8_t task, int mode) {
  static const char* const base[ITC_MAX_TASKS] = {"", "/timer_thread", "/physical", "/link_xx",
                                                 "/transport", "/session", "/app_proxy"};
  if (task == 0 || task >= ITC_MAX_TASKS) return {};
  std::string name = base[task];
  if (mode == 3) name += "_a";
  if (mode == 4) name += "_b";
  return name;
}

TTaskRoutines CI_DefaultRoutines() {
  return {nullptr, TIMER_Task, PHYS_Task, LINK_Task, TRPT_Task, IdleSession, IdleProxy};
}

int CI_StartTasksWith(int mode, const TTaskRoutines& routines) {
  LOG_Init();
  if (!ITC_Init()) return 0;
  if (mode < 1 || mode > 4) return 0;
  for (uint8_t n = 1; n < ITC_MAX_TASKS; ++n)
    if (routines[n]) ITC_CreateTask(routines[n], n, CI_TaskName(n, mode));
  return 0;
}

int CI_StartTasks(int mode) { return CI_StartTasksWith(mode, CI_DefaultRoutines()); }

void CI_StopTasks() { ITC_StopAll(); }
