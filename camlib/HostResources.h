#pragma once
// The four host resources besides the resource manager, as the application
// proxy calls them. All run on the proxy task unless said otherwise.
//
// Routines: int X_on_message(const uint8_t* record, size_t size)
//   record/size: one whole RESOURCE_EVENT (camlib/ResourceEvent.h), already
//   checked (its length + 5 == size); read it with RE_Parse. Return 0, or -1
//   for a null record. The record belongs to the proxy: copy what you keep.
//   The proxy calls a routine with:
//   - RE_OPEN_SESSION_REQUEST (ssnb, tcid) when a module asks to open a session
//     to the resource. Answer with proxy_send_message(RE_OpenResponse(ssnb,
//     tcid, status)): status SS_STATUS_OK, or SS_STATUS_UNAVAILABLE when the
//     resource's table is full (SS_STATUS_BUSY for a second MMI session).
//   - RE_SESSION_OPENED (ssnb) once the module has been told the session is open.
//   - RE_APDU (ssnb, APDUs) with what the module sent on the session (cut to
//     4104 bytes); walk it with apdu_for_each.
//   - RE_SESSION_CLOSED (ssnb) when the session is closed by either side or its
//     transport connection is gone. After that the ssnb may be reused.
//   A resource speaks by queuing records with proxy_send_message (Proxy.h):
//   RE_Apdu(ssnb, tag, body) to send an APDU, RE_CloseRequest(ssnb) to close.
//   proxy_send_message may also be called from the exports' thread and from the
//   date-time thread.
//
// Init: called once at the proxy task's start, after the resource manager, in
//   the order dt_init (starts the date-time thread), ai_init, cas_init,
//   mmi_init. Return 0; any other value ends the proxy task (the exit
//   functions of every one tried, the failed one too, are still called).
// Exit: called at the proxy task's end (also after a failed start) in the
//   order mmi_exit, cas_exit, ai_exit, dt_exit; dt_exit clears the date-time
//   thread's run flag and waits for it to end. Must be safe to call without a
//   matching init.
#include <cstddef>
#include <cstdint>

int ai_on_message(const uint8_t* record, size_t size);   // application information 0x00020041
int cas_on_message(const uint8_t* record, size_t size);  // conditional access support 0x00030041
int dt_on_message(const uint8_t* record, size_t size);   // date-time 0x00240041
int mmi_on_message(const uint8_t* record, size_t size);  // MMI 0x00400041

int dt_init();
int ai_init();
int cas_init();
int mmi_init();
void mmi_exit();
void cas_exit();
void ai_exit();
void dt_exit();
