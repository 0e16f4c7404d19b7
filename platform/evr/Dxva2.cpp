/*
 * Shares one Direct3D 9 device among several users through numbered handles. The creator gets a
 * reset token and must call ResetDevice with it before handles can be opened. Each handle
 * remembers the device generation it was opened on, and each reset raises the generation, so older
 * handles fail until their users close them and open new ones. One mutex guards this state, and
 * the condition variable wakes LockDevice callers when the lock is freed or the device replaced.
 */
#include "platform/evr/Dxva2.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/evr/Profile.h"

namespace evr {

namespace {

class TDeviceManager final : public IDirect3DDeviceManager9, public com::TUnknown {
public:
  explicit TDeviceManager(UINT32 token) : token_(token) {}
  COM_DECLARE_UNKNOWN(IDirect3DDeviceManager9)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IDirect3DDeviceManager9) return com::GetInterface(static_cast<IDirect3DDeviceManager9*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT ResetDevice(d3d9::IDirect3DDevice9* device, UINT32 resetToken) override {
    if (!device || resetToken != token_) {
      LogCall("DXVA2 ResetDevice: wrong token or no device");
      return com::E_INVALIDARG;
    }
    std::lock_guard lk(m_);
    device_ = device;
    ++generation_;
    lockedBy_ = 0;  // a lock of the old device does not hold the new one
    // Wakes the waiters so that they notice the new generation and return instead of waiting on.
    changed_.notify_all();
    return com::S_OK;
  }

  HRESULT OpenDeviceHandle(HANDLE* handle) override {
    if (!handle) return com::E_POINTER;
    std::lock_guard lk(m_);
    if (!device_) return DXVA2_E_NOT_INITIALIZED;
    *handle = nextHandle_++;
    handles_[*handle] = generation_;
    return com::S_OK;
  }

  HRESULT CloseDeviceHandle(HANDLE handle) override {
    std::lock_guard lk(m_);
    if (!handles_.erase(handle)) return com::E_HANDLE;
    // Closing the handle that holds the lock also frees the lock; otherwise the others would wait
    // for good.
    if (lockedBy_ == handle) {
      lockedBy_ = 0;
      changed_.notify_all();
    }
    return com::S_OK;
  }

  HRESULT TestDevice(HANDLE handle) override {
    std::lock_guard lk(m_);
    return Check(handle);
  }

  HRESULT LockDevice(HANDLE handle, d3d9::IDirect3DDevice9** device, BOOL block) override {
    if (!device) return com::E_POINTER;
    *device = nullptr;
    std::unique_lock lk(m_);
    for (;;) {
      // Checked again after each wait, because the handle may have been closed or the device
      // replaced in the meantime.
      if (const HRESULT hr = Check(handle); FAILED(hr)) return hr;
      // The lock belongs to the handle, not to a thread. Locking again with the same handle
      // succeeds but isn't counted, so a single UnlockDevice frees it.
      if (lockedBy_ == 0 || lockedBy_ == handle) break;
      if (!block) return DXVA2_E_VIDEO_DEVICE_LOCKED;
      changed_.wait(lk);
    }
    lockedBy_ = handle;
    device_.CopyTo(device);
    return com::S_OK;
  }

  HRESULT UnlockDevice(HANDLE handle, BOOL) override {
    std::lock_guard lk(m_);
    // Only asks whether the handle exists, not whether it is current. After a reset, an old handle
    // no longer holds the lock and gets E_INVALIDARG.
    if (!handles_.count(handle)) return com::E_HANDLE;
    if (lockedBy_ != handle) return com::E_INVALIDARG;
    lockedBy_ = 0;
    changed_.notify_all();
    return com::S_OK;
  }

  HRESULT GetVideoService(HANDLE handle, const IID&, void** service) override {
    if (!service) return com::E_POINTER;
    *service = nullptr;
    std::lock_guard lk(m_);
    if (const HRESULT hr = Check(handle); FAILED(hr)) return hr;
    return com::E_NOINTERFACE;  // no video acceleration here
  }

private:
  HRESULT Check(HANDLE handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return com::E_HANDLE;
    // A handle opened on generation 1 gives DXVA2_E_NEW_VIDEO_DEVICE once a reset has made it 2.
    return it->second == generation_ ? com::S_OK : DXVA2_E_NEW_VIDEO_DEVICE;
  }

  const UINT32 token_;
  std::mutex m_;
  std::condition_variable changed_;
  com::ComPtr<d3d9::IDirect3DDevice9> device_;  // guarded by m_
  std::map<HANDLE, uint64_t> handles_;          // handle -> device generation it was opened on
  uint64_t generation_ = 0;
  // Starts at 1 because 0 in lockedBy_ means that nobody holds the lock.
  HANDLE nextHandle_ = 1;
  HANDLE lockedBy_ = 0;
};

// Gives each manager its own token, so the token of one doesn't reset another; the atomic keeps
// this true across threads.
UINT32 NextToken() {
  static std::atomic<UINT32> next{0x1000};
  return next++;
}

}  // namespace

HRESULT DXVA2CreateDirect3DDeviceManager9(UINT32* resetToken, IDirect3DDeviceManager9** out) {
  if (!resetToken || !out) return com::E_POINTER;
  *out = nullptr;
  // Without the library the call ends here: out is null and resetToken is left as it was.
  if (!LibraryPresent(kDxva2Dll)) return com::E_NOTIMPL;
  *resetToken = NextToken();
  com::Make<TDeviceManager>(*resetToken).CopyTo(out);
  return com::S_OK;
}

}  // namespace evr
