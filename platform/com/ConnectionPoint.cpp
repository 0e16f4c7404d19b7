/*
 * Keeps the client sinks for one outgoing interface of a container object. Advise stores a sink
 * under a new cookie, Unadvise removes it by that cookie, and Clear drops them all. The mutex
 * guards the list and the cookie counter. Sink code runs outside it, because the mutex is not
 * recursive and a sink may call back here.
 */
#include "platform/com/ConnectionPoint.h"

namespace com {

HRESULT TConnectionPoint::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
  *out = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

HRESULT TConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = container_;
  container_->AddRef();
  return S_OK;
}

HRESULT TConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  ComPtr<IUnknown> itf;
  // Cookies start at 1, so the 0 stored above marks a failed call.
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(itf.Put()))) || !itf) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard g(m_);
  *cookie = nextCookie_++;
  connections_.push_back({*cookie, std::move(itf)});
  return S_OK;
}

HRESULT TConnectionPoint::Unadvise(uint32_t cookie) {
  ComPtr<IUnknown> gone;  // released outside the lock
  // Declared after gone, so the unlock comes before the sink's release.
  std::lock_guard g(m_);
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->cookie != cookie) continue;
    gone = std::move(it->sink);
    connections_.erase(it);
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT TConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

size_t TConnectionPoint::ConnectionCount() {
  std::lock_guard g(m_);
  return connections_.size();
}

void TConnectionPoint::Clear() {
  // Takes over the sinks so that they are released after the inner block unlocks.
  std::vector<TConnection> gone;
  {
    std::lock_guard g(m_);
    gone.swap(connections_);
  }
}

}  // namespace com
