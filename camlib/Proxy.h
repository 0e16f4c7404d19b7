#pragma once
// The application proxy: the host's application layer between the session
// task and the resources.
#include <cstddef>
#include <cstdint>
#include <vector>

// Copies a RESOURCE_EVENT record and queues it to the proxy task as
// RESOURCE_MSG, where it is handled as the resource's answer. Callable from
// any thread. 0 queued; -1 null record; -2 no buffer (also for a record of
// more than 65535 bytes); -3 not delivered (no proxy task running).
int proxy_send_message(const uint8_t* record, size_t size);
inline int proxy_send_message(const std::vector<uint8_t>& record) {
  return proxy_send_message(record.empty() ? nullptr : record.data(), record.size());
}

// APP_OPEN_SESSION_RESPONSE to the session task; providerTcid 0 means the host
// provides the resource. 1 sent, 0 not.
int proxy_open_session_response(uint16_t ssnb, uint8_t providerTcid, uint8_t status, uint32_t resourceId);
