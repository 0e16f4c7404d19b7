#include "core/uNotify.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace uNotify {

namespace {

void ReportToStderr(const std::string& message, const std::string& caption) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
}

std::string MessageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

TNotifier::TNotifier() : reporter_(ReportToStderr) {}

TNotifier::~TNotifier() = default;

void TNotifier::Report(const std::string& message, const std::string& caption) {
  if (reporter_) reporter_(message, caption);
}

void TNotifier::Register(std::shared_ptr<INotifyClient> client, TNotifyMask mask) {
  if (!client) return;
  try {
    for (TClientItem& item : clients_) {
      if (item.client == client) {
        item.mask = mask;
        return;
      }
    }
    clients_.push_back({std::move(client), mask});
  } catch (...) {
    Report(MessageOf(std::current_exception()), "Notifier-Error");
  }
}

bool TNotifier::Unregister(const INotifyClient* client) {
  try {
    for (TClientItem& item : clients_) {
      if (item.client && item.client.get() == client) {
        // Only the slot is emptied: a delivery in progress may be walking the list.
        item.client.reset();
        if (depth_ == 0) Pack();
        return true;
      }
    }
  } catch (...) {
    Report(MessageOf(std::current_exception()), "NOTIFY-Error");
  }
  return false;
}

int32_t TNotifier::Notify(uint8_t kind, int32_t code, int32_t data) {
  int32_t result = 0;
  ++depth_;
  try {
    // Clients registered during the delivery lie beyond this count.
    const size_t count = clients_.size();
    if (kind <= 7) {
      for (size_t i = 0; i < count; ++i) {
        if (!clients_[i].client || !(clients_[i].mask & (1u << kind))) continue;
        // Our own reference keeps a client that unregisters itself alive until it returns.
        std::shared_ptr<INotifyClient> client = clients_[i].client;
        bool cancel = false;
        client->Notify(kind, code, data, cancel);
        if (cancel) {
          result = -1;
          break;
        }
        ++result;
      }
    }
  } catch (...) {
    result = -1;
  }
  // Packing moves slots, so it waits for the outermost delivery to end.
  if (--depth_ == 0) Pack();
  return result;
}

void TNotifier::Pack() {
  std::erase_if(clients_, [](const TClientItem& item) { return !item.client; });
}

int TNotifier::RegisteredCount() const {
  return int(std::count_if(clients_.begin(), clients_.end(), [](const TClientItem& i) { return bool(i.client); }));
}

TNotifier& GetNotifier() {
  static TNotifier notifier;
  return notifier;
}

}  // namespace uNotify
