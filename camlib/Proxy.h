#pragma once
// The application proxy: the host's application layer between the session
// task and the resources.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camlib/ResourceSend.h"

// APP_OPEN_SESSION_RESPONSE to the session task; providerTcid 0 means the host
// provides the resource. 1 sent, 0 not.
int proxy_open_session_response(uint16_t ssnb, uint8_t providerTcid, uint8_t status, uint32_t resourceId);

// --- the proxy task -----------------------------------------------------------
#include <span>

#include "camlib/ItcMessage.h"
#include "camlib/ResourceManager.h"

constexpr int PROXY_MAX_RELATIONS = 128;
constexpr size_t PROXY_MAX_APDU = 4104;  // longer APDUs reach a resource cut to this

enum : uint8_t { REL_FREE = 0, REL_OPENING = 1, REL_OPEN = 2 };

// What the proxy starts with: the host resources in table order, and the
// start and end steps of the resources in the order they start (ends run in
// the reverse order).
struct TProxySetup {
  struct TResource {
    uint32_t id;
    TResourceRoutine routine;
  };
  struct TStep {
    int (*init)();
    void (*exit)();
  };
  std::vector<TResource> resources;
  std::vector<TStep> steps;
};
TProxySetup PROXY_DefaultSetup();

void proxy_task();
// Clears the run flag and ends the resources that were started.
void proxy_close();

// Registers the resources, starts them and frees the relations; false when a
// step failed (the ones started are ended again). Then handles one record as
// the task does (tests).
bool proxy_init(const TProxySetup& setup);
void proxy_dispatch(const ITC_RECORD& rec);

struct TRelationInfo {
  uint8_t state = REL_FREE;
  uint8_t tcid = 0;
  int resource = -1;
};
TRelationInfo PROXY_Relation(uint16_t ssnb);  // the relation holding ssnb, REL_FREE when none
int PROXY_RelationsInUse();
