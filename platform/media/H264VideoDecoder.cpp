/*
 * Decides which media types the H.264 decoder takes and how FFmpeg is set up for them.
 * CheckInputType filters by subtype and then tries CodecFor, so a type whose parameter sets are
 * unusable is refused at connection time. CodecFor chooses between a byte stream for the parser
 * and whole length-prefixed units, for which BuildAvcConfig makes the extra data.
 */
#include "platform/media/H264VideoDecoder.h"

#include "platform/dshow/MediaGuids.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"

namespace media {

using namespace dshow;

namespace {

constexpr GUID H264FourCC(char a, char b, char c, char d) { return com::FourCCGUID(com::MakeFourCC(a, b, c, d)); }

constexpr GUID kH264Inputs[] = {
    MEDIASUBTYPE_H264,
    H264FourCC('h', '2', '6', '4'),
    H264FourCC('A', 'V', 'C', '1'),
    H264FourCC('a', 'v', 'c', '1'),
    H264FourCC('V', 'S', 'S', 'H'),
    H264FourCC('A', 'V', 'C', 'A'),
    {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}},
    {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x86, 0x7E, 0xC0, 0x9B}},
    {0xF038FB38, 0x36B4, 0x4CE0, {0xAD, 0x08, 0x8E, 0xA7, 0xCB, 0x60, 0x11, 0x0F}},
};
constexpr GUID kH264Outputs[] = {MEDIASUBTYPE_NV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32};

constexpr uint8_t kNalSps = 7, kNalPps = 8;

// The flags hold the byte count of the NAL length prefix; outside 1 to 4 the input is treated as a
// byte stream.
bool LengthPrefixed(const TVideoInput& in) { return in.Flags >= 1 && in.Flags <= 4; }

}  // namespace

std::optional<std::vector<uint8_t>> BuildAvcConfig(std::span<const uint8_t> parameterSets, uint32_t nalLengthSize) {
  if (nalLengthSize < 1 || nalLengthSize > 4) return std::nullopt;
  std::vector<std::span<const uint8_t>> sps, pps;
  rtl::ByteReader r(parameterSets);
  // Each set is a 16-bit length and its bytes: 00 04 67 64 00 1F is one set of type 0x67 & 0x1F =
  // 7. Empty sets and a single byte left over are skipped.
  while (r.remaining() >= 2) {
    const auto nal = r.bytes(r.u16be());
    if (!r.ok()) return std::nullopt;
    if (nal.empty()) continue;
    const uint8_t type = nal[0] & 0x1F;
    // At least four bytes, because bytes 1 to 3 are copied into the record below.
    if (type == kNalSps && nal.size() >= 4) sps.push_back(nal);
    if (type == kNalPps) pps.push_back(nal);
  }
  // The record has five bits for the first count and one byte for the second.
  if (sps.empty() || sps.size() > 31 || pps.size() > 255) return std::nullopt;
  rtl::ByteWriter w;
  w.u8(1);  // configurationVersion
  w.u8(sps[0][1]);  // profile, compatibility and level of the first set
  w.u8(sps[0][2]);
  w.u8(sps[0][3]);
  // The upper bits are reserved ones: a length size of 4 gives 0xFF here, and one sequence set
  // gives 0xE1 next.
  w.u8(uint8_t(0xFC | (nalLengthSize - 1)));
  w.u8(uint8_t(0xE0 | sps.size()));
  for (const auto& s : sps) {
    w.u16be(uint16_t(s.size()));
    w.bytes(s);
  }
  w.u8(uint8_t(pps.size()));
  for (const auto& p : pps) {
    w.u16be(uint16_t(p.size()));
    w.bytes(p);
  }
  return w.take();
}

TH264VideoDecoder::TH264VideoDecoder() : TVideoDecoderFilter("H.264 video decoder", CLSID_H264VideoDecoder) {}

TRegFilter TH264VideoDecoder::Registration() {
  return DecoderRegistration(CLSID_H264VideoDecoder, "H.264 Video Decoder", MEDIATYPE_Video, kH264Inputs, kH264Outputs);
}

HRESULT TH264VideoDecoder::CheckInputType(const MediaType& mt) {
  if (mt.majortype != MEDIATYPE_Video || !IsOneOf(mt.subtype, kH264Inputs)) return com::VFW_E_TYPE_NOT_ACCEPTED;
  TCodecSetup setup;
  return CodecFor(mt, setup) ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

bool TH264VideoDecoder::CodecFor(const MediaType& mt, TCodecSetup& setup) {
  auto in = ReadVideoInput(mt);
  if (!in) return false;
  setup.Codec = AV_CODEC_ID_H264;
  // The format block decides, not the subtype: an AVC1 type without a valid prefix size goes to
  // the parser.
  if (mt.formattype == FORMAT_MPEG2Video && LengthPrefixed(*in)) {
    // Whole access units with length prefixes: FFmpeg reads them by the avcC record.
    auto config = BuildAvcConfig(in->SequenceHeader, in->Flags);
    if (!config) return false;
    setup.ExtraData = std::move(*config);
    setup.Parse = false;
  } else {
    setup.ExtraData = std::move(in->SequenceHeader);  // Annex B parameter sets, if any
    setup.Parse = true;
  }
  return true;
}

}  // namespace media
