#pragma once
// The resource table the application proxy keeps (host resources and those
// modules offer in their profiles) and the resource manager resource: the
// profile exchange with each module.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr int RM_MAX_RESOURCES = 32;
constexpr int RM_MAX_SESSIONS = 128;

constexpr uint32_t APDU_PROFILE_ENQ = 0x9F8010;
constexpr uint32_t APDU_PROFILE_REPLY = 0x9F8011;
constexpr uint32_t APDU_PROFILE_CHANGE = 0x9F8012;

// A resource routine takes one whole RESOURCE_EVENT record; 0, or -1 for null.
using TResourceRoutine = int (*)(const uint8_t* record, size_t size);

struct RESOURCE_ENTRY {
  bool used = false;
  uint32_t id = 0;
  bool host = false;
  TResourceRoutine routine = nullptr;  // host resources
  uint16_t tcid = 0;                   // the module that provides it
};

// Frees every entry.
void RM_ClearResources();
// Registers a host resource in the first free entry; its index, or -1.
int RM_RegisterHost(uint32_t id, TResourceRoutine routine);
// The entry that answers a request for id: the same id, or, for a public id,
// the first public entry of the same class and type; -1 when none.
int RM_FindResource(uint32_t id);
const RESOURCE_ENTRY& RM_Resource(int index);  // an unused entry outside 0..31
std::vector<uint32_t> RM_ResourceIds();        // of the used entries, in table order

// The resource manager resource.
int rm_init();  // frees its sessions
int rm_on_message(const uint8_t* record, size_t size);
// A module's profile (ids, 4 bytes each, high first) on an RM session.
void rm_on_profile(uint16_t ssnb, std::span<const uint8_t> ids);
void rm_profile_reply(uint16_t ssnb);
