/*
 * Opens the tuner's CI device, runs the task stack on it and passes the caller's MMI, PMT and
 * status requests on. On_Start_CI has to succeed first: it sets the flag the other exports test
 * before they act. A second flag records whether tasks are running, so that a repeated exit does
 * not stop them again.
 */
#include "camlib/Kavlet.h"

#include <atomic>
#include <string>

#include "camlib/CaSupport.h"
#include "camlib/CiDevice.h"
#include "camlib/CiTasks.h"
#include "camlib/Log.h"
#include "camlib/MmiCommand.h"
#include "platform/bda/CiAccess.h"

namespace {

std::atomic<bool> g_started{false};
std::atomic<bool> g_tasksRunning{false};
char g_moduleAnchor;  // its address stands for the module handle

void* ModuleHandle() { return &g_moduleAnchor; }

// The exchange yields true to one caller only, so CI_StopTasks runs once per start even when two
// exits overlap.
void StopTasksOnce() {
  if (g_tasksRunning.exchange(false)) CI_StopTasks();
}

}  // namespace

extern "C" {

void* On_Start_CI(void* filter, const char16_t* name) {
  // A second start without an exit first ends the earlier tasks, so old and
  // new tasks never share the layer tables and mailboxes.
  StopTasksOnce();
  std::u16string friendly = name ? std::u16string(name) : std::u16string();
  int result = CI_OpenDevice(static_cast<bda::IBaseFilter*>(filter), friendly);
  if (result < 0) {
    g_started = false;
    return nullptr;
  }
  g_started = true;
  const int mode = CI_DeviceMode();
  CI_StartTasks(mode);
  // Mode 0 leaves the flag false, and a later exit or restart then skips CI_StopTasks.
  g_tasksRunning = mode != 0;
  return ModuleHandle();
}

void Qex_ci_MMI_Process(void* handle, uint8_t* request, uint8_t* reply) {
  if (!handle) LOG_Debug("no device in  Qex_ci_MMI_Process!");
  if (!g_started) return;
  CI_ProcessMmiCommand(ModuleHandle(), request, reply);
}

void Qex_ci_SendPmt(void*, uint8_t* request, uint16_t length) {
  if (!g_started || !request) return;
  if (length == 0 || length > CAS_MAX_PMT_REQUEST) {
    LOG_Debug("ca_pmt uLength(>1024 0r == 0) error");
    return;
  }
  if (!SetProgramMapSessionToApplication(request, length)) LOG_Debug("222 send pmt table error");
}

uint8_t Camavailable(void*) {
  if (!g_started) return 0;
  // One buffer carries the command out and the status back.
  uint8_t buffer[bda::CI_ACCESS_BUFFER_SIZE] = {};
  buffer[bda::CIA_COMMAND] = bda::CIOP_CICAM_STATUS;
  KS_GetCiAccess(buffer);
  return buffer[bda::CIA_DATA] != 0 ? 1 : 0;
}

void On_Exit_CI(void*) {
  if (g_started) StopTasksOnce();
}

}  // extern "C"
