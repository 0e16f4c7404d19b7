// Media samples of the base classes.
#include "platform/dshow/MediaSample.h"

namespace dshow {

// Wraps one buffer with its times, flags and optional media type, and circulates between its
// allocator and the users of the stream. The reference count starts at zero, so whoever hands the
// sample out must take the first reference. The last Release clears the flags and type and returns
// the sample to the allocator. Times are meaningful only while their flag bits are set, so
// clearing the flags is enough to invalidate them.
TBCMediaSample::TBCMediaSample(IMemAllocator* allocator, uint8_t* buffer, int32_t size)
    : allocator_(allocator), buffer_(buffer), size_(size) {}

HRESULT TBCMediaSample::QueryInterface(const IID& iid, void** out) {
  if (!out) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == IID_IMediaSample) {
    *out = static_cast<IMediaSample*>(this);
    AddRef();
    return com::S_OK;
  }
  *out = nullptr;
  return com::E_NOINTERFACE;
}

uint32_t TBCMediaSample::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t TBCMediaSample::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // Cleared before ReleaseBuffer, since from that call on the allocator may hand the sample to
    // another thread. For the same reason only the local count is used afterwards.
    flags_ = 0;
    type_.reset();
    if (allocator_) allocator_->ReleaseBuffer(this);
  }
  return left;
}

HRESULT TBCMediaSample::GetPointer(uint8_t** buffer) {
  if (!buffer) return com::E_POINTER;
  *buffer = buffer_;
  return com::S_OK;
}

HRESULT TBCMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!start || !stop) return com::E_POINTER;
  if (!(flags_ & kTimeValid)) return com::VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  if (!(flags_ & kStopValid)) {
    *stop = start_ + 1;
    return com::VFW_S_NO_STOP_TIME;
  }
  *stop = stop_;
  return com::S_OK;
}

HRESULT TBCMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!start) {
    flags_ &= ~(kTimeValid | kStopValid);
    return com::S_OK;
  }
  start_ = *start;
  flags_ |= kTimeValid;
  if (stop) {
    stop_ = *stop;
    flags_ |= kStopValid;
  } else {
    // Otherwise a stop left from an earlier SetTime would be paired with the new start.
    flags_ &= ~kStopValid;
  }
  return com::S_OK;
}

HRESULT TBCMediaSample::SetActualDataLength(int32_t length) {
  if (length < 0 || length > size_) return com::VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return com::S_OK;
}

HRESULT TBCMediaSample::GetMediaType(AM_MEDIA_TYPE** mt) {
  if (!mt) return com::E_POINTER;
  *mt = nullptr;
  // S_FALSE with a null pointer means the type did not change with this sample. On S_OK the caller
  // owns the copy and must free it, as TBCBaseInputPin::Receive does.
  if (!type_) return com::S_FALSE;
  *mt = type_->CreateCopy();
  return *mt ? com::S_OK : com::E_OUTOFMEMORY;
}

HRESULT TBCMediaSample::SetMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) {
    type_.reset();
    return com::S_OK;
  }
  type_ = std::make_unique<MediaType>(*mt);
  return com::S_OK;
}

HRESULT TBCMediaSample::GetMediaTime(int64_t* start, int64_t* stop) {
  if (!start || !stop) return com::E_POINTER;
  if (!(flags_ & kMediaTimeValid)) return com::VFW_E_MEDIA_TIME_NOT_SET;
  *start = mediaStart_;
  *stop = mediaStop_;
  return com::S_OK;
}

HRESULT TBCMediaSample::SetMediaTime(int64_t* start, int64_t* stop) {
  if (!start) {
    flags_ &= ~kMediaTimeValid;
    return com::S_OK;
  }
  // Unlike SetTime, a start without a stop is refused, and the stored media time stays as it was.
  if (!stop) return com::E_POINTER;
  mediaStart_ = *start;
  mediaStop_ = *stop;
  flags_ |= kMediaTimeValid;
  return com::S_OK;
}

HRESULT TBCMediaSample::SetPointer(uint8_t* buffer, int32_t size) {
  if (size < 0) return com::E_INVALIDARG;
  buffer_ = buffer;
  size_ = size;
  // Keeps the actual length within the size: 4096 bytes of data with a new size of 1024 become 0,
  // not 1024.
  if (actual_ > size) actual_ = 0;
  return com::S_OK;
}

}  // namespace dshow
