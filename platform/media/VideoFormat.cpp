/*
 * Translates between DirectShow video types and the plain structures the decoders use. On the
 * input side ReadVideoInput unpacks any of four format blocks and VideoFormatOf fills the gaps; on
 * the output side VideoOutputType writes the types on offer and ReadVideoTarget reads back the one
 * agreed on, which may have a wider stride. ImageSize is the common measure of buffer size for
 * both output directions. The functions keep no state.
 */
#include "platform/media/VideoFormat.h"

#include <cstdlib>
#include <numeric>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

namespace media {

using namespace dshow;

namespace {

constexpr uint32_t BI_RGB = 0;

struct TLayoutInfo {
  GUID Subtype;
  uint32_t Compression;
  uint16_t BitCount;
};

// Used both to write a type and to recognise one, so the two directions cannot disagree about a
// layout's subtype.
TLayoutInfo InfoOf(TPixelLayout l) {
  switch (l) {
    case TPixelLayout::NV12: return {MEDIASUBTYPE_NV12, com::MakeFourCC('N', 'V', '1', '2'), 12};
    case TPixelLayout::YUY2: return {MEDIASUBTYPE_YUY2, com::MakeFourCC('Y', 'U', 'Y', '2'), 16};
    case TPixelLayout::RGB32: return {MEDIASUBTYPE_RGB32, BI_RGB, 32};
  }
  return {};
}

void Reduce(uint32_t& x, uint32_t& y) {
  const uint32_t g = std::gcd(x, y);
  if (g > 1) {
    x /= g;
    y /= g;
  }
}

// Fills the fields that both header versions have. Height is written as positive, which for RGB32
// means that the bottom line comes first, as ReadVideoTarget reads it.
void FillHeader(const TVideoFormat& f, TPixelLayout layout, Rect& source, Rect& target, int64_t& frameTime,
                BitmapInfoHeader& bmi) {
  const TLayoutInfo info = InfoOf(layout);
  source = target = Rect{0, 0, f.Width, f.Height};
  frameTime = f.FrameTime;
  bmi.Width = f.Width;
  bmi.Height = f.Height;
  bmi.Planes = 1;
  bmi.BitCount = info.BitCount;
  bmi.Compression = info.Compression;
  TVideoTarget t{layout, f.Width, f.Height, f.Width, layout == TPixelLayout::RGB32};
  bmi.SizeImage = uint32_t(ImageSize(t));
}

}  // namespace

// An empty or unknown format block gives an empty input, whereas a known one that does not parse
// gives nullopt.
std::optional<TVideoInput> ReadVideoInput(const MediaType& mt) {
  TVideoInput in;
  const auto block = mt.Format();
  if (block.empty()) return in;
  auto fromBmi = [&](const BitmapInfoHeader& b) {
    in.Width = b.Width;
    // A negative height only marks the line order; here just the size matters.
    in.Height = std::abs(b.Height);
  };
  if (mt.formattype == FORMAT_MPEG2Video) {
    auto v = ReadMpeg2VideoInfo(block);
    if (!v) return std::nullopt;
    fromBmi(v->Hdr.Bmi);
    in.AspectX = v->Hdr.PictAspectRatioX;
    in.AspectY = v->Hdr.PictAspectRatioY;
    in.AvgTimePerFrame = v->Hdr.AvgTimePerFrame;
    in.Flags = v->Flags;
    in.SequenceHeader = std::move(v->SequenceHeader);
  } else if (mt.formattype == FORMAT_VideoInfo2) {
    auto v = ReadVideoInfoHeader2(block);
    if (!v) return std::nullopt;
    fromBmi(v->Bmi);
    in.AspectX = v->PictAspectRatioX;
    in.AspectY = v->PictAspectRatioY;
    in.AvgTimePerFrame = v->AvgTimePerFrame;
    // A sequence header may follow the 112 bytes.
    in.SequenceHeader.assign(block.begin() + VIDEOINFOHEADER2_SIZE, block.end());
  } else if (mt.formattype == FORMAT_MPEGVideo) {
    auto v = ReadMpeg1VideoInfo(block);
    if (!v) return std::nullopt;
    fromBmi(v->Hdr.Bmi);
    in.AvgTimePerFrame = v->Hdr.AvgTimePerFrame;
    in.SequenceHeader = std::move(v->SequenceHeader);
  } else if (mt.formattype == FORMAT_VideoInfo) {
    auto v = ReadVideoInfoHeader(block);
    if (!v) return std::nullopt;
    fromBmi(v->Bmi);
    in.AvgTimePerFrame = v->AvgTimePerFrame;
    in.SequenceHeader.assign(block.begin() + VIDEOINFOHEADER_SIZE, block.end());
  }
  if (in.Width < 0) in.Width = 0;
  return in;
}

// Without a usable size it assumes 720x576 at 4:3. A valid size without an aspect counts as square
// samples: 1280x720 gives 16:9.
TVideoFormat VideoFormatOf(const TVideoInput& in) {
  TVideoFormat f;
  const bool sized = in.Width > 0 && in.Height > 0 && in.Width <= 16384 && in.Height <= 16384;
  f.Width = sized ? in.Width : 720;
  f.Height = sized ? in.Height : 576;
  f.AspectX = in.AspectX;
  f.AspectY = in.AspectY;
  if (!f.AspectX || !f.AspectY) {
    f.AspectX = sized ? uint32_t(f.Width) : 4;
    f.AspectY = sized ? uint32_t(f.Height) : 3;
  }
  Reduce(f.AspectX, f.AspectY);
  // 0 stands for unknown, for which TVideoDecoderFilter::DeliverFrame takes 40 ms.
  f.FrameTime = in.AvgTimePerFrame > 0 ? in.AvgTimePerFrame : 0;
  return f;
}

// Stride is in pixels and is scaled by layout. NV12 adds a half-height chroma plane, rounded up
// for odd heights: 1920x1080 needs 2073600 + 1036800 = 3110400 bytes.
size_t ImageSize(const TVideoTarget& t) {
  const size_t stride = size_t(std::max(t.Stride, t.Width));
  const size_t h = size_t(t.Height);
  switch (t.Layout) {
    case TPixelLayout::NV12: return stride * h + stride * ((h + 1) / 2);
    case TPixelLayout::YUY2: return stride * 2 * h;
    case TPixelLayout::RGB32: return stride * 4 * h;
  }
  return 0;
}

MediaType VideoOutputType(const TVideoFormat& f, TPixelLayout layout, bool vih2) {
  Bytes block;
  if (vih2) {
    VideoInfoHeader2 v;
    FillHeader(f, layout, v.Source, v.Target, v.AvgTimePerFrame, v.Bmi);
    v.PictAspectRatioX = f.AspectX;
    v.PictAspectRatioY = f.AspectY;
    block = BuildVideoInfoHeader2(v);
  } else {
    VideoInfoHeader v;
    FillHeader(f, layout, v.Source, v.Target, v.AvgTimePerFrame, v.Bmi);
    block = BuildVideoInfoHeader(v);
  }
  MediaType mt(MEDIATYPE_Video, InfoOf(layout).Subtype, vih2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo, block);
  mt.bFixedSizeSamples = 1;
  mt.bTemporalCompression = 0;
  mt.lSampleSize = uint32_t(ImageSize({layout, f.Width, f.Height, f.Width, false}));
  return mt;
}

// Runs through the layouts twice, first with VIDEOINFOHEADER2 and then with VIDEOINFOHEADER. With
// three layouts, position 4 is the second one in the older header.
bool VideoOutputType(const TVideoFormat& f, int position, MediaType& mt) {
  constexpr int kLayouts = int(std::size(kPixelLayouts));
  if (position < 0 || position >= 2 * kLayouts) return false;
  mt = VideoOutputType(f, kPixelLayouts[position % kLayouts], position < kLayouts);
  return true;
}

// Accepts only what the converter can write: one of the known layouts, described by either
// VIDEOINFOHEADER version.
std::optional<TVideoTarget> ReadVideoTarget(const MediaType& mt) {
  if (mt.majortype != MEDIATYPE_Video) return std::nullopt;
  std::optional<TPixelLayout> layout;
  for (TPixelLayout l : kPixelLayouts)
    if (InfoOf(l).Subtype == mt.subtype) layout = l;
  if (!layout) return std::nullopt;
  BitmapInfoHeader bmi;
  Rect target;
  if (mt.formattype == FORMAT_VideoInfo2) {
    auto v = ReadVideoInfoHeader2(mt.Format());
    if (!v) return std::nullopt;
    bmi = v->Bmi;
    target = v->Target;
  } else if (mt.formattype == FORMAT_VideoInfo) {
    auto v = ReadVideoInfoHeader(mt.Format());
    if (!v) return std::nullopt;
    bmi = v->Bmi;
    target = v->Target;
  } else {
    return std::nullopt;
  }
  TVideoTarget t;
  t.Layout = *layout;
  t.Stride = bmi.Width;
  // INT32_MIN has no positive counterpart, so it becomes 0 and fails the check below.
  t.Height = bmi.Height == INT32_MIN ? 0 : std::abs(bmi.Height);
  t.BottomUp = *layout == TPixelLayout::RGB32 && bmi.Height > 0;
  // The picture may be narrower than the lines (a renderer's stride).
  const int32_t visible = target.Right - target.Left;
  // A biWidth of 1984 with a target 1920 wide gives a stride of 1984 and a picture of 1920. An
  // empty or too wide rectangle means the full stride.
  t.Width = visible > 0 && visible <= t.Stride ? visible : t.Stride;
  // YUY2 stores pixels in pairs that share their chroma, so an odd width is refused.
  const bool sane = t.Stride > 0 && t.Height > 0 && t.Stride <= 16384 && t.Height <= 16384 &&
                    (*layout != TPixelLayout::YUY2 || t.Width % 2 == 0);
  if (!sane) return std::nullopt;
  return t;
}

}  // namespace media
