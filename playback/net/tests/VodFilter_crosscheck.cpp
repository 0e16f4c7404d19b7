// Streams served on 127.0.0.1 played through the network source into the
// landed decoders; what comes out must be what ffmpeg decodes from the same
// bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/Renderer.h"
#include "platform/media/AacAudioDecoder.h"
#include "platform/media/FFmpegSplitter.h"
#include "platform/media/MpegAudioDecoder.h"
#include "platform/rtl/CodePage.h"
#include "playback/net/VodFilter.h"
#include "playback/net/tests/StreamFixtures.h"
#include "testing/ScopedEnv.h"

using namespace playback;
using namespace stream_fixtures;
using testing_support::HttpTestReply;
using testing_support::HttpTestServer;

namespace {

inline constexpr dshow::CLSID kPcmCollectorClass = {0x5C0000F1, 0, 0, {1, 1, 1, 1, 1, 1, 1, 3}};

// A renderer that keeps every PCM byte it is given.
class TPcmCollector final : public dshow::TBCBaseRenderer {
public:
  TPcmCollector() : TBCBaseRenderer("PCM collector", kPcmCollectorClass) {}
  // S_FALSE refuses a type, so the decoder can connect to this filter with nothing but PCM audio,
  // the form that the comparisons read.
  dshow::HRESULT CheckMediaType(const dshow::MediaType& mt) override {
    return mt.majortype == dshow::MEDIATYPE_Audio && mt.subtype == dshow::MEDIASUBTYPE_PCM ? com::S_OK : com::S_FALSE;
  }
  dshow::HRESULT DoRenderSample(dshow::IMediaSample* sample) override {
    uint8_t* p = nullptr;
    sample->GetPointer(&p);
    // Samples arrive on a thread of the running graph while the test calls Pcm from its own, so
    // both take the lock.
    std::lock_guard l(m_);
    // The valid length is what counts here; the buffer behind a sample may be larger than the data
    // in it.
    pcm_.append(reinterpret_cast<char*>(p), size_t(sample->GetActualDataLength()));
    return com::S_OK;
  }
  std::string Pcm() {
    std::lock_guard l(m_);
    return pcm_;
  }

private:
  std::mutex m_;
  std::string pcm_;
};

// Runs ffmpeg on the file and collects raw 16-bit little-endian samples from its standard output.
// No rate or channel count is given, so ffmpeg keeps those of the file. If it cannot run, the
// result is empty, which both comparisons report at their first check.
std::string FfmpegPcm(const std::string& file) {
  const std::string command = "ffmpeg -v error -i '" + file + "' -f s16le -acodec pcm_s16le -";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The two decodes agree within a rounding step and in length.
void ExpectSamePcm(const std::string& want, const std::string& got, const char* what) {
  // Without this check, two empty decodes would count as equal.
  ASSERT_FALSE(want.empty()) << what;
  ASSERT_EQ(want.size(), got.size()) << what;
  int worst = 0;
  for (size_t i = 0; i + 1 < want.size(); i += 2) {
    // Two bytes make one sample, low byte first: 0x34 0x12 is 0x1234, and 0xFF 0xFF becomes -1
    // through the int16_t cast. The uint8_t casts keep a negative char from filling the upper
    // bits.
    const int a = int16_t(uint8_t(want[i]) | uint8_t(want[i + 1]) << 8);
    const int b = int16_t(uint8_t(got[i]) | uint8_t(got[i + 1]) << 8);
    worst = std::max(worst, std::abs(a - b));
  }
  EXPECT_LE(worst, 1) << what;
}

// A raw audio stream has no demuxer to take out the encoder's info frame,
// delay and padding: the two decodes may be shifted by up to a few frames,
// and must agree where they overlap, leaving out a frame at either end (where
// the bit reservoir starts and the padding ends), over all but three frames.
void ExpectSamePcmUpToFrames(const std::string& want, const std::string& got, size_t frameBytes, const char* what) {
  ASSERT_FALSE(want.empty()) << what;
  const long limit = long(3 * frameBytes);
  bool matched = false;
  // Tries shifts from three frames back to three frames forward, one 16-bit sample at a time, and
  // stops at the first match. For MP3 frames of 4,608 bytes that is 13,824 bytes either way.
  for (long shift = -limit; shift <= limit && !matched; shift += 2) {
    // A positive shift skips the start of ffmpeg's output, a negative one the start of the
    // filter's: -4608 gives w0 = 0 and g0 = 4608.
    const size_t w0 = shift > 0 ? size_t(shift) : 0;
    const size_t g0 = shift < 0 ? size_t(-shift) : 0;
    // The subtractions below are unsigned and would wrap to huge lengths if a start lay beyond its
    // data.
    if (w0 >= want.size() || g0 >= got.size()) continue;
    const size_t n = std::min(want.size() - w0, got.size() - g0);
    // A short overlap could agree by chance, for instance in silence. The overlap therefore has to
    // cover all of ffmpeg's output but three frames, which also fails a filter that delivers too
    // little.
    if (n + 3 * frameBytes < want.size()) continue;
    bool same = true;
    for (size_t i = frameBytes; i + frameBytes + 1 < n && same; i += 2) {
      const int a = int16_t(uint8_t(want[w0 + i]) | uint8_t(want[w0 + i + 1]) << 8);
      const int b = int16_t(uint8_t(got[g0 + i]) | uint8_t(got[g0 + i + 1]) << 8);
      same = std::abs(a - b) <= 8;  // a decoder fed from the first byte rounds a little differently
    }
    matched = same;
  }
  EXPECT_TRUE(matched) << what << ": " << want.size() << " bytes from ffmpeg, " << got.size() << " through the filter";
}

// Joins source, optional splitter, decoder and collector in a graph, runs it to its end and
// returns the collected bytes. A null middle connects the source straight to the decoder. Problems
// are recorded with EXPECT, because ASSERT cannot be used in a function that returns a value; the
// comparison that follows then sees the wrong bytes.
std::string PlayThrough(TAsyncFileSource* source, dshow::IBaseFilter* middle, dshow::TBCBaseFilter* decoder) {
  com::ComPtr<dshow::IGraphBuilder> graph;
  EXPECT_EQ(com::S_OK, dshow::CreateFilterGraph(nullptr, dshow::IID_IGraphBuilder, reinterpret_cast<void**>(graph.Put())));
  auto sink = com::Make<TPcmCollector>();
  graph->AddFilter(source, u"source");
  graph->AddFilter(decoder, u"decoder");
  graph->AddFilter(sink.Get(), u"sink");
  // Holds the output pin that the decoder will be connected to: the source's own, or the
  // splitter's if there is one.
  dshow::IPin* from = source->GetPin(0);
  if (middle) {
    graph->AddFilter(middle, u"splitter");
    auto* split = dynamic_cast<dshow::TBCBaseFilter*>(middle);
    // On the splitter and on the decoder, pin 0 is the input and pin 1 the output.
    EXPECT_EQ(com::S_OK, graph->ConnectDirect(from, split->GetPin(0), nullptr));
    from = split->GetPin(1);
  }
  EXPECT_EQ(com::S_OK, graph->ConnectDirect(from, decoder->GetPin(0), nullptr));
  EXPECT_EQ(com::S_OK, graph->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), nullptr));
  com::ComPtr<dshow::IMediaControl> control;
  graph->QueryInterface(dshow::IID_IMediaControl, reinterpret_cast<void**>(control.Put()));
  com::ComPtr<dshow::IMediaEvent> events;
  graph->QueryInterface(dshow::IID_IMediaEvent, reinterpret_cast<void**>(events.Put()));
  EXPECT_TRUE(com::SUCCEEDED(control->Run()));
  int32_t code = 0;
  // Waits up to 20 seconds for the graph to report its end, so a stream that stalls shows up as a
  // failed check here.
  EXPECT_EQ(com::S_OK, events->WaitForCompletion(20000, &code));
  // The graph is stopped before the bytes are read, so no sample can still be on its way to the
  // collector.
  control->Stop();
  const std::string pcm = sink->Pcm();
  graph->RemoveFilter(sink.Get());
  graph->RemoveFilter(decoder);
  if (middle) graph->RemoveFilter(middle);
  graph->RemoveFilter(source);
  return pcm;
}

}  // namespace

TEST(VodSourceCrosscheck, LiveAudioThroughThePushPinDecodesAsFfmpegDoes) {
  NoProxy env;
  HttpTestServer server;
  struct Case {
    const char* file;
    bool aac;
  } cases[] = {{"mp3_cbr.mp3", false}, {"aac_48k.adts", true}};
  for (const Case& k : cases) {
    const std::string path = std::string(ORV_PLAYBACK_AUDIO_FIXTURES) + "/" + k.file;
    // Both files are served as audio/mpeg, the AAC one too, so the content type does not tell them
    // apart.
    HttpTestReply reply = HttpTestReply::Ok(ReadFileBytes(path), "audio/mpeg");
    reply.contentLength = false;  // a live source
    server.Route(std::string("/") + k.file, reply);
    auto source = com::Make<TAsyncFileSource>();
    ASSERT_EQ(com::S_OK, source->Load(rtl::Utf8ToUtf16(server.Url(std::string("/") + k.file)).c_str(), nullptr));
    // A reply without a length has to lead to the push pin. The graph below has no splitter, so it
    // relies on this pin offering audio that a decoder accepts.
    ASSERT_NE(nullptr, dynamic_cast<TPushPin*>(source->GetPin(0))) << k.file;
    // Declared with the common base class because the two branches create different decoder types.
    com::ComPtr<dshow::TBCBaseFilter> decoder;
    if (k.aac)
      decoder = com::ComPtr<dshow::TBCBaseFilter>(com::Make<::media::TAacAudioDecoder>().Get());
    else
      decoder = com::ComPtr<dshow::TBCBaseFilter>(com::Make<::media::TMpegAudioDecoder>().Get());
    // A frame: 1,152 (MP3) or 1,024 (AAC) samples of two 16-bit channels.
    ExpectSamePcmUpToFrames(FfmpegPcm(path), PlayThrough(source.Get(), nullptr, decoder.Get()), k.aac ? 4096 : 4608,
                            k.file);
  }
}

TEST(VodSourceCrosscheck, KnownSizeThroughThePullPinAndTheSplitter) {
  NoProxy env;
  HttpTestServer server;
  const std::string path = std::string(ORV_PLAYBACK_AUDIO_FIXTURES) + "/mp3_cbr.mp3";
  // The handler owns a copy of the path and builds its reply from the request it is given, unlike
  // the fixed reply of the live test.
  server.Route("/song.mp3", [path](const testing_support::HttpTestRequest& req) {
    return HttpTestReply::File(path, req, "audio/mpeg");
  });
  auto source = com::Make<TAsyncFileSource>();
  ASSERT_EQ(com::S_OK, source->Load(rtl::Utf8ToUtf16(server.Url("/song.mp3")).c_str(), nullptr));
  // A reply of known size has to lead to the pull pin, which serves a splitter that reads at
  // positions of its own choice.
  ASSERT_NE(nullptr, dynamic_cast<TPullPin*>(source->GetPin(0)));
  auto splitter = com::Make<::media::TFFmpegSplitter>();
  auto decoder = com::Make<::media::TMpegAudioDecoder>();
  // With the splitter in the chain the lengths have to be equal and samples may differ by at most
  // 1; no shift is allowed as it is for the live streams.
  ExpectSamePcm(FfmpegPcm(path), PlayThrough(source.Get(), splitter.Get(), decoder.Get()), "pull pin");
}
