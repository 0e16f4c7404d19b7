#pragma once
// How a resource speaks: a RESOURCE_EVENT record queued to the application
// proxy's task. Kept apart from the proxy so the resources (the resource
// manager among them) do not depend on the proxy that calls them.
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
