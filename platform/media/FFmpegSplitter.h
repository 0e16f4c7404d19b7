#pragma once
// TFFmpegSplitter: the splitter for media files over libavformat. Its input
// pulls a byte stream (MEDIATYPE_Stream) from a file or URL source; a
// container libavformat cannot make out refuses the connection, so the
// graph tries the next candidate. Each audio and video stream gets an output
// pin with the type the decoders take. One reading thread demultiplexes
// while the filter runs or pauses; seeking is on the filter and its pins,
// and the container's title, author and description on IAMMediaContent.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/MediaContent.h"
#include "platform/dshow/SeekingInterfaces.h"
#include "platform/media/AvioInput.h"
#include "platform/media/SplitterPins.h"

namespace media {

inline constexpr dshow::CLSID CLSID_FFmpegSplitter = {0x3A9C1E52, 0x6B0D, 0x4F17, {0x9E, 0x44, 0x1C, 0x72, 0xB5, 0x0A, 0xD3, 0x61}};

class TFFmpegSplitter final : public dshow::TBCBaseFilter, public dshow::IMediaSeeking, public dshow::IAMMediaContent {
public:
  TFFmpegSplitter();
  ~TFFmpegSplitter() override;
  COM_DECLARE_UNKNOWN(IBaseFilter)
  dshow::HRESULT NonDelegatingQueryInterface(const dshow::IID& iid, void** out) override;
  static dshow::TRegFilter Registration();

  int GetPinCount() override;
  dshow::TBCBasePin* GetPin(int n) override;
  dshow::HRESULT Stop() override;
  dshow::HRESULT Pause() override;

  // IMediaSeeking
  dshow::HRESULT GetCapabilities(uint32_t* caps) override;
  dshow::HRESULT CheckCapabilities(uint32_t* caps) override;
  dshow::HRESULT IsFormatSupported(const dshow::GUID* format) override;
  dshow::HRESULT QueryPreferredFormat(dshow::GUID* format) override;
  dshow::HRESULT GetTimeFormat(dshow::GUID* format) override;
  dshow::HRESULT IsUsingTimeFormat(const dshow::GUID* format) override;
  dshow::HRESULT SetTimeFormat(const dshow::GUID* format) override;
  dshow::HRESULT GetDuration(int64_t* duration) override;
  dshow::HRESULT GetStopPosition(int64_t* stop) override;
  dshow::HRESULT GetCurrentPosition(int64_t* current) override;
  dshow::HRESULT ConvertTimeFormat(int64_t* target, const dshow::GUID* targetFormat, int64_t source,
                                   const dshow::GUID* sourceFormat) override;
  dshow::HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) override;
  dshow::HRESULT GetPositions(int64_t* current, int64_t* stop) override;
  dshow::HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override;
  dshow::HRESULT SetRate(double rate) override;
  dshow::HRESULT GetRate(double* rate) override;
  dshow::HRESULT GetPreroll(int64_t* preroll) override;

  // IAMMediaContent
  dshow::HRESULT get_AuthorName(com::BSTR* value) override { return Text(author_, value); }
  dshow::HRESULT get_Title(com::BSTR* value) override { return Text(title_, value); }
  dshow::HRESULT get_Rating(com::BSTR* value) override { return Text({}, value); }
  dshow::HRESULT get_Description(com::BSTR* value) override { return Text(description_, value); }
  dshow::HRESULT get_Copyright(com::BSTR* value) override { return Text(copyright_, value); }
  dshow::HRESULT get_BaseURL(com::BSTR* value) override { return Text({}, value); }
  dshow::HRESULT get_LogoURL(com::BSTR* value) override { return Text({}, value); }
  dshow::HRESULT get_LogoIconURL(com::BSTR* value) override { return Text({}, value); }
  dshow::HRESULT get_WatermarkURL(com::BSTR* value) override { return Text({}, value); }
  dshow::HRESULT get_MoreInfoURL(com::BSTR* value) override { return Text({}, value); }
  dshow::HRESULT get_MoreInfoBannerImage(com::BSTR* value) override { return Text({}, value); }
  dshow::HRESULT get_MoreInfoBannerURL(com::BSTR* value) override { return Text({}, value); }
  dshow::HRESULT get_MoreInfoText(com::BSTR* value) override { return Text({}, value); }

  // How many packets went to the output queues since the last start (tests, benchmarks).
  uint64_t PacketsRead() const { return packets_.load(); }

private:
  friend class TSplitterInputPin;
  friend class TSplitterOutputPin;
  // The input connected: open the container and make the output pins.
  dshow::HRESULT OpenInput(dshow::IPin* upstream);
  void CloseInput();
  void StartReader();
  void StopReader();
  void ReadLoop();
  bool Seekable();
  dshow::HRESULT Text(const std::u16string& text, com::BSTR* value);

  std::unique_ptr<TSplitterInputPin> input_;
  std::vector<std::unique_ptr<TSplitterOutputPin>> outputs_;  // changed only while stopped
  std::vector<std::unique_ptr<TSplitterOutputPin>> retired_;  // of an earlier input
  TAvioInput avio_;
  std::u16string title_, author_, description_, copyright_;

  std::mutex seekLock_;  // one seek at a time; taken before the filter lock
  std::thread reader_;
  std::atomic<bool> stopReading_{false};
  std::atomic<uint64_t> packets_{0};
  bool fresh_ = true;  // nothing read since the container was opened
  dshow::REFERENCE_TIME start_ = 0;  // where the next segment starts
  dshow::REFERENCE_TIME stop_ = dshow::MAX_TIME;
  dshow::REFERENCE_TIME zero_ = 0;   // the container's start time
};

}  // namespace media
