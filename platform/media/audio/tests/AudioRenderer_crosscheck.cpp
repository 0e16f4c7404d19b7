// Sound through SDL2's disk driver, which writes what the device played to a
// file: MPEG audio, AC-3 and AAC decoded by our decoders and played by the
// renderer equal ffmpeg's own decode of the same stream, sample for sample.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/com/PropertyBag.h"
#include "platform/com/SysDevEnum.h"
#include "platform/media/audio/SdlAudioDevice.h"
#include "platform/media/audio/tests/AudioTestSupport.h"
#include "platform/media/tests/MediaTestSupport.h"

namespace media::audiotest {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty.
std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// ffmpeg's decode of an elementary stream as interleaved 16-bit samples.
std::vector<uint8_t> FFmpegDecode(const fs::path& es, const char* demuxer) {
  // No rate or channel count is given, so the output keeps the stream's own. The path stands in
  // single quotes and must not contain one.
  const std::string cmd = std::string("ffmpeg -hide_banner -loglevel error -f ") + demuxer + " -i '" + es.string() +
                          "' -f s16le -";
  std::vector<uint8_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.insert(out.end(), buffer, buffer + n);
  // The shell's exit status is not 0 if ffmpeg is not installed or reports failure, so either one
  // fails the test here.
  EXPECT_EQ(0, pclose(p)) << cmd;
  return out;
}

// The sound between the first and the last frame that is not silent: the
// device plays silence before the run and after the end.
std::vector<uint8_t> Trimmed(const std::vector<uint8_t>& pcm, size_t frameBytes) {
  // Zero bytes mean silence for the signed 16-bit samples used here; this would not hold for
  // unsigned 8-bit sound.
  const auto silent = [&](size_t frame) {
    for (size_t i = 0; i < frameBytes; ++i)
      if (pcm[frame * frameBytes + i] != 0) return false;
    return true;
  };
  size_t first = 0, end = pcm.size() / frameBytes;
  while (first < end && silent(first)) ++first;
  while (end > first && silent(end - 1)) --end;
  // Six 4-byte frames with two silent at the front and one at the back give first 2 and end 5, so
  // bytes 8 to 20 are returned. If all frames are silent, first meets end and the result is empty.
  return {pcm.begin() + long(first * frameBytes), pcm.begin() + long(end * frameBytes)};
}

// Gives each test its own played.raw, written by SDL's disk driver. The driver looks at the two
// environment variables when a device is opened, so a test may still redirect the file after
// SetUp.
class DiskDriver : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("orvanta_audio_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    file_ = dir_ / "played.raw";
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    // A device slower than real time leaves a loaded machine room to keep it fed.
    setenv("SDL_DISKAUDIODELAY", "50", 1);
    // Fails if an earlier test left a device open, because the driver is not switched then.
    ASSERT_TRUE(SelectSdlAudioDriver("disk"));
    ASSERT_EQ("disk", SdlAudioDriver());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, file_;
};

// Demuxer is the name handed to ffmpeg's -f. Type is a function so that the media type is built
// when the test runs, not while the parameters are set up.
struct TStream {
  const char* Fixture;
  const char* Demuxer;
  std::function<MediaType()> Type;
  uint16_t Channels;
};

// GoogleTest finds this by argument lookup and prints the fixture's name instead of the raw bytes
// of the struct.
void PrintTo(const TStream& s, std::ostream* os) { *os << s.Fixture; }

class Decoded : public DiskDriver, public ::testing::WithParamInterface<TStream> {};

TEST_P(Decoded, PlaysWhatFFmpegDecodes) {
  const TStream& s = GetParam();
  const auto pes = testing::LoadPes(s.Fixture);
  const fs::path es = dir_ / "stream.es";
  {
    // The inner scope closes the file, and so flushes it, before ffmpeg reads it.
    std::ofstream f(es, std::ios::binary);
    for (const auto& p : pes) f.write(reinterpret_cast<const char*>(p.Data.data()), std::streamsize(p.Data.size()));
  }
  // A frame is two bytes per channel: 4 for stereo, 12 for the six-channel AC-3. Both sides are
  // trimmed alike, so silence that belongs to the stream's own ends drops out of both.
  const auto expected = Trimmed(FFmpegDecode(es, s.Demuxer), 2u * s.Channels);
  ASSERT_FALSE(expected.empty());

  // The source offers a compressed type, which the renderer refuses, so Connect has to find a
  // decoder to put between them. The filters must be registered before that.
  RegisterMediaFilters();
  auto graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
  auto source = com::Make<testing::TPesSource>(pes, s.Type());
  auto device = std::make_shared<TSdlAudioDevice>();
  auto renderer = com::Make<TAudioRenderer>(CLSID_DSoundRender, device);
  graph->AddFilter(source.Get(), u"DVB Source");
  graph->AddFilter(renderer.Get(), u"Default DirectSound Device");
  ASSERT_EQ(com::S_OK, graph->Connect(source->Pin(), dshow::PinsOf(renderer.Get(), dshow::PINDIR_INPUT).at(0).Get()));
  auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Get(), dshow::IID_IMediaEventEx);
  ASSERT_TRUE(com::SUCCEEDED(control->Run()));
  int32_t code = 0;
  ASSERT_EQ(com::S_OK, events->WaitForCompletion(10000, &code));
  EXPECT_EQ(dshow::EC_COMPLETE, code);
  EXPECT_EQ(s.Channels, device->DeviceChannels());
  // Stopping closes the device, so the file is complete before it is read.
  ASSERT_EQ(com::S_OK, control->Stop());

  const auto played = ReadAll(file_);
  ASSERT_EQ(0u, played.size() % (2u * s.Channels));
  const auto heard = Trimmed(played, 2u * s.Channels);
  // The sizes are compared first, and the contents as a bool, so a mismatch does not print two
  // whole streams.
  ASSERT_EQ(expected.size(), heard.size());
  EXPECT_TRUE(expected == heard);
}

// ffmpeg's mp3 demuxer also reads layer II, hence the pair mp2 and mp3. The fixture names become
// test name suffixes, where GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, Decoded,
    ::testing::Values(TStream{"mp2", "mp3", [] { return testing::MpegAudioType(48000, 2); }, 2},
                      TStream{"ac3", "ac3", [] { return testing::Ac3Type(48000, 6); }, 6},
                      TStream{"adts", "aac",
                              [] { return testing::WaveType(com::FourCCGUID(0xFF), 0xFF, 48000, 2); }, 2}),
    [](const auto& info) { return std::string(info.param.Fixture); });

TEST_F(DiskDriver, BindingADeviceMonikerOpensThatDevice) {
  RegisterMediaFilters();
  const auto outputs = SdlOutputDevices();
  ASSERT_FALSE(outputs.empty());
  auto devEnum = com::CreateInstance<com::ICreateDevEnum>(com::CLSID_SystemDeviceEnum, com::IID_ICreateDevEnum);
  ComPtr<com::IEnumMoniker> e;
  ASSERT_EQ(com::S_OK, devEnum->CreateClassEnumerator(dshow::CLSID_AudioRendererCategory, e.Put(), 0));
  ComPtr<dshow::IBaseFilter> filter;
  std::vector<std::string> names;
  com::IMoniker* m = nullptr;
  while (e->Next(1, &m, nullptr) == com::S_OK) {
    // Next hands the caller a reference to release; held takes it over, so it is let go at the end
    // of the pass, also when an ASSERT returns early.
    ComPtr<com::IMoniker> held(m, false);
    ComPtr<com::IPropertyBag> bag;
    m->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()));
    std::string name, clsid;
    com::ReadBagString(bag.Get(), "FriendlyName", name);
    com::ReadBagString(bag.Get(), "CLSID", clsid);
    names.push_back(name);
    // An output appears twice in the category: with this prefix for the DirectSound class, and
    // under its bare name for the other, which is looked up after the loop.
    if (name == "DirectSound: " + outputs[0]) {
      EXPECT_EQ(com::GUIDToString(CLSID_DSoundRender), clsid);
      ASSERT_EQ(com::S_OK, m->BindToObject(nullptr, nullptr, dshow::IID_IBaseFilter, reinterpret_cast<void**>(filter.Put())));
    }
  }
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), outputs[0])) << "the WaveOut-style entry";
  ASSERT_TRUE(filter);

  // The bound renderer plays on that device.
  const auto blocks = RampBlocks(5, 48000, 2, 960);
  auto graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
  auto source = com::Make<TPcmSource>(blocks, PcmType(48000, 2));
  graph->AddFilter(source.Get(), u"Source");
  graph->AddFilter(filter.Get(), u"Renderer");
  ASSERT_EQ(com::S_OK, graph->Connect(source->Pin(), dshow::PinsOf(filter.Get(), dshow::PINDIR_INPUT).at(0).Get()));
  auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Get(), dshow::IID_IMediaEventEx);
  ASSERT_TRUE(com::SUCCEEDED(control->Run()));
  int32_t code = 0;
  ASSERT_EQ(com::S_OK, events->WaitForCompletion(10000, &code));
  EXPECT_EQ(dshow::EC_COMPLETE, code);
  ASSERT_EQ(com::S_OK, control->Stop());
  // Frames are 4 bytes: two channels of 16 bits. Trimmed would cut silent frames, so this equality
  // needs a ramp whose first and last frames are not zero.
  EXPECT_EQ(Joined(blocks), Trimmed(ReadAll(file_), 4));
}

TEST_F(DiskDriver, WithoutAUsableOutputTheDummyDriverPlays) {
  // The disk driver cannot write here: the renderer falls back to SDL's dummy output.
  setenv("SDL_DISKAUDIOFILE", (dir_ / "missing" / "played.raw").c_str(), 1);
  RegisterMediaFilters();
  // Open fails on the disk driver because the directory "missing" does not exist. No other device
  // is open, so it restarts SDL on the dummy driver and opens that.
  auto device = std::make_shared<TSdlAudioDevice>();
  TRenderGraph graph(RampBlocks(5, 48000, 2, 960), PcmType(48000, 2), device);
  ASSERT_EQ(com::S_OK, graph.Connect());
  int32_t code = 0;
  ASSERT_TRUE(com::SUCCEEDED(graph.Control()->Run()));
  ASSERT_EQ(com::S_OK, graph.Events()->WaitForCompletion(10000, &code));
  EXPECT_EQ(dshow::EC_COMPLETE, code);
  // The graph would complete on the disk driver too; the name shows that the fallback was taken.
  EXPECT_EQ("dummy", SdlAudioDriver());
}

}  // namespace
}  // namespace media::audiotest
