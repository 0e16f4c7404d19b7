// Format blocks written and read field by field, little-endian.
#include "platform/dshow/FormatBlocks.h"

#include <algorithm>

#include "platform/com/Guid.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"

namespace dshow {

namespace {

using rtl::ByteReader;
using rtl::ByteWriter;

// Each Put overload has a matching Get function (ReadGUID for the GUID), and a field's place comes
// only from its turn in the sequence, with no padding written between fields. Here 2+2+4+4+2+2+2
// makes the 18 bytes of WAVEFORMATEX_SIZE. Reordering or resizing a field on one side only shifts
// everything read after it.
void Put(ByteWriter& w, const WaveFormatEx& f) {
  w.u16le(f.FormatTag);
  w.u16le(f.Channels);
  w.u32le(f.SamplesPerSec);
  w.u32le(f.AvgBytesPerSec);
  w.u16le(f.BlockAlign);
  w.u16le(f.BitsPerSample);
  w.u16le(f.ExtraSize);
}

// Does no length check of its own: the public readers compare the block with the record's size
// before calling it, and GetBitmap, GetRect, GetVih and GetVih2 rely on the same check. The reads
// stay separate statements because each one moves the reader on.
WaveFormatEx GetWave(ByteReader& r) {
  WaveFormatEx f;
  f.FormatTag = r.u16le();
  f.Channels = r.u16le();
  f.SamplesPerSec = r.u32le();
  f.AvgBytesPerSec = r.u32le();
  f.BlockAlign = r.u16le();
  f.BitsPerSample = r.u16le();
  f.ExtraSize = r.u16le();
  return f;
}

void Put(ByteWriter& w, const com::GUID& g) { com::WriteGUID(w, g); }

// Three 32-bit fields, two 16-bit ones and six more 32-bit ones give 12+4+24 = 40 bytes. Width and
// Height go out signed, so a negative height, which marks a top-down bitmap, survives the round
// trip.
void Put(ByteWriter& w, const BitmapInfoHeader& b) {
  w.u32le(b.Size);
  w.i32le(b.Width);
  w.i32le(b.Height);
  w.u16le(b.Planes);
  w.u16le(b.BitCount);
  w.u32le(b.Compression);
  w.u32le(b.SizeImage);
  w.i32le(b.XPelsPerMeter);
  w.i32le(b.YPelsPerMeter);
  w.u32le(b.ClrUsed);
  w.u32le(b.ClrImportant);
}

BitmapInfoHeader GetBitmap(ByteReader& r) {
  BitmapInfoHeader b;
  // Carried as plain data: it is neither compared with 40 nor used to find where the header ends.
  b.Size = r.u32le();
  b.Width = r.i32le();
  b.Height = r.i32le();
  b.Planes = r.u16le();
  b.BitCount = r.u16le();
  b.Compression = r.u32le();
  b.SizeImage = r.u32le();
  b.XPelsPerMeter = r.i32le();
  b.YPelsPerMeter = r.i32le();
  b.ClrUsed = r.u32le();
  b.ClrImportant = r.u32le();
  return b;
}

void Put(ByteWriter& w, const Rect& rc) {
  w.i32le(rc.Left);
  w.i32le(rc.Top);
  w.i32le(rc.Right);
  w.i32le(rc.Bottom);
}

Rect GetRect(ByteReader& r) {
  Rect rc;
  rc.Left = r.i32le();
  rc.Top = r.i32le();
  rc.Right = r.i32le();
  rc.Bottom = r.i32le();
  return rc;
}

// Two 16-byte rectangles, 4+4+8 bytes of rates and frame time, then the 40-byte bitmap header make
// 88. The bitmap header therefore starts at byte 48.
void Put(ByteWriter& w, const VideoInfoHeader& v) {
  Put(w, v.Source);
  Put(w, v.Target);
  w.u32le(v.BitRate);
  w.u32le(v.BitErrorRate);
  // The cast keeps the bit pattern, so a negative time comes back unchanged through i64le in
  // GetVih.
  w.u64le(uint64_t(v.AvgTimePerFrame));
  Put(w, v.Bmi);
}

VideoInfoHeader GetVih(ByteReader& r) {
  VideoInfoHeader v;
  v.Source = GetRect(r);
  v.Target = GetRect(r);
  v.BitRate = r.u32le();
  v.BitErrorRate = r.u32le();
  v.AvgTimePerFrame = r.i64le();
  v.Bmi = GetBitmap(r);
  return v;
}

// Six 32-bit fields stand between the frame time and the bitmap header, which moves that header
// from byte 48 to 72 and the total from 88 to 112. A block of one kind must not be read as the
// other.
void Put(ByteWriter& w, const VideoInfoHeader2& v) {
  Put(w, v.Source);
  Put(w, v.Target);
  w.u32le(v.BitRate);
  w.u32le(v.BitErrorRate);
  w.u64le(uint64_t(v.AvgTimePerFrame));
  w.u32le(v.InterlaceFlags);
  w.u32le(v.CopyProtectFlags);
  w.u32le(v.PictAspectRatioX);
  w.u32le(v.PictAspectRatioY);
  w.u32le(v.ControlFlags);
  w.u32le(v.Reserved2);
  Put(w, v.Bmi);
}

VideoInfoHeader2 GetVih2(ByteReader& r) {
  VideoInfoHeader2 v;
  v.Source = GetRect(r);
  v.Target = GetRect(r);
  v.BitRate = r.u32le();
  v.BitErrorRate = r.u32le();
  v.AvgTimePerFrame = r.i64le();
  v.InterlaceFlags = r.u32le();
  v.CopyProtectFlags = r.u32le();
  v.PictAspectRatioX = r.u32le();
  v.PictAspectRatioY = r.u32le();
  v.ControlFlags = r.u32le();
  v.Reserved2 = r.u32le();
  v.Bmi = GetBitmap(r);
  return v;
}

// Pads the block to the record's declared size (its one-element array).
Bytes Padded(ByteWriter& w, size_t minimum) {
  // Only grows the block. A 3-byte MPEG-1 sequence header ends at 96+3 = 99 and gets 5 fill bytes
  // to reach 104; a 20-byte one ends at 116 and stays as it is.
  if (w.size() < minimum) w.fill(minimum - w.size());
  return w.take();
}

// The sequence header after the fixed part: its announced length must fit.
bool GetSequence(ByteReader& r, uint32_t length, Bytes& out) {
  // Tested before anything is read or allocated, so an oversized length from the block costs
  // nothing. A length of 0 passes and leaves out empty.
  if (length > r.remaining()) return false;
  auto b = r.bytes(length);
  out.assign(b.begin(), b.end());
  return true;
}

}  // namespace

Bytes BuildWaveFormatEx(const WaveFormatEx& f, std::span<const uint8_t> extra) {
  ByteWriter w;
  Put(w, f);
  // ExtraSize was written as the caller set it, not derived from extra, so the caller keeps the
  // two in step; WaveFormatExtra later trusts the field, not the builder's span.
  w.bytes(extra);
  return w.take();
}

Bytes BuildMpeg1WaveFormat(const Mpeg1WaveFormat& f) {
  ByteWriter w;
  Put(w, f.Wfx);
  w.u16le(f.HeadLayer);
  w.u32le(f.HeadBitrate);
  w.u16le(f.HeadMode);
  w.u16le(f.HeadModeExt);
  w.u16le(f.HeadEmphasis);
  w.u16le(f.HeadFlags);
  w.u32le(f.PTSLow);
  w.u32le(f.PTSHigh);
  return w.take();
}

Bytes BuildDolbyAc3WaveFormat(const DolbyAc3WaveFormat& f) {
  ByteWriter w;
  Put(w, f.Wfx);
  w.u8(f.BigEndian);
  w.u8(f.Bsid);
  w.u8(f.Lfeon);
  w.u8(f.CopyrightBit);
  w.u8(f.AuxBitsCode);
  return w.take();
}

// After the 18-byte start come 2+4+16 = 22 bytes, which is the ExtraSize the caller must already
// have put in Wfx along with the tag; neither is filled in here.
Bytes BuildWaveFormatExtensible(const WaveFormatExtensible& f) {
  ByteWriter w;
  Put(w, f.Wfx);
  w.u16le(f.ValidBitsPerSample);
  w.u32le(f.ChannelMask);
  Put(w, f.SubFormat);
  return w.take();
}

Bytes BuildBitmapInfoHeader(const BitmapInfoHeader& b) {
  ByteWriter w;
  Put(w, b);
  return w.take();
}

Bytes BuildVideoInfoHeader(const VideoInfoHeader& v) {
  ByteWriter w;
  Put(w, v);
  return w.take();
}

Bytes BuildVideoInfoHeader2(const VideoInfoHeader2& v) {
  ByteWriter w;
  Put(w, v);
  return w.take();
}

Bytes BuildMpeg1VideoInfo(const Mpeg1VideoInfo& v) {
  ByteWriter w;
  Put(w, v.Hdr);
  w.u32le(v.StartTimeCode);
  // Records the real length before any padding is added, which lets ReadMpeg1VideoInfo leave the
  // fill bytes out of the sequence header.
  w.u32le(uint32_t(v.SequenceHeader.size()));
  w.bytes(v.SequenceHeader);
  return Padded(w, MPEG1VIDEOINFO_SIZE);
}

Bytes BuildMpeg2VideoInfo(const Mpeg2VideoInfo& v) {
  ByteWriter w;
  Put(w, v.Hdr);
  w.u32le(v.StartTimeCode);
  w.u32le(uint32_t(v.SequenceHeader.size()));
  // These three fields come between the length and the bytes it counts, so the sequence header
  // starts at 112+5*4 = 132.
  w.u32le(v.Profile);
  w.u32le(v.Level);
  w.u32le(v.Flags);
  w.bytes(v.SequenceHeader);
  return Padded(w, MPEG2VIDEOINFO_SIZE);
}

std::optional<WaveFormatEx> ReadWaveFormatEx(std::span<const uint8_t> block) {
  if (block.size() < WAVEFORMATEX_SIZE) return std::nullopt;
  ByteReader r(block);
  return GetWave(r);
}

std::span<const uint8_t> WaveFormatExtra(std::span<const uint8_t> block) {
  const auto w = ReadWaveFormatEx(block);
  if (!w) return {};
  // The subtraction cannot wrap, because a successful read above proves at least 18 bytes. An
  // ExtraSize of 22 in a 30-byte block yields the 12 bytes present. The result points into block
  // and is valid only as long as that memory is.
  const size_t n = std::min<size_t>(w->ExtraSize, block.size() - WAVEFORMATEX_SIZE);
  return block.subspan(WAVEFORMATEX_SIZE, n);
}

std::optional<Mpeg1WaveFormat> ReadMpeg1WaveFormat(std::span<const uint8_t> block) {
  // One check covers every read below. Longer blocks are accepted and their tail ignored, as in
  // the other fixed-size readers.
  if (block.size() < MPEG1WAVEFORMAT_SIZE) return std::nullopt;
  ByteReader r(block);
  Mpeg1WaveFormat f;
  f.Wfx = GetWave(r);
  f.HeadLayer = r.u16le();
  f.HeadBitrate = r.u32le();
  f.HeadMode = r.u16le();
  f.HeadModeExt = r.u16le();
  f.HeadEmphasis = r.u16le();
  f.HeadFlags = r.u16le();
  f.PTSLow = r.u32le();
  f.PTSHigh = r.u32le();
  return f;
}

std::optional<DolbyAc3WaveFormat> ReadDolbyAc3WaveFormat(std::span<const uint8_t> block) {
  if (block.size() < DOLBYAC3WAVEFORMAT_SIZE) return std::nullopt;
  ByteReader r(block);
  DolbyAc3WaveFormat f;
  f.Wfx = GetWave(r);
  f.BigEndian = r.u8();
  f.Bsid = r.u8();
  f.Lfeon = r.u8();
  f.CopyrightBit = r.u8();
  f.AuxBitsCode = r.u8();
  return f;
}

std::optional<WaveFormatExtensible> ReadWaveFormatExtensible(std::span<const uint8_t> block) {
  if (block.size() < WAVEFORMATEXTENSIBLE_SIZE) return std::nullopt;
  ByteReader r(block);
  WaveFormatExtensible f;
  f.Wfx = GetWave(r);
  f.ValidBitsPerSample = r.u16le();
  f.ChannelMask = r.u32le();
  f.SubFormat = com::ReadGUID(r);
  return f;
}

std::optional<BitmapInfoHeader> ReadBitmapInfoHeader(std::span<const uint8_t> block) {
  if (block.size() < BITMAPINFOHEADER_SIZE) return std::nullopt;
  ByteReader r(block);
  return GetBitmap(r);
}

std::optional<VideoInfoHeader> ReadVideoInfoHeader(std::span<const uint8_t> block) {
  if (block.size() < VIDEOINFOHEADER_SIZE) return std::nullopt;
  ByteReader r(block);
  return GetVih(r);
}

std::optional<VideoInfoHeader2> ReadVideoInfoHeader2(std::span<const uint8_t> block) {
  if (block.size() < VIDEOINFOHEADER2_SIZE) return std::nullopt;
  ByteReader r(block);
  return GetVih2(r);
}

std::optional<Mpeg1VideoInfo> ReadMpeg1VideoInfo(std::span<const uint8_t> block) {
  // Asks for the 96 fixed bytes, not the padded 104, so a block that ends right after its sequence
  // header is still read.
  if (block.size() < MPEG1VIDEOINFO_HEADER_OFFSET) return std::nullopt;
  ByteReader r(block);
  Mpeg1VideoInfo v;
  v.Hdr = GetVih(r);
  v.StartTimeCode = r.u32le();
  const uint32_t length = r.u32le();
  if (!GetSequence(r, length, v.SequenceHeader)) return std::nullopt;
  return v;
}

std::optional<Mpeg2VideoInfo> ReadMpeg2VideoInfo(std::span<const uint8_t> block) {
  if (block.size() < MPEG2VIDEOINFO_HEADER_OFFSET) return std::nullopt;
  ByteReader r(block);
  Mpeg2VideoInfo v;
  v.Hdr = GetVih2(r);
  v.StartTimeCode = r.u32le();
  // Kept aside until Profile, Level and Flags are read, since only then does the reader stand at
  // the sequence header.
  const uint32_t length = r.u32le();
  v.Profile = r.u32le();
  v.Level = r.u32le();
  v.Flags = r.u32le();
  if (!GetSequence(r, length, v.SequenceHeader)) return std::nullopt;
  return v;
}

}  // namespace dshow
