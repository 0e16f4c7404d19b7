#pragma once
// Starting and stopping the CI stack's tasks.
#include <array>
#include <cstdint>
#include <string>

#include "camlib/Itc.h"

using TTaskRoutines = std::array<ITC_TaskRoutine, ITC_MAX_TASKS>;

// The mailbox name of a task for a device mode ("/physical_a" for task 2, mode 3).
std::string CI_TaskName(uint8_t task, int mode);
// The stack's own task routines.
TTaskRoutines CI_DefaultRoutines();

// Starts tasks 1 to 6 for the mode (none for mode 0); always 0.
int CI_StartTasks(int mode);
int CI_StartTasksWith(int mode, const TTaskRoutines& routines);  // tests
// Stops every task and waits for their threads to end.
void CI_StopTasks();
