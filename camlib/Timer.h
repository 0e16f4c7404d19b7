#pragma once
// The 30 ms timer service of the CI stack: 64 timers, each owned by the task
// its id range names, firing TIMER_EVT records every period until stopped.
#include <cstdint>

constexpr int TIMER_MAX = 64;
constexpr uint32_t TIMER_TICK_MS = 30;
// Timer id ranges; the range names the task a timer's expiry goes to.
constexpr uint16_t TIMER_RM_FIRST = 64, TIMER_RM_LAST = 71;
constexpr uint16_t TIMER_TRPT_FIRST = 80, TIMER_TRPT_LAST = 111;
constexpr uint16_t TIMER_SESS_FIRST = 112, TIMER_SESS_LAST = 127;

void TIMER_Task();                                 // the timer task's routine
uint16_t TIMER_Start(uint16_t id, uint16_t period);  // the id taken, or 0
void TIMER_Stop(uint16_t id);
void TIMER_Exit();

// The task that owns an id (0: outside every range).
uint8_t TIMER_Owner(uint16_t id);
int TIMER_Running();      // count of running timers
bool TIMER_Running(uint16_t id);
uint64_t TIMER_Ticks();  // ticks handled since the library was loaded (tests)
