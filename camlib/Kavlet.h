#pragma once
// The five exports of the Kavlet library (plain C). The handle is what
// On_Start_CI returned. Buffers: CI_MMI_REQUEST (the caller's 512 bytes),
// CI_MMI_REPLY (1024 bytes), CI_PMT_REQUEST (length 1-1024).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KAVLET_EXPORT __attribute__((visibility("default")))

// filter: the tuner's IBaseFilter; name: its friendly name, NUL-terminated UTF-16.
KAVLET_EXPORT void* On_Start_CI(void* filter, const char16_t* name);
KAVLET_EXPORT void Qex_ci_MMI_Process(void* handle, uint8_t* request, uint8_t* reply);
KAVLET_EXPORT void Qex_ci_SendPmt(void* handle, uint8_t* request, uint16_t length);
KAVLET_EXPORT uint8_t Camavailable(void* handle);
KAVLET_EXPORT void On_Exit_CI(void* handle);

#ifdef __cplusplus
}
#endif
