// Format blocks as they arrive in media types: every reader takes arbitrary
// bytes without reading past them, and what it reads is written back to the
// same bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/dshow/FormatBlocks.h"

namespace {

template <class T, class Read, class Build>
void RoundTrip(std::span<const uint8_t> block, Read read, Build build, size_t fixed) {
  const std::optional<T> value = read(block);
  if (!value) return;
  const dshow::Bytes again = build(*value);
  // The fixed part (and a sequence header it announced) comes back unchanged.
  const size_t n = fixed ? fixed : again.size();
  if (again.size() < n || block.size() < n || std::memcmp(again.data(), block.data(), n) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dshow;
  const std::span<const uint8_t> block(data, size);
  RoundTrip<WaveFormatEx>(block, ReadWaveFormatEx, [](const WaveFormatEx& w) { return BuildWaveFormatEx(w); },
                          WAVEFORMATEX_SIZE);
  RoundTrip<Mpeg1WaveFormat>(block, ReadMpeg1WaveFormat, BuildMpeg1WaveFormat, MPEG1WAVEFORMAT_SIZE);
  RoundTrip<DolbyAc3WaveFormat>(block, ReadDolbyAc3WaveFormat, BuildDolbyAc3WaveFormat, DOLBYAC3WAVEFORMAT_SIZE);
  RoundTrip<WaveFormatExtensible>(block, ReadWaveFormatExtensible, BuildWaveFormatExtensible,
                                  WAVEFORMATEXTENSIBLE_SIZE);
  RoundTrip<BitmapInfoHeader>(block, ReadBitmapInfoHeader, BuildBitmapInfoHeader, BITMAPINFOHEADER_SIZE);
  RoundTrip<VideoInfoHeader>(block, ReadVideoInfoHeader, BuildVideoInfoHeader, VIDEOINFOHEADER_SIZE);
  RoundTrip<VideoInfoHeader2>(block, ReadVideoInfoHeader2, BuildVideoInfoHeader2, VIDEOINFOHEADER2_SIZE);
  if (auto v = ReadMpeg1VideoInfo(block)) {
    const Bytes again = BuildMpeg1VideoInfo(*v);
    const size_t n = MPEG1VIDEOINFO_HEADER_OFFSET + v->SequenceHeader.size();
    if (std::memcmp(again.data(), data, n) != 0) std::abort();
  }
  if (auto v = ReadMpeg2VideoInfo(block)) {
    const Bytes again = BuildMpeg2VideoInfo(*v);
    const size_t n = MPEG2VIDEOINFO_HEADER_OFFSET + v->SequenceHeader.size();
    if (std::memcmp(again.data(), data, n) != 0) std::abort();
  }
  const std::span<const uint8_t> extra = WaveFormatExtra(block);
  if (!extra.empty() && (extra.data() < data || extra.data() + extra.size() > data + size)) std::abort();
  return 0;
}
