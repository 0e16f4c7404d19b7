#pragma once
// Stream kind codes of the demultiplexer's format records, and the names the
// program shows for them.
#include <cstdint>
#include <string_view>

namespace streamengine {

enum TStreamKind : uint8_t {
  skUnknown = 0,
  skPAT = 1,
  skPMT = 2,
  skPCR = 3,
  skPrivateData = 4,
  skVideo = 5,
  skAudio = 6,
  skDVDSubtitles = 7,
  skDVBSubtitles = 8,
  skVideotext = 9,
  skMpeg2Video = 10,
  skH264Video = 11,
  skVC1Video = 12,
  skMpegAudio = 13,
  skAc3Audio = 14,
  skAacAudio = 15,
  skDtsAudio = 16,
  skMp3Audio = 17,
  skPcmAudio = 18,
  skLpcmAudio = 19,
  skLpcmAudio2 = 20,
  skDtsHdAudio = 21,
  skEac3Audio = 22,
  skTrueHdAudio = 23,
};

constexpr bool IsVideoKind(uint8_t kind) { return kind == skVideo || (kind >= skMpeg2Video && kind <= skVC1Video); }
constexpr bool IsAudioKind(uint8_t kind) { return kind == skAudio || (kind >= skMpegAudio && kind <= skTrueHdAudio); }

// Bytes an audio frame header of the kind needs before it can be parsed; 0
// for kinds whose data is not cut into frames.
constexpr int MinAudioHeaderBytes(uint8_t kind) {
  switch (kind) {
    case skMpegAudio:
    case skMp3Audio: return 4;
    case skAc3Audio: return 8;
    case skAacAudio: return 12;
    default: return 0;
  }
}

// "Unknown" for codes beyond the table.
std::string_view StreamKindName(uint8_t kind);

}  // namespace streamengine
