// The base sample allocator and the memory allocator.
#include "platform/dshow/BaseAllocator.h"

namespace dshow {

// Keeps a pool of media samples and lends them out one at a time. SetProperties records the sizes,
// Commit has the derived Alloc build the samples, and GetBuffer and ReleaseBuffer then move them
// between the free list and the callers. owned_ holds the samples themselves and free_ plain
// pointers to those at home, so equal sizes mean that none is out. Decommit stops new loans at
// once, but Free waits for that equality, reached either there or in a later ReleaseBuffer. lock_
// guards all of this state.
TBCBaseAllocator::~TBCBaseAllocator() = default;

HRESULT TBCBaseAllocator::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IMemAllocator) return com::GetInterface(static_cast<IMemAllocator*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT TBCBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return com::E_POINTER;
  *actual = {};
  std::lock_guard lock(lock_);
  if (committed_) return com::VFW_E_ALREADY_COMMITTED;
  if (free_.size() != owned_.size()) return com::VFW_E_BUFFERS_OUTSTANDING;
  const int32_t align = request->cbAlign;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16, so
  // 24 is refused.
  if (align <= 0 || (align & (align - 1)) != 0) return com::VFW_E_BADALIGN;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return com::E_INVALIDARG;
  count_ = request->cBuffers;
  size_ = request->cbBuffer;
  alignment_ = align;
  prefix_ = request->cbPrefix;
  changed_ = true;
  *actual = {count_, size_, alignment_, prefix_};
  return com::S_OK;
}

HRESULT TBCBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return com::E_POINTER;
  std::lock_guard lock(lock_);
  *props = {count_, size_, alignment_, prefix_};
  return com::S_OK;
}

HRESULT TBCBaseAllocator::Commit() {
  std::lock_guard lock(lock_);
  if (committed_) return com::S_OK;
  decommitPending_ = false;  // a commit cancels a pending free
  const HRESULT hr = Alloc();
  if (com::FAILED(hr)) return hr;
  changed_ = false;
  committed_ = true;
  return com::S_OK;
}

HRESULT TBCBaseAllocator::Decommit() {
  {
    std::lock_guard lock(lock_);
    if (!committed_) return com::S_OK;
    committed_ = false;
    if (free_.size() == owned_.size())
      Free();
    else
      decommitPending_ = true;
  }
  freed_.notify_all();  // waiters in GetBuffer fail now
  return com::S_OK;
}

HRESULT TBCBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, uint32_t flags) {
  if (!sample) return com::E_POINTER;
  *sample = nullptr;
  TBCMediaSample* got = nullptr;
  {
    std::unique_lock lock(lock_);
    for (;;) {
      // Tested again after each wake-up and before the free list, so a decommitted pool lends
      // nothing even with samples at home.
      if (!committed_) return com::VFW_E_NOT_COMMITTED;
      if (!free_.empty()) break;
      if (flags & AM_GBF_NOWAIT) return com::VFW_E_TIMEOUT;
      freed_.wait(lock);
    }
    got = free_.back();
    free_.pop_back();
    got->refs_.store(1, std::memory_order_relaxed);
    got->actual_ = 0;
  }
  NonDelegatingAddRef();  // the sample's hold on its pool
  *sample = got;
  return com::S_OK;
}

HRESULT TBCBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return com::E_POINTER;
  {
    std::lock_guard lock(lock_);
    free_.push_back(static_cast<TBCMediaSample*>(sample));
    if (decommitPending_ && free_.size() == owned_.size()) {
      Free();
      decommitPending_ = false;
    }
  }
  freed_.notify_one();
  NonDelegatingRelease();  // may delete this: last
  return com::S_OK;
}

int32_t TBCBaseAllocator::SamplesOut() {
  std::lock_guard lock(lock_);
  return int32_t(owned_.size() - free_.size());
}

bool TBCBaseAllocator::IsCommitted() {
  std::lock_guard lock(lock_);
  return committed_;
}

HRESULT TBCBaseAllocator::Alloc() {
  if (count_ <= 0 || size_ <= 0 || alignment_ <= 0) return com::VFW_E_SIZENOTSET;
  // An empty pool counts as changed, so a derived class that deletes its samples in Free gets to
  // rebuild them on the next Commit.
  return changed_ || owned_.empty() ? com::S_OK : com::S_FALSE;
}

void TBCBaseAllocator::AddSample(std::unique_ptr<TBCMediaSample> sample) {
  free_.push_back(sample.get());
  owned_.push_back(std::move(sample));
}

void TBCBaseAllocator::DeleteSamples() {
  free_.clear();
  owned_.clear();
}

HRESULT TBCMemAllocator::Alloc() {
  const HRESULT hr = TBCBaseAllocator::Alloc();
  if (hr != com::S_OK) return com::FAILED(hr) ? hr : com::S_OK;
  // The old samples point into memory_, so they go before it is reassigned.
  DeleteSamples();
  // Each buffer: prefix, then size bytes starting on an aligned address.
  const size_t stride = (size_t(prefix_) + size_t(size_) + size_t(alignment_) - 1) / size_t(alignment_) * alignment_;
  // The extra alignment_ bytes cover the shift of the first buffer. With prefix 10, size 1000 and
  // alignment 16 the stride is 1024, and three buffers take 3088 bytes. From a base of 4096 the
  // first starts at 4112, so the last ends at offset 16 + 2048 + 1000 = 3064.
  memory_.assign(stride * size_t(count_) + size_t(alignment_), 0);
  const uintptr_t base = reinterpret_cast<uintptr_t>(memory_.data());
  const uintptr_t first = (base + size_t(prefix_) + size_t(alignment_) - 1) / size_t(alignment_) * alignment_;
  for (int32_t i = 0; i < count_; ++i) {
    uint8_t* p = memory_.data() + (first - base) + size_t(i) * stride;
    AddSample(std::make_unique<TBCMediaSample>(this, p, size_));
  }
  return com::S_OK;
}

}  // namespace dshow
