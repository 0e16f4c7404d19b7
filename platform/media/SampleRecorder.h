#pragma once
// TSampleRecorder: a renderer that keeps a record of every sample it
// presents (times, flags, size, MD5 of the bytes, a type that came with it)
// at its time on the graph clock. Tests read what a decoder delivered.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/Renderer.h"

namespace media {

inline constexpr dshow::CLSID CLSID_SampleRecorder = {0x8332BB3B, 0xF539, 0x4E74, {0x8E, 0x0D, 0xEE, 0xD6, 0x32, 0x80, 0x1C, 0xF3}};

struct TRecordedSample {
  bool HasTime = false;
  dshow::REFERENCE_TIME Start = 0, Stop = 0;
  bool Discontinuity = false;
  bool SyncPoint = false;
  int32_t Size = 0;
  std::string Md5;  // lower-case hex
  std::optional<dshow::MediaType> NewType;
  // Stream time when it was presented; -1 without a clock.
  dshow::REFERENCE_TIME PresentedAt = -1;
};

class TSampleRecorder final : public dshow::TBCBaseRenderer {
public:
  using TAccept = std::function<bool(const dshow::MediaType&)>;
  // Takes what accept says; by default uncompressed video and PCM audio.
  explicit TSampleRecorder(TAccept accept = {});

  dshow::HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  dshow::HRESULT DoRenderSample(dshow::IMediaSample* sample) override;

  std::vector<TRecordedSample> Samples();
  size_t Count();
  void Clear();

private:
  TAccept accept_;
  std::mutex lock_;
  std::vector<TRecordedSample> samples_;
};

// Hex MD5 of a byte range.
std::string Md5Hex(const uint8_t* data, size_t size);

}  // namespace media
