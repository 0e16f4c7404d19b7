#pragma once
// TPinMediaType: a pin's current media type, which the feeder thread rewrites
// whenever it detects a format while other threads read it. Readers get a copy
// taken under the lock, never a reference into the record being rewritten.
#include <mutex>

#include "platform/dshow/MediaType.h"

namespace streamengine {

class TPinMediaType {
public:
  dshow::MediaType Get() const {
    std::lock_guard lock(lock_);
    return type_;
  }
  void Set(const dshow::AM_MEDIA_TYPE& mt) {
    dshow::MediaType copy(mt);  // the deep copy outside the lock
    std::lock_guard lock(lock_);
    type_ = std::move(copy);
  }
  // Runs change(MediaType&) under the lock and returns its result.
  template <class F>
  auto Update(F&& change) {
    std::lock_guard lock(lock_);
    return change(type_);
  }

private:
  mutable std::mutex lock_;
  dshow::MediaType type_;
};

}  // namespace streamengine
