// The network source's audio frame finders cutting 100 MB of MP2, AC-3, ADTS
// AAC and LATM AAC into frames, beside libavcodec's parsers (av_parser_parse2)
// cutting the same bytes in the same run. Our side steps from frame to frame
// with the finder alone: each call checks a header and the next one behind
// it, as the probe does. Both sides must count the same frames in every round
// (all but the last, which no header follows; LATM: the finder stops only on
// frames that carry their configuration, so only those are compared). The wave finder scans the MP2 bytes, where no
// RIFF header is, for its worst case; it has no peer.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "playback/audio/UAudioProbes.h"

namespace {

namespace fs = std::filesystem;

fs::path ProbeFixtures() {
  fs::path file = __FILE__;
  std::error_code ec;
  if (file.is_relative()) file = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / file;
  return file.parent_path() / "../playback/audio/tests/fixtures";
}

const size_t kInputBytes = bench::Scaled<size_t>(100u << 20, 1u << 20);

// The fixture repeated up to the input size (whole copies: the frames stay whole).
std::vector<uint8_t> Repeated(const char* name) {
  std::ifstream in(ProbeFixtures() / name, std::ios::binary);
  const std::vector<uint8_t> once((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> out;
  if (once.empty()) return out;
  out.reserve(kInputBytes);
  while (out.size() + once.size() <= kInputBytes) out.insert(out.end(), once.begin(), once.end());
  return out;
}

using Finder = ptrdiff_t (*)(std::span<const uint8_t>, playback::TAudioInfo&);

// Frames found stepping from each frame to the next with the finder.
int64_t FinderFrames(Finder find, std::span<const uint8_t> bytes) {
  int64_t frames = 0;
  size_t at = 0;
  playback::TAudioInfo info;
  for (;;) {
    const ptrdiff_t found = find(bytes.subspan(at), info);
    if (found < 0 || info.FrameLength <= 0) break;
    ++frames;
    at += size_t(found) + size_t(info.FrameLength);
  }
  return frames;
}

// Frames the parser cuts, fed in 64 KB calls as a network reader would, and
// the frames among them that begin with a LATM configuration.
struct TParsed {
  int64_t frames = 0, configured = 0;
};

TParsed ParserFrames(AVCodecID codec, std::span<const uint8_t> bytes) {
  TParsed out;
  AVCodecParserContext* parser = av_parser_init(codec);
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  if (!parser || !context) return out;
  const auto count = [&](const uint8_t* frame, int size) {
    if (size <= 0) return;
    ++out.frames;
    if (size >= 4 && frame[0] == 0x56 && (frame[3] & 0x80) == 0) ++out.configured;
  };
  constexpr size_t kCall = 65536;
  for (size_t at = 0; at < bytes.size();) {
    const int n = int(std::min(kCall, bytes.size() - at));
    uint8_t* frame = nullptr;
    int size = 0;
    const int used = av_parser_parse2(parser, context, &frame, &size, bytes.data() + at, n, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, int64_t(at));
    count(frame, size);
    at += size_t(std::max(used, 0));
    if (used <= 0 && size <= 0) break;
  }
  for (;;) {  // what the parser still holds
    uint8_t* frame = nullptr;
    int size = 0;
    av_parser_parse2(parser, context, &frame, &size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (size <= 0) break;
    count(frame, size);
  }
  av_parser_close(parser);
  avcodec_free_context(&context);
  return out;
}

void RunAgainstParser(benchmark::State& state, const char* file, Finder find, AVCodecID codec, bool latm) {
  const std::vector<uint8_t> bytes = Repeated(file);
  if (bytes.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  const double mb = double(bytes.size()) / 1e6;
  bench::TPinnedToOneCore pinned;
  for (auto _ : state) {
    bench::TSpread ours, peer, ratio;
    int64_t frames = 0;
    for (int round = 0; round < bench::Rounds(); ++round) {
      auto start = bench::Clock::now();
      const int64_t found = FinderFrames(find, bytes);
      const double oursSeconds = bench::Seconds(start);
      start = bench::Clock::now();
      const TParsed parsed = ParserFrames(codec, bytes);
      const double peerSeconds = bench::Seconds(start);
      // The finder cannot confirm the last frame: no header follows it.
      const int64_t expected = latm ? parsed.configured : parsed.frames - 1;
      if (found == 0 || found != expected) {
        state.SkipWithError(("frames differ: " + std::to_string(found) + " against " + std::to_string(expected)).c_str());
        return;
      }
      frames = found;
      ours.Add(mb / oursSeconds);
      peer.Add(mb / peerSeconds);
      ratio.Add(peerSeconds / oursSeconds);
    }
    ours.Report(state, "ours_MB_per_s");
    peer.Report(state, "libavcodec_MB_per_s");
    ratio.Report(state, "x");
    state.counters["MB"] = mb;
    state.counters["frames"] = double(frames);
  }
}

void BM_MpegAudioFinderVsParser(benchmark::State& s) {
  RunAgainstParser(s, "mp2_48k.mp2", playback::FindMpegAudioFrame, AV_CODEC_ID_MP2, false);
}
void BM_Ac3FinderVsParser(benchmark::State& s) {
  RunAgainstParser(s, "ac3_48k.ac3", playback::FindAc3Frame, AV_CODEC_ID_AC3, false);
}
void BM_AdtsFinderVsParser(benchmark::State& s) {
  RunAgainstParser(s, "aac_48k.adts", playback::FindAdtsFrame, AV_CODEC_ID_AAC, false);
}
void BM_LatmFinderVsParser(benchmark::State& s) {
  RunAgainstParser(s, "aac_44k.latm", playback::FindLatmFrame, AV_CODEC_ID_AAC_LATM, true);
}

void BM_WaveFinderScan(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Repeated("mp2_48k.mp2");
  const double mb = double(bytes.size()) / 1e6;
  bench::TPinnedToOneCore pinned;
  for (auto _ : state) {
    bench::TSpread ours;
    for (int round = 0; round < bench::Rounds(); ++round) {
      playback::TAudioInfo info;
      const auto start = bench::Clock::now();
      const ptrdiff_t at = playback::FindWaveHeader(bytes, info);
      const double seconds = bench::Seconds(start);
      if (at != -1) {
        state.SkipWithError("a wave header in MP2 bytes");
        return;
      }
      ours.Add(mb / seconds);
    }
    ours.Report(state, "ours_MB_per_s");
    state.counters["MB"] = mb;
  }
}

BENCHMARK(BM_MpegAudioFinderVsParser)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ac3FinderVsParser)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdtsFinderVsParser)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatmFinderVsParser)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveFinderScan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
