/*
 * Implements attribute stores, media types, surface-backed video samples and asynchronous results,
 * with the functions that create them. Keyed storage comes from a shared base template, and the
 * classes here add identity, comparison and sample behaviour on top. A created sample wraps its
 * surface in a buffer, and that buffer hands the surface back through its service. A tracked
 * sample isn't deleted at its last release: it passes itself, inside an asynchronous result, to
 * the callback registered for it, so a pool can use it again.
 */
#include "platform/evr/MediaFoundation.h"

#include <atomic>

#include "platform/evr/Attributes.h"
#include "platform/evr/Profile.h"

namespace evr {

// Reads an item of unknown type by asking for its type and then calling the matching getter. On
// false, value is left as it was, because it is assigned only after the getter succeeds.
bool ReadAttribute(IMFAttributes* store, const GUID& key, TAttributeValue& value) {
  MF_ATTRIBUTE_TYPE type;
  if (!store || FAILED(store->GetItemType(key, &type))) return false;
  switch (type) {
    case MF_ATTRIBUTE_UINT32: { UINT32 v; if (FAILED(store->GetUINT32(key, &v))) return false; value = v; return true; }
    case MF_ATTRIBUTE_UINT64: { UINT64 v; if (FAILED(store->GetUINT64(key, &v))) return false; value = v; return true; }
    case MF_ATTRIBUTE_DOUBLE: { double v; if (FAILED(store->GetDouble(key, &v))) return false; value = v; return true; }
    case MF_ATTRIBUTE_GUID: { GUID v; if (FAILED(store->GetGUID(key, &v))) return false; value = v; return true; }
    case MF_ATTRIBUTE_STRING: {
      UINT32 n = 0;
      if (FAILED(store->GetStringLength(key, &n))) return false;
      // One character more than the length, for the terminating null. For "abc" n is 3, the buffer
      // holds 4, and the resize to 3 drops the null again.
      std::u16string s(n + 1, u'\0');
      if (FAILED(store->GetString(key, s.data(), n + 1, &n))) return false;
      s.resize(n);
      value = s;
      return true;
    }
    case MF_ATTRIBUTE_BLOB: {
      UINT32 n = 0;
      if (FAILED(store->GetBlobSize(key, &n))) return false;
      std::vector<uint8_t> b(n);
      if (FAILED(store->GetBlob(key, b.data(), n, &n))) return false;
      value = b;
      return true;
    }
    case MF_ATTRIBUTE_IUNKNOWN: {
      // The smart pointer takes over the reference from GetUnknown, so it is released on each way
      // out; the copy in value holds its own.
      com::ComPtr<IUnknown> u;
      if (FAILED(store->GetUnknown(key, com::IID_IUnknown, reinterpret_cast<void**>(u.Put())))) return false;
      value = u;
      return true;
    }
  }
  // Reached when the store reports a type outside the enumeration.
  return false;
}

// Splits a packed UINT64: 0x0000078000000438 gives high 1920 and low 1080. If the item is missing
// or of another type, both outputs stay untouched, so callers can preset defaults.
HRESULT GetAttributePair(IMFAttributes* a, const GUID& key, UINT32* high, UINT32* low) {
  if (!a || !high || !low) return com::E_POINTER;
  UINT64 v = 0;
  const HRESULT hr = a->GetUINT64(key, &v);
  if (SUCCEEDED(hr)) {
    *high = UINT32(v >> 32);
    *low = UINT32(v);
  }
  return hr;
}

// The write side of GetAttributePair; high and low must be passed in the same order as they are
// read.
HRESULT SetAttributePair(IMFAttributes* a, const GUID& key, UINT32 high, UINT32 low) {
  if (!a) return com::E_POINTER;
  return a->SetUINT64(key, PackPair(high, low));
}

namespace {

class TMFAttributesObject final : public TAttributeStore<IMFAttributes>, public com::TUnknown {
public:
  COM_DECLARE_UNKNOWN(IMFAttributes)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMFAttributes) return com::GetInterface(static_cast<IMFAttributes*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
};

class TMFMediaType final : public TAttributeStore<IMFVideoMediaType>, public com::TUnknown {
public:
  COM_DECLARE_UNKNOWN(IMFVideoMediaType)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    // Both are bases of IMFVideoMediaType, so one pointer serves all three interfaces.
    if (iid == IID_IMFAttributes || iid == IID_IMFMediaType)
      return com::GetInterface(static_cast<IMFVideoMediaType*>(this), out);
    // Only a video type answers as one.
    GUID major{};
    // The attribute is read at each query, so the major type must be set before anyone asks for
    // the video interface.
    if (iid == IID_IMFVideoMediaType && SUCCEEDED(GetGUID(MF_MT_MAJOR_TYPE, &major)) && major == MFMediaType_Video)
      return com::GetInterface(static_cast<IMFVideoMediaType*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT GetMajorType(GUID* major) override { return GetGUID(MF_MT_MAJOR_TYPE, major); }

  HRESULT IsCompressedFormat(BOOL* compressed) override {
    if (!compressed) return com::E_POINTER;
    // Stays 0 if the item is missing, so an absent or zero value gives TRUE and a nonzero one
    // gives FALSE.
    UINT32 independent = 0;
    *compressed = FAILED(GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &independent)) || !independent;
    return com::S_OK;
  }

  // Builds the flags in four independent steps. Two types that differ only in subtype get 0x1 and
  // 0x8 but lose 0x2, and also 0x4, because the subtype is part of the format data: 0x9 and
  // S_FALSE.
  HRESULT IsEqual(IMFMediaType* other, DWORD* flags) override {
    if (!other || !flags) return com::E_INVALIDARG;
    *flags = 0;
    GUID a{}, b{};
    // A type without a major type can't be compared; flags has already been set to 0 by then.
    if (FAILED(GetMajorType(&a)) || FAILED(other->GetMajorType(&b))) return com::E_INVALIDARG;
    if (a == b) *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
    // Clears the major types out of a and b, so that two types which both lack a subtype compare
    // as equal.
    a = b = com::GUID_NULL;
    const bool hasA = SUCCEEDED(GetGUID(MF_MT_SUBTYPE, &a)), hasB = SUCCEEDED(other->GetGUID(MF_MT_SUBTYPE, &b));
    if (hasA == hasB && a == b) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
    // The format data: every item but the user data, in both directions.
    auto ours = Snapshot();
    // The other type may be a different implementation, so its items are collected through the
    // public interface rather than from its internals.
    std::map<GUID, TAttributeValue> theirs;
    UINT32 count = 0;
    other->GetCount(&count);
    for (UINT32 i = 0; i < count; ++i) {
      GUID key;
      TAttributeValue v;
      if (SUCCEEDED(other->GetItemByIndex(i, &key)) && ReadAttribute(other, key, v)) theirs.emplace(key, v);
    }
    // Takes the user data out of the map and returns it, so what remains is the format data. A map
    // without the item yields a default value, which lets the comparison below treat "none" like
    // any other value.
    auto userOf = [](std::map<GUID, TAttributeValue>& m) {
      TAttributeValue v;
      if (auto it = m.find(MF_MT_USER_DATA); it != m.end()) {
        v = it->second;
        m.erase(it);
      }
      return v;
    };
    const TAttributeValue userA = userOf(ours), userB = userOf(theirs);
    // Keys are unique, so equal sizes plus each of our items found in theirs rule out extras on
    // either side. Without the size test, ours {A, B} would match theirs {A, B, C}.
    bool data = ours.size() == theirs.size();
    for (const auto& [k, v] : ours) {
      auto it = theirs.find(k);
      if (!data || it == theirs.end() || !Same(it->second, v)) data = false;
    }
    if (data) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;
    if (Same(userA, userB)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    return *flags == 0xF ? com::S_OK : com::S_FALSE;
  }
};

// One Direct3D surface as a media buffer; its service is the surface.
class TSurfaceBuffer final : public IMFMediaBuffer, public IMFGetService, public com::TUnknown {
public:
  // Keeps the height because a lock returns only the pitch. If GetDesc fails it stays 0, and Lock
  // then reports a length of 0.
  explicit TSurfaceBuffer(d3d9::IDirect3DSurface9* surface) : surface_(surface) {
    d3d9::D3DSURFACE_DESC desc;
    if (SUCCEEDED(surface_->GetDesc(&desc))) height_ = desc.Height;
  }
  COM_DECLARE_UNKNOWN(IMFMediaBuffer)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMFMediaBuffer) return com::GetInterface(static_cast<IMFMediaBuffer*>(this), out);
    if (iid == IID_IMFGetService) return com::GetInterface(static_cast<IMFGetService*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT Lock(uint8_t** buffer, DWORD* maxLength, DWORD* currentLength) override {
    if (!buffer) return com::E_POINTER;
    d3d9::D3DLOCKED_RECT lr;
    // A null rectangle locks the whole surface; flags 0 ask for ordinary read and write access.
    const HRESULT hr = surface_->LockRect(&lr, nullptr, 0);
    if (FAILED(hr)) return hr;
    *buffer = static_cast<uint8_t*>(lr.pBits);
    // Pitch times rows, not width times rows, since rows may be padded: a pitch of 7680 with 1080
    // rows gives 8294400 bytes.
    const DWORD length = DWORD(lr.Pitch) * height_;
    if (maxLength) *maxLength = length;
    if (currentLength) *currentLength = length;
    return com::S_OK;
  }
  HRESULT Unlock() override { return surface_->UnlockRect(); }
  HRESULT GetCurrentLength(DWORD* length) override { return GetMaxLength(length); }
  HRESULT SetCurrentLength(DWORD) override { return com::S_OK; }
  // The byte length depends on the pitch, which is known only from a lock, so this answers 0.
  // GetCurrentLength follows it, and GetTotalLength of a surface sample therefore sums to 0; use
  // the lengths from Lock.
  HRESULT GetMaxLength(DWORD* length) override {
    if (!length) return com::E_POINTER;
    *length = 0;
    return com::S_OK;
  }

  HRESULT GetService(const GUID& service, const IID& iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (service != MR_BUFFER_SERVICE) return com::MF_E_UNSUPPORTED_SERVICE;
    // QueryInterface adds the caller's reference, so the surface may outlive this buffer.
    return surface_->QueryInterface(iid, out);
  }

private:
  com::ComPtr<d3d9::IDirect3DSurface9> surface_;
  DWORD height_ = 0;
};

class TAsyncResult final : public IMFAsyncResult, public com::TUnknown {
public:
  // With adopt the result takes over a reference that already exists, instead of adding one; state
  // is counted in either case.
  TAsyncResult(IUnknown* object, IUnknown* state, bool adopt) : object_(object, !adopt), state_(state) {}
  COM_DECLARE_UNKNOWN(IMFAsyncResult)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMFAsyncResult) return com::GetInterface(static_cast<IMFAsyncResult*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetState(IUnknown** state) override {
    if (!state) return com::E_POINTER;
    state_.CopyTo(state);
    // A result without state answers E_POINTER, the same code as for a null argument.
    return state_ ? com::S_OK : com::E_POINTER;
  }
  HRESULT GetStatus() override { return status_; }
  HRESULT SetStatus(HRESULT status) override {
    status_ = status;
    return com::S_OK;
  }
  HRESULT GetObject(IUnknown** object) override {
    if (!object) return com::E_POINTER;
    object_.CopyTo(object);
    return object_ ? com::S_OK : com::E_POINTER;
  }
  IUnknown* GetStateNoAddRef() override { return state_.Get(); }

private:
  com::ComPtr<IUnknown> object_;
  com::ComPtr<IUnknown> state_;
  // Atomic, because the thread that sets the status may not be the one that reads it.
  std::atomic<HRESULT> status_{com::S_OK};
};

// A video sample: attributes, times, buffers, the desired time of the mixer's
// output, and the tracking callback that takes it back at its last release.
class TVideoSample final : public TAttributeStore<IMFSample>, public IMFDesiredSample, public IMFTrackedSample {
public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    // The class inherits IUnknown along three paths. Answering IUnknown through the IMFSample base
    // each time gives the single fixed pointer that COM identity needs.
    if (iid == com::IID_IUnknown || iid == IID_IMFSample || iid == IID_IMFAttributes)
      return com::GetInterface(static_cast<IMFSample*>(this), out);
    if (iid == IID_IMFDesiredSample) return com::GetInterface(static_cast<IMFDesiredSample*>(this), out);
    if (iid == IID_IMFTrackedSample) return com::GetInterface(static_cast<IMFTrackedSample*>(this), out);
    return com::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    // Acquire-release ordering makes writes by other holders visible to the last one before it
    // deletes the sample or hands it back.
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left != 0) return left;
    com::ComPtr<IMFAsyncCallback> callback;
    com::ComPtr<IUnknown> state;
    {
      // The callback is moved out under the lock but called after the block ends. Invoke may then
      // register a new callback on this sample without deadlock, and SetAllocator finds the slot
      // empty. The block must also close before the delete, which destroys the mutex.
      std::lock_guard lk(m_);
      callback = std::move(callback_);
      state = std::move(trackState_);
      callback_.Reset();
      trackState_.Reset();
    }
    if (!callback) {
      delete this;
      return 0;
    }
    // The result holds the sample again while the callback takes it back.
    refs_.store(1, std::memory_order_relaxed);
    // The count of 1 just stored belongs to the result, hence adopt is true. A callback that keeps
    // the sample raises it to 2, and dropping the result brings it back to 1. If nobody keeps it,
    // the result's release reaches 0 again, now without a callback, and the sample is deleted.
    com::ComPtr<IMFAsyncResult> result(new TAsyncResult(static_cast<IMFSample*>(this), state.Get(), true));
    callback->Invoke(result.Get());
    return 0;
  }

  HRESULT GetSampleFlags(DWORD* flags) override { return Read(flags, flags_); }
  HRESULT SetSampleFlags(DWORD flags) override { return Write(flags_, flags); }
  HRESULT GetSampleTime(LONGLONG* time) override {
    if (!time) return com::E_POINTER;
    std::lock_guard lk(m_);
    // A separate flag is needed because 0 is a valid time.
    if (!hasTime_) return MF_E_NO_SAMPLE_TIMESTAMP;
    *time = time_;
    return com::S_OK;
  }
  HRESULT SetSampleTime(LONGLONG time) override {
    std::lock_guard lk(m_);
    time_ = time;
    hasTime_ = true;
    return com::S_OK;
  }
  HRESULT GetSampleDuration(LONGLONG* duration) override {
    if (!duration) return com::E_POINTER;
    std::lock_guard lk(m_);
    if (!hasDuration_) return MF_E_NO_SAMPLE_DURATION;
    *duration = duration_;
    return com::S_OK;
  }
  HRESULT SetSampleDuration(LONGLONG duration) override {
    std::lock_guard lk(m_);
    duration_ = duration;
    hasDuration_ = true;
    return com::S_OK;
  }
  HRESULT GetBufferCount(DWORD* count) override {
    if (!count) return com::E_POINTER;
    std::lock_guard lk(m_);
    *count = DWORD(buffers_.size());
    return com::S_OK;
  }
  HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
    if (!buffer) return com::E_POINTER;
    *buffer = nullptr;
    std::lock_guard lk(m_);
    if (index >= buffers_.size()) return com::E_INVALIDARG;
    buffers_[index].CopyTo(buffer);
    return com::S_OK;
  }
  // Surface samples carry one buffer; it is already contiguous.
  HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
    if (!buffer) return com::E_POINTER;
    *buffer = nullptr;
    std::lock_guard lk(m_);
    if (buffers_.empty()) return com::E_FAIL;
    // Several buffers would have to be merged into one, which isn't supported here.
    if (buffers_.size() > 1) return com::E_NOTIMPL;
    buffers_[0].CopyTo(buffer);
    return com::S_OK;
  }
  HRESULT AddBuffer(IMFMediaBuffer* buffer) override {
    if (!buffer) return com::E_POINTER;
    std::lock_guard lk(m_);
    // Stores a counted reference; adding the same buffer twice lists it twice.
    buffers_.emplace_back(buffer);
    return com::S_OK;
  }
  HRESULT RemoveBufferByIndex(DWORD index) override {
    std::lock_guard lk(m_);
    if (index >= buffers_.size()) return com::E_INVALIDARG;
    // Later buffers move down by one, so when removing several by index, go from the highest down.
    buffers_.erase(buffers_.begin() + index);
    return com::S_OK;
  }
  HRESULT RemoveAllBuffers() override {
    std::lock_guard lk(m_);
    buffers_.clear();
    return com::S_OK;
  }
  HRESULT GetTotalLength(DWORD* length) override {
    if (!length) return com::E_POINTER;
    std::lock_guard lk(m_);
    *length = 0;
    for (auto& b : buffers_) {
      // Preset to 0, so a buffer that fails to answer adds nothing to the sum.
      DWORD n = 0;
      b->GetCurrentLength(&n);
      *length += n;
    }
    return com::S_OK;
  }

  HRESULT GetDesiredSampleTimeAndDuration(LONGLONG* time, LONGLONG* duration) override {
    if (!time || !duration) return com::E_POINTER;
    std::lock_guard lk(m_);
    if (!hasDesired_) return MF_E_NOT_AVAILABLE;
    *time = desiredTime_;
    *duration = desiredDuration_;
    return com::S_OK;
  }
  void SetDesiredSampleTimeAndDuration(LONGLONG time, LONGLONG duration) override {
    std::lock_guard lk(m_);
    desiredTime_ = time;
    desiredDuration_ = duration;
    hasDesired_ = true;
  }
  // Clears times, flags and the desired time; attributes and buffers stay.
  void Clear() override {
    std::lock_guard lk(m_);
    // Only the flags are reset. The old numbers stay in their fields but can't be read until a
    // setter marks them as set again.
    hasDesired_ = hasTime_ = hasDuration_ = false;
    flags_ = 0;
  }

  HRESULT SetAllocator(IMFAsyncCallback* callback, IUnknown* state) override {
    if (!callback) return com::E_POINTER;
    std::lock_guard lk(m_);
    // One tracker at a time: a second registration is refused until the first has fired in
    // Release.
    if (callback_) return com::MF_E_NOTACCEPTING;
    callback_ = callback;
    trackState_ = state;
    return com::S_OK;
  }

  static constexpr HRESULT MF_E_NOT_AVAILABLE = HRESULT(0xC00D36D6u);

private:
  // Private, so neither a stack object nor an outside delete compiles, and Release stays in charge
  // of the lifetime.
  ~TVideoSample() = default;
  friend HRESULT evr::MFCreateVideoSampleFromSurface(IUnknown*, IMFSample**);
  TVideoSample() = default;

  template <class T>
  HRESULT Read(T* out, const T& v) {
    if (!out) return com::E_POINTER;
    std::lock_guard lk(m_);
    *out = v;
    return com::S_OK;
  }
  template <class T>
  HRESULT Write(T& v, T value) {
    std::lock_guard lk(m_);
    v = value;
    return com::S_OK;
  }

  // Starts at 0: the smart pointer that first receives the new sample brings it to 1.
  std::atomic<uint32_t> refs_{0};
  DWORD flags_ = 0;
  LONGLONG time_ = 0, duration_ = 0, desiredTime_ = 0, desiredDuration_ = 0;
  bool hasTime_ = false, hasDuration_ = false, hasDesired_ = false;
  std::vector<com::ComPtr<IMFMediaBuffer>> buffers_;
  com::ComPtr<IMFAsyncCallback> callback_;
  com::ComPtr<IUnknown> trackState_;
};

}  // namespace

// The unnamed argument is the caller's size hint, which is ignored; the store begins empty.
HRESULT MFCreateAttributes(IMFAttributes** out, UINT32) {
  if (!out) return com::E_POINTER;
  com::Make<TMFAttributesObject>().CopyTo(out);
  return com::S_OK;
}

HRESULT MFCreateMediaType(IMFMediaType** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!LibraryPresent(kMfplatDll)) return com::E_NOTIMPL;
  auto type = com::Make<TMFMediaType>();
  *out = static_cast<IMFMediaType*>(type.Detach());
  return com::S_OK;
}

HRESULT MFCreateVideoSampleFromSurface(IUnknown* surface, IMFSample** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!LibraryPresent(kEvrDll)) return com::E_NOTIMPL;
  com::ComPtr<d3d9::IDirect3DSurface9> s;
  // A null surface is allowed and gives a sample without buffers, to which the caller can add its
  // own.
  if (surface) {
    s = com::QueryAs<d3d9::IDirect3DSurface9>(surface, d3d9::IID_IDirect3DSurface9);
    if (!s) {
      LogCall("MFCreateVideoSampleFromSurface: not a surface");
      return com::E_INVALIDARG;
    }
  }
  com::ComPtr<IMFSample> sample(new TVideoSample);
  // The temporary pointer keeps the new buffer alive until AddBuffer has taken its reference;
  // afterwards the sample is its only owner.
  if (s) sample->AddBuffer(com::ComPtr<IMFMediaBuffer>(new TSurfaceBuffer(s.Get())).Get());
  *out = sample.Detach();
  return com::S_OK;
}

// For 30000/1001 this computes (10010000000 + 15000) / 30000 = 333667, where plain division would
// cut 333666.67 down to 333666. The 64-bit cast matters, as the product soon exceeds 32 bits.
HRESULT MFFrameRateToAverageTimePerFrame(UINT32 numerator, UINT32 denominator, UINT64* averageTimePerFrame) {
  if (!averageTimePerFrame) return com::E_POINTER;
  *averageTimePerFrame = 0;
  // An unknown rate isn't an error: the result is 0 with S_OK, so callers must check for 0 before
  // dividing by it.
  if (!numerator) return com::S_OK;
  // Rounded to the nearest 100-ns unit.
  *averageTimePerFrame = (UINT64(denominator) * 10000000ull + numerator / 2) / numerator;
  return com::S_OK;
}

HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback*, IUnknown* state, IMFAsyncResult** out) {
  if (!out) return com::E_POINTER;
  // Adopt is false, so the result adds its own references and the caller keeps its. The callback
  // argument isn't stored; whoever invokes the callback must hold it separately.
  com::Make<TAsyncResult>(object, state, false).CopyTo(out);
  return com::S_OK;
}

}  // namespace evr
