#pragma once
// The conditional access support resource: the CA systems the CAM lists in
// its ca_info, and the ca_pmt of the caller's current PMT, sent whenever the
// caller gives a new PMT and again whenever a ca_info arrives. The routine
// cas_on_message is declared in HostResources.h. The CA state outlives
// sessions and starts: a CAM that opens its CA session again gets the
// current PMT as soon as its ca_info arrives.
#include <cstddef>
#include <cstdint>
#include <vector>

enum : uint32_t {
  CAS_TAG_CA_INFO_ENQ = 0x9F8030,
  CAS_TAG_CA_INFO = 0x9F8031,
  CAS_TAG_CA_PMT = 0x9F8032,
  CAS_TAG_CA_PMT_REPLY = 0x9F8033,
};

constexpr size_t CAS_SESSIONS = 64;
constexpr size_t CAS_MAX_IDS_KEPT = 32;    // of the CAM's list
constexpr size_t CAS_MAX_IDS_HANDED = 25;  // to the caller
constexpr size_t CAS_MAX_PMT_REQUEST = 1024;

bool cas_is_ready();  // a ca_info has arrived
// The CAM's CA systems from its last ca_info, at most 25.
std::vector<uint16_t> cas_get_ca_system_ids();

// Keeps the CI_PMT_REQUEST (1 to 1024 bytes) as the current PMT and, when
// the CAM is ready, sends its ca_pmt on every CA session: 1 sent, 0 not.
int SetProgramMapSessionToApplication(const uint8_t* request, size_t length);
// Queues the APDU on every CA session: 0, -1 for an empty APDU, -3 when a
// record could not be had or was not delivered.
int cas_send_ca_pmt_list_to_all(const uint8_t* apdu, size_t length);
int cas_send_bakup_capmt();  // the current PMT again: 0 sent, -1 not
std::vector<uint8_t> cas_current_pmt();

// Forgets the CAM and the current PMT (a process starts without them).
void cas_reset();
