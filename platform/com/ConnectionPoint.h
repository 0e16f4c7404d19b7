#pragma once
// Connection points: an object offers outgoing interfaces, clients advise
// their sinks on them and get a cookie back. TConnectionPoint is one
// multi-connection point kept by its container, sharing the container's
// reference count.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace com {

constexpr HRESULT CONNECT_E_NOCONNECTION = HRESULT(0x80040200u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = HRESULT(0x80040202u);

class IConnectionPointContainer;
class IEnumConnections;

class IConnectionPoint : public IUnknown {
public:
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};
inline constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

class IEnumConnectionPoints : public IUnknown {
public:
  virtual HRESULT Next(uint32_t count, IConnectionPoint** points, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;
};
inline constexpr IID IID_IEnumConnectionPoints = {0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

class IConnectionPointContainer : public IUnknown {
public:
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
  // CONNECT_E_NOCONNECTION when the object has no point for the interface.
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;
};
inline constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

class TConnectionPoint final : public IConnectionPoint {
public:
  // container is the owning object's container interface; its reference count is the point's.
  TConnectionPoint(const IID& iid, IConnectionPointContainer* container) : iid_(iid), container_(container) {}
  TConnectionPoint(const TConnectionPoint&) = delete;
  TConnectionPoint& operator=(const TConnectionPoint&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override { return container_->AddRef(); }
  uint32_t Release() override { return container_->Release(); }

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // The sink must offer the point's interface.
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

  const IID& Iid() const { return iid_; }
  size_t ConnectionCount();
  // Lets go of every sink (the owner is going).
  void Clear();

private:
  struct TConnection {
    uint32_t cookie;
    ComPtr<IUnknown> sink;
  };
  const IID iid_;
  IConnectionPointContainer* const container_;
  std::mutex m_;
  std::vector<TConnection> connections_;
  uint32_t nextCookie_ = 1;
};

}  // namespace com
