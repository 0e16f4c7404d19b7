/*
 * Starts and stops the stack's task threads by pairing each task number with a mailbox name and a
 * routine and handing them to ITC. CI_StartTasks goes through CI_StartTasksWith, which also
 * accepts another routine table.
 */
#include "camlib/CiTasks.h"

#include "camlib/Link.h"
#include "camlib/Log.h"
#include "camlib/Physical.h"
#include "camlib/Proxy.h"
#include "camlib/Session.h"
#include "camlib/Transport.h"
#include "camlib/Timer.h"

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
  return {nullptr, TIMER_Task, PHYS_Task, LINK_Task, TRPT_Task, SESS_Task, proxy_task};
}

int CI_StartTasksWith(int mode, const TTaskRoutines& routines) {
  LOG_Init();
  if (!ITC_Init()) return 0;
  if (mode < 1 || mode > 4) return 0;
  // Number 0 names no task, so the loop begins at 1; a null routine leaves its task out.
  for (uint8_t n = 1; n < ITC_MAX_TASKS; ++n)
    if (routines[n]) ITC_CreateTask(routines[n], n, CI_TaskName(n, mode));
  return 0;
}

int CI_StartTasks(int mode) { return CI_StartTasksWith(mode, CI_DefaultRoutines()); }

void CI_StopTasks() { ITC_StopAll(); }
