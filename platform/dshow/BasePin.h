#pragma once
// TBCBasePin: one pin of a base-class filter. It negotiates connections
// (the caller's type, else the receiver's types, else its own, each checked
// by CheckMediaType on both ends), enumerates its types from GetMediaType,
// and keeps the connection, its media type and the current segment. Its
// reference count is its filter's.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaType.h"

namespace dshow {

class TBCBaseFilter;

class TBCBasePin : public IPin {
public:
  TBCBasePin(std::string objectName, TBCBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name,
             PIN_DIRECTION dir);
  TBCBasePin(const TBCBasePin&) = delete;
  TBCBasePin& operator=(const TBCBasePin&) = delete;
  virtual ~TBCBasePin();

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // The pin's own interfaces; the base answers IPin.
  virtual HRESULT NonDelegatingQueryInterface(const IID& iid, void** out);

  HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* mt) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(char16_t** id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
  HRESULT QueryInternalConnections(IPin** pins, uint32_t* count) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // Negotiation hooks.
  // S_OK accepts; anything else refuses.
  virtual HRESULT CheckMediaType(const MediaType& mt) = 0;
  virtual HRESULT SetMediaType(const MediaType& mt);
  // The type at a position: S_OK, VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetMediaType(int position, MediaType* mt);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT CompleteConnect(IPin* receive);
  virtual HRESULT BreakConnect();

  // State hooks, called by the filter for connected pins.
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME start);

  bool IsConnected();
  com::ComPtr<IPin> GetConnected();
  const MediaType& CurrentMediaType() const { return mt_; }  // under the filter lock
  bool IsStopped();
  TBCBaseFilter* Filter() const { return filter_; }
  const std::u16string& Name() const { return name_; }
  PIN_DIRECTION Direction() const { return dir_; }
  REFERENCE_TIME SegmentStart() const { return segStart_; }
  REFERENCE_TIME SegmentStop() const { return segStop_; }
  double SegmentRate() const { return segRate_; }

protected:
  // Connects with one complete type, or restores the unconnected state.
  HRESULT AttemptConnection(IPin* receive, const MediaType& mt);

  std::recursive_mutex* const lock_;
  TBCBaseFilter* const filter_;
  com::ComPtr<IPin> connected_;
  MediaType mt_;
  std::atomic<bool> runTimeError_{false};
  bool tryMyTypesFirst_ = false;
  bool canReconnectWhenActive_ = false;

private:
  HRESULT AgreeMediaType(IPin* receive, const MediaType* partial);
  HRESULT TryMediaTypes(IPin* receive, const MediaType* partial, IEnumMediaTypes* types);
  void ClearConnection();

  std::string objectName_;
  std::u16string name_;
  const PIN_DIRECTION dir_;
  REFERENCE_TIME segStart_ = 0, segStop_ = MAX_TIME;
  double segRate_ = 1.0;
};

}  // namespace dshow
