/*
 * Decides which AAC media types the decoder takes and how FFmpeg is set up for them. Two subtype
 * tables stand for the two framings. Registration offers both, CheckInputType tries them in turn,
 * and CodecFor uses the LATM table to choose the codec.
 */
#include "platform/media/AacAudioDecoder.h"

#include <vector>

#include "platform/dshow/MediaGuids.h"

namespace media {

using namespace dshow;

namespace {

constexpr GUID AacFourCC(char a, char b, char c, char d) { return com::FourCCGUID(com::MakeFourCC(a, b, c, d)); }

constexpr GUID kAdts[] = {
    com::FourCCGUID(0x00FF),
    com::FourCCGUID(0x1600),
    AacFourCC('M', 'P', '4', 'A'),
    AacFourCC('m', 'p', '4', 'a'),
    {0xAACE71A1, 0x8259, 0x4250, {0x85, 0x83, 0x49, 0x61, 0x3A, 0xF3, 0x1C, 0x93}},
};
constexpr GUID kLatm[] = {
    com::FourCCGUID(0x01FF),
    com::FourCCGUID(0x1602),
    {0xAAC93364, 0xB684, 0x405C, {0xAA, 0xEB, 0xAE, 0xEE, 0x26, 0x10, 0x69, 0x01}},
};
constexpr GUID kAacOutputs[] = {MEDIASUBTYPE_PCM};

// Joins both tables, so a subtype added to either one is registered as well.
std::vector<GUID> AllInputs() {
  std::vector<GUID> all(std::begin(kAdts), std::end(kAdts));
  all.insert(all.end(), std::begin(kLatm), std::end(kLatm));
  return all;
}

}  // namespace

TAacAudioDecoder::TAacAudioDecoder() : TAudioDecoderFilter("AAC audio decoder", CLSID_AacAudioDecoder) {}

TRegFilter TAacAudioDecoder::Registration() {
  return DecoderRegistration(CLSID_AacAudioDecoder, "AAC Audio Decoder", MEDIATYPE_Audio, AllInputs(), kAacOutputs);
}

HRESULT TAacAudioDecoder::CheckInputType(const MediaType& mt) {
  // The LATM table is asked only after the first refuses, and its answer is then final.
  return com::SUCCEEDED(CheckAudioInput(mt, kAdts)) ? com::S_OK : CheckAudioInput(mt, kLatm);
}

bool TAacAudioDecoder::CodecFor(const MediaType& mt, TCodecSetup& setup) {
  auto in = ReadAudioInput(mt);
  if (!in) return false;
  // Parsing stays on unless the format block brings a configuration, which means that samples
  // already hold whole raw frames.
  setup.Parse = true;
  if (IsOneOf(mt.subtype, kLatm)) {
    // The stream carries its configuration; the DVB Source's sequence data
    // is a whole LOAS frame, not a configuration record.
    setup.Codec = AV_CODEC_ID_AAC_LATM;
    return true;
  }
  setup.Codec = AV_CODEC_ID_AAC;
  if (!in->ExtraData.empty()) {
    // An AudioSpecificConfig: raw frames, one per sample.
    setup.ExtraData = std::move(in->ExtraData);
    setup.Parse = false;
  }
  return true;
}

}  // namespace media
