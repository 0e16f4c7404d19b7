/*
 * Declares a source filter that owns one reader and one output pin, and the two pin classes it can
 * hand out. Both pin classes keep a plain pointer back to the filter and are its friends, so they
 * work on the reader, the media type helpers and the push counters that the filter keeps. Data
 * leaves either through FillBuffer, which is given a sample to fill, or through the IAsyncReader
 * calls, where the other side names the bytes it wants. The filter also answers for control,
 * statistics and tags through further interfaces on the same object.
 */
#pragma once
// "Lumivarta VOD Source": a source filter over the network-stream reader. A
// source of known size goes out through a pull pin (IAsyncReader), so a
// splitter can read anywhere; a live source through a push pin that stamps
// its buffers from the probed bit rate. No graph of the program inserts it.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/AsyncInterfaces.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/MediaContent.h"
#include "platform/dshow/PropertyPageInterfaces.h"
#include "platform/dshow/Source.h"
#include "playback/net/UDataStream.h"

namespace playback {

// Clients ask for the class by these exact bytes; a changed byte makes it a different class to
// them.
inline constexpr dshow::CLSID CLSID_VodSource = {
    0xF09DEFB0, 0x94E3, 0x468A, {0xBB, 0xB6, 0xF9, 0xAA, 0xF4, 0x19, 0x89, 0x7D}};
inline constexpr dshow::CLSID CLSID_VodSourcePropertyPage = {
    0xFD493DE0, 0xB91E, 0x4925, {0xA6, 0x7E, 0x78, 0xBC, 0x5B, 0xCA, 0xF7, 0xB7}};
inline constexpr const char* kVodSourceName = "Lumivarta VOD Source";
// DirectShow's automatic graph building tries only filters with a merit above 0x200000, so one
// registered at this value has to be added by name or class id.
inline constexpr uint32_t kVodSourceMerit = 0x200000;

// One method table, answered under three IIDs.
class IVodSourceControl : public com::IUnknown {
public:
  // COM callers reach a method by its slot, so the order of these declarations is the binary
  // contract. IUnknown takes slots 0 to 2, which puts GetStatistics at 3 and GetContentType at 16.
  // A method moved or inserted would make existing callers run a different one.
  virtual com::HRESULT GetStatistics(TVodStatistics* stats) = 0;
  // The signature has to stay equal to the one in IFileSourceFilter, because the filter's single
  // override fills both tables.
  virtual com::HRESULT Load(const char16_t* address, const dshow::AM_MEDIA_TYPE* mt) = 0;
  virtual com::HRESULT StartRecording(const char16_t* fileName) = 0;
  virtual com::HRESULT StopRecording() = 0;
  // The four reserved methods hold slots 7 to 10 and so keep GetLyrics at 11; the filter answers
  // E_FAIL to them.
  virtual com::HRESULT Reserved1() = 0;
  virtual com::HRESULT Reserved2() = 0;
  virtual com::HRESULT Reserved3() = 0;
  virtual com::HRESULT Reserved4(const char16_t* text) = 0;
  virtual com::HRESULT GetLyrics(const char16_t* text1, const char16_t* text2, char16_t** lyrics) = 0;
  virtual com::HRESULT SetRecordNamePattern(const char16_t* pattern) = 0;
  virtual com::HRESULT SetNotifyWindow(win::HWND hwnd) = 0;
  virtual com::HRESULT GetNotifyWindow(win::HWND* hwnd) = 0;
  virtual com::HRESULT GetRecordFileName(char16_t** name) = 0;
  virtual com::HRESULT GetContentType(char16_t** type) = 0;
};
inline constexpr com::IID IID_IVodSourceControl = {
    0x4C609A59, 0x75B8, 0x4AA1, {0xA6, 0x95, 0xBF, 0x0F, 0x6A, 0x79, 0x45, 0x55}};
inline constexpr com::IID IID_IVodSourceControl2 = {
    0xCE421D72, 0x0349, 0x4F2E, {0x9C, 0xBA, 0x3E, 0xC9, 0x8C, 0x55, 0x9D, 0xDD}};
inline constexpr com::IID IID_IVodSourceControl3 = {
    0x60D5756E, 0x1B21, 0x4B48, {0xA1, 0x76, 0x3E, 0x9E, 0x17, 0x6F, 0xE3, 0x05}};

class TAsyncFileSource;

class TPushPin final : public dshow::TBCSourceStream {
public:
  explicit TPushPin(TAsyncFileSource* filter);
  ~TPushPin() override;
  com::HRESULT GetMediaType(int position, dshow::MediaType* mt) override;
  com::HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  com::HRESULT DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES* props) override;
  com::HRESULT FillBuffer(dshow::IMediaSample* sample) override;

  // A full buffer is 65536 bits: at 128 kbit/s that is 0.512 s, or 5120000 units of 100 ns in
  // sample time.
  static constexpr int32_t kBufferSize = 8192;

private:
  // Not counted: the filter owns its pin through pin_, and a counted reference back would be a
  // cycle that keeps both alive.
  TAsyncFileSource* const owner_;
};

class TPullPin final : public dshow::TBCBasePin, public dshow::IAsyncReader {
public:
  explicit TPullPin(TAsyncFileSource* filter);
  // IAsyncReader brings a second set of IUnknown methods. These three overrides lead both sets to
  // the base pin, so there is one reference count; the calls must stay qualified, or they would
  // call themselves.
  com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return TBCBasePin::QueryInterface(iid, out); }
  uint32_t AddRef() override { return TBCBasePin::AddRef(); }
  uint32_t Release() override { return TBCBasePin::Release(); }
  // A splitter asks the connected pin for IAsyncReader, an interface that is added in this class
  // and not in the base pin.
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  com::HRESULT GetMediaType(int position, dshow::MediaType* mt) override;
  com::HRESULT CheckMediaType(const dshow::MediaType& mt) override;

  com::HRESULT RequestAllocator(dshow::IMemAllocator* preferred, dshow::ALLOCATOR_PROPERTIES* props,
                                dshow::IMemAllocator** actual) override;
  // Queued reading takes two calls: Request hands in a sample, and WaitForNext gives it back with
  // the same user value. In IAsyncReader the sample times carry byte offsets times 10000000, so
  // bytes 4096 to 8192 arrive as 40960000000 to 81920000000. With a total size of 6000, the cut in
  // SampleRange leaves 1904 bytes.
  com::HRESULT Request(dshow::IMediaSample* sample, uintptr_t user) override;
  com::HRESULT WaitForNext(uint32_t msTimeout, dshow::IMediaSample** sample, uintptr_t* user) override;
  com::HRESULT SyncReadAligned(dshow::IMediaSample* sample) override;
  // Takes a plain buffer and a byte position, so no sample, allocator or alignment is involved.
  com::HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) override;
  com::HRESULT Length(int64_t* total, int64_t* available) override;
  com::HRESULT BeginFlush() override;
  com::HRESULT EndFlush() override;

private:
  // The counted pointer keeps a sample alive while it is queued, even if the requester lets go of
  // its own reference.
  struct TQueueEntry {
    com::ComPtr<dshow::IMediaSample> sample;
    uintptr_t user = 0;
    int64_t position = 0;
    int64_t length = 0;
  };
  // The sample's byte range, cut at the total size and at its buffer.
  com::HRESULT SampleRange(dshow::IMediaSample* sample, int64_t& position, int64_t& length);
  com::HRESULT ReadInto(dshow::IMediaSample* sample, int64_t position, int64_t length);
  bool Flushing();

  TAsyncFileSource* const owner_;
  // Guards what a waiter on queueChanged_ tests. A change made outside the lock could fall between
  // the test and the sleep, and its wake-up would be lost.
  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<TQueueEntry> queue_;
  bool flushing_ = false;
};

class TAsyncFileSource final : public dshow::TBCSource,
                               public dshow::IFileSourceFilter,
                               public dshow::ISpecifyPropertyPages,
                               public IVodSourceControl,
                               public dshow::IAMMediaContent {
public:
  TAsyncFileSource();
  ~TAsyncFileSource() override;
  // IUnknown is inherited along several paths, so a cast to it is ambiguous unless a base is
  // named; IBaseFilter is the one named here.
  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  int GetPinCount() override;
  dshow::TBCBasePin* GetPin(int n) override;

  // IFileSourceFilter (Load serves IVodSourceControl too).
  com::HRESULT Load(const char16_t* address, const dshow::AM_MEDIA_TYPE* mt) override;
  com::HRESULT GetCurFile(char16_t** name, dshow::AM_MEDIA_TYPE* mt) override;

  com::HRESULT GetPages(dshow::CAUUID* pages) override;

  // IVodSourceControl
  com::HRESULT GetStatistics(TVodStatistics* stats) override;
  com::HRESULT StartRecording(const char16_t* fileName) override;
  com::HRESULT StopRecording() override;
  com::HRESULT Reserved1() override { return com::E_FAIL; }
  com::HRESULT Reserved2() override { return com::E_FAIL; }
  com::HRESULT Reserved3() override { return com::E_FAIL; }
  com::HRESULT Reserved4(const char16_t*) override { return com::E_FAIL; }
  com::HRESULT GetLyrics(const char16_t* text1, const char16_t* text2, char16_t** lyrics) override;
  com::HRESULT SetRecordNamePattern(const char16_t* pattern) override;
  com::HRESULT SetNotifyWindow(win::HWND hwnd) override;
  com::HRESULT GetNotifyWindow(win::HWND* hwnd) override;
  com::HRESULT GetRecordFileName(char16_t** name) override;
  com::HRESULT GetContentType(char16_t** type) override;

  // IAMMediaContent
  com::HRESULT get_AuthorName(com::BSTR* value) override { return Tag(1, value); }
  // The kind numbers do not follow the order of the getters: description is 0, author 1, base URL
  // 2, title 3 and more-info URL 4. Tag has to keep to the same numbering.
  com::HRESULT get_Title(com::BSTR* value) override { return Tag(3, value); }
  // The getters that answer E_NOTIMPL leave the output pointer unwritten, so a caller must test
  // the result before it uses or frees the string.
  com::HRESULT get_Rating(com::BSTR*) override { return com::E_NOTIMPL; }
  com::HRESULT get_Description(com::BSTR* value) override { return Tag(0, value); }
  com::HRESULT get_Copyright(com::BSTR*) override { return com::E_NOTIMPL; }
  com::HRESULT get_BaseURL(com::BSTR* value) override { return Tag(2, value); }
  com::HRESULT get_LogoURL(com::BSTR*) override { return com::E_NOTIMPL; }
  com::HRESULT get_LogoIconURL(com::BSTR*) override { return com::E_NOTIMPL; }
  com::HRESULT get_WatermarkURL(com::BSTR*) override { return com::E_NOTIMPL; }
  com::HRESULT get_MoreInfoURL(com::BSTR* value) override { return Tag(4, value); }
  com::HRESULT get_MoreInfoBannerImage(com::BSTR*) override { return com::E_NOTIMPL; }
  com::HRESULT get_MoreInfoBannerURL(com::BSTR*) override { return com::E_NOTIMPL; }
  com::HRESULT get_MoreInfoText(com::BSTR*) override { return com::E_NOTIMPL; }

  // The reader of the last load (tests, pins); null before one.
  std::shared_ptr<TDataCollector> Reader();
  int64_t PushPosition();

private:
  friend class TPushPin;
  friend class TPullPin;
  com::HRESULT Tag(int kind, com::BSTR* value);
  // Shared by both pins.
  com::HRESULT PinMediaType(int position, dshow::MediaType* mt);
  com::HRESULT PinCheckMediaType(const dshow::MediaType& mt);

  // Reader() returns a counted pointer, so whoever holds it keeps that reader alive even after a
  // later load has put another one here.
  std::shared_ptr<TDataCollector> reader_;
  // Held by its base class, so either kind of pin fits. Declared after reader_, it is destroyed
  // before it.
  std::unique_ptr<dshow::TBCBasePin> pin_;
  int64_t pushPosition_ = 0;
  // Counted in units of 100 ns: one second is 10000000.
  dshow::REFERENCE_TIME pushTime_ = 0;
};

// Members are destroyed in reverse order, so the filter's entry goes before the class object it
// refers to; keep them in this order.
struct TNetworkSourceRegistration {
  com::TClassRegistration classObject;
  dshow::TFilterRegistration filter;
};
// The filter's class object and its entry among the legacy filters; called
// once at start-up, the result kept for the life of the program.
[[nodiscard]] TNetworkSourceRegistration RegisterNetworkSource();

}  // namespace playback
