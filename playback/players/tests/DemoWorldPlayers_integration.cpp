// One live player per kind of demo service, as the program plays it: the demo
// world installed as BDA tuners, the multiplex tuned through the BDA tuner
// device, the player's PIDs registered on it. The first picture is checked
// against ffmpeg's decode of the same multiplex, the sound and the stream
// details against ffprobe, the track lists against the service's PMT.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "core/USettings.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/Renderer.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/VideoFormat.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/rtl/Files.h"
#include "platform/win/HiddenWindow.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/USceneRender.h"
#include "sim/broadcast/app/Lineup.h"
#include "streamengine/source/PushSource.h"
#include "testing/FastDemoWorld.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace playback::players {
namespace {

using broadcast::Codec;

constexpr com::GUID kFirstPictureClass = {0x7E5C0F79, 0x4444, 0x5555, {6, 6, 6, 6, 6, 6, 6, 6}};

// A video renderer that keeps the first RGB32 pictures it is given, top row first.
class TFirstPicture final : public dshow::TBCBaseRenderer {
public:
  TFirstPicture() : TBCBaseRenderer("First picture", kFirstPictureClass) {}
  dshow::HRESULT CheckMediaType(const dshow::MediaType& mt) override {
    const auto target = media::ReadVideoTarget(mt);
    return target && target->Layout == media::TPixelLayout::RGB32 ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  dshow::HRESULT SetMediaType(const dshow::MediaType& mt) override {
    std::lock_guard guard(lock_);
    target_ = media::ReadVideoTarget(mt);
    return com::S_OK;
  }
  dshow::HRESULT DoRenderSample(dshow::IMediaSample* sample) override {
    std::lock_guard guard(lock_);
    // The decoder may change the picture size with a sample (cropping once the stream is known).
    dshow::AM_MEDIA_TYPE* type = nullptr;
    if (sample->GetMediaType(&type) == com::S_OK && type) {
      target_ = media::ReadVideoTarget(dshow::MediaType(*type));
      dshow::DeleteMediaType(type);
    }
    uint8_t* data = nullptr;
    if (pictures_.size() >= kKept || !target_ || com::FAILED(sample->GetPointer(&data)) || !data) return com::S_OK;
    const auto& t = *target_;
    if (size_t(sample->GetActualDataLength()) < size_t(t.Stride) * size_t(t.Height) * 4) return com::S_OK;
    width_ = t.Width;
    height_ = t.Height;
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < t.Height; ++y) {
      const int32_t row = t.BottomUp ? t.Height - 1 - y : y;
      const uint8_t* line = data + size_t(row) * size_t(t.Stride) * 4;
      pixels.insert(pixels.end(), line, line + size_t(t.Width) * 4);
    }
    pictures_.push_back(std::move(pixels));
    return com::S_OK;
  }
  static constexpr size_t kKept = 3;
  bool Has() {
    std::lock_guard guard(lock_);
    return pictures_.size() >= kKept;
  }
  std::vector<std::vector<uint8_t>> Pictures(int32_t& width, int32_t& height) {
    std::lock_guard guard(lock_);
    width = width_;
    height = height_;
    return pictures_;
  }

private:
  std::mutex lock_;
  std::optional<media::TVideoTarget> target_;
  std::vector<std::vector<uint8_t>> pictures_;  // BGRA
  int32_t width_ = 0, height_ = 0;
};

std::string RunPeer(const std::string& cmd, std::vector<uint8_t>* bytes = nullptr) {
  std::string text;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return text;
  std::vector<char> buffer(1 << 20);
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) {
    if (bytes) bytes->insert(bytes->end(), buffer.data(), buffer.data() + n);
    else text.append(buffer.data(), n);
  }
  EXPECT_EQ(0, pclose(p)) << cmd;
  return text;
}

// ffprobe's view of one service: its streams in PMT order.
struct TProbedStream {
  std::string Type, Codec, Language, Dar;
  int Pid = 0, Width = 0, Height = 0, SampleRate = 0, Channels = 0;
  double FrameRate = 0;
};

std::vector<TProbedStream> ProbeService(const std::string& file, int sid) {
  const std::string out = RunPeer(
      "ffprobe -v error -show_entries program=program_id:program_stream=id,codec_type,codec_name,width,height,"
      "display_aspect_ratio,sample_rate,channels,r_frame_rate:program_stream_tags=language -of compact '" + file + "'");
  std::vector<TProbedStream> streams;
  int program = -1;
  size_t at = 0;
  for (size_t end; at < out.size(); at = end + 1) {
    end = out.find_first_of("|\n", at);
    if (end == std::string::npos) end = out.size();
    const std::string token = out.substr(at, end - at);
    const size_t eq = token.find('=');
    if (eq == std::string::npos) {
      if (token == "stream" && program == sid) streams.push_back({});
      continue;
    }
    const std::string key = token.substr(0, eq), value = token.substr(eq + 1);
    if (key == "program_id") {
      program = std::atoi(value.c_str());
      continue;
    }
    if (program != sid || streams.empty()) continue;
    TProbedStream& s = streams.back();
    if (key == "id") s.Pid = int(std::stoul(value, nullptr, 16));
    else if (key == "codec_type") s.Type = value;
    else if (key == "codec_name") s.Codec = value;
    else if (key == "tag:language") s.Language = value;
    else if (key == "width") s.Width = std::atoi(value.c_str());
    else if (key == "height") s.Height = std::atoi(value.c_str());
    else if (key == "display_aspect_ratio") s.Dar = value;
    else if (key == "sample_rate") s.SampleRate = std::atoi(value.c_str());
    else if (key == "channels") s.Channels = std::atoi(value.c_str());
    else if (key == "r_frame_rate" && value.find('/') != std::string::npos) {
      const double den = std::atof(value.substr(value.find('/') + 1).c_str());
      if (den > 0) s.FrameRate = std::atof(value.c_str()) / den;
    }
  }
  return streams;
}

// PSNR of the colour channels of two BGRA pictures of one size.
double PsnrBgra(const std::vector<uint8_t>& a, const uint8_t* b, size_t pixels) {
  double sum = 0;
  for (size_t i = 0; i < pixels; ++i)
    for (size_t c = 0; c < 3; ++c) {
      const double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
      sum += d * d;
    }
  const double mse = sum / double(pixels * 3);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Interleaved samples as floats in -1..1.
std::vector<float> SamplesOf(const std::vector<uint8_t>& bytes, const media::TPcmFormat& f) {
  std::vector<float> out;
  if (f.Kind == media::TSampleKind::Float && f.Bits == 32) {
    out.resize(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
  } else if (f.Bits == 16) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(float(int16_t(bytes[i] | bytes[i + 1] << 8)) / 32768.0f);
  } else if (f.Bits == 32) {
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
      out.push_back(float(int32_t(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                                  uint32_t(bytes[i + 3]) << 24)) / 2147483648.0f);
  }
  return out;
}

// The best signal-to-noise ratio, when 40 dB or more, of a heard block against
// any place of the reference, both interleaved with the same channel count; else 0.
double BestSnr(const std::vector<float>& heard, const std::vector<float>& reference, size_t channels) {
  double energy = 0;
  for (float v : heard) energy += double(v) * v;
  if (heard.empty() || energy == 0 || reference.size() < heard.size()) return 0;
  double best = 0;
  for (size_t at = 0; at + heard.size() <= reference.size(); at += channels) {
    double noise = 0;
    // A place is given up once its noise rules out 40 dB, so a wrong one costs a few samples.
    bool missed = false;
    for (size_t i = 0; i < heard.size() && !missed; ++i) {
      const double d = double(heard[i]) - reference[at + i];
      noise += d * d;
      missed = noise * 1e4 > energy;
    }
    if (missed) continue;
    const double snr = noise == 0 ? 99.0 : 10.0 * std::log10(energy / noise);
    best = std::max(best, snr);
  }
  return best;
}

// The tuning record the scan makes for a service of a demo multiplex.
core::TTuningRec DemoTuning(const broadcast::Multiplex& mux, const broadcast::Service& s) {
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = mux.frequency;
  t.Symbolrate = mux.symbolRate;
  t.Polarity = mux.polarisation == 'H' ? 0 : 1;
  t.LNBSelection = mux.frequency >= 11700 ? 1 : 0;
  t.LNB = mux.frequency >= 11700 ? 10600 : 9750;
  t.DiseqC = mux.orbital == 192 ? 3 : 4;
  t.OrbitalPos = uint16_t(mux.orbital);
  t.SatModulation = mux.s2 ? 2 : 1;
  t.SID = s.id;
  t.PMTPID = s.pmtPid;
  t.StreamID = mux.transportStreamId;
  t.NetworkID = mux.originalNetworkId;
  for (const broadcast::Elementary& e : s.streams) {
    if ((e.codec == Codec::Mpeg2Video || e.codec == Codec::H264) && !t.VPID) {
      t.VPID = e.pid;
      if (e.codec == Codec::H264) t.AC3 |= 0x10;
    }
    if ((e.codec == Codec::Mp2 || e.codec == Codec::Aac || e.codec == Codec::Ac3) && !t.APID) {
      t.APID = e.pid;
      t.AC3 |= e.codec == Codec::Ac3 ? 1 : e.codec == Codec::Aac ? 2 : 0;
    }
    if (e.codec == Codec::Teletext) t.TelePID = e.pid;
  }
  t.PCRPID = t.VPID ? t.VPID : t.APID;
  return t;
}

struct TService {
  const char* Name;
  std::vector<std::string> Subtitles;  // entries the service's list must hold
};
void PrintTo(const TService& s, std::ostream* os) { *os << s.Name; }

class DemoWorldTest : public ::testing::Test {
protected:
  DemoWorldTest()
      : user_("ORVANTA_USER_APPDATA", dir_.file("user")),
        common_("ORVANTA_COMMON_APPDATA", dir_.file("common")),
        videos_("ORVANTA_VIDEOS", dir_.file("videos") + "/") {
    for (const char* f : {"install/prog/.keep", "user/.keep", "common/.keep", "videos/.keep"}) dir_.write(f, "");
    core::InitConfigDir(dir_.file("install/prog") + "/");
    dshow::RegisterClasses();
    media::RegisterMediaFilters();
    streamengine::RegisterDVBSource();
    graph::LoadDefaultMediaTypeGroups();
    graph::BlackList = {};
    graph::UseWaveOut = true;
    graph::PreferredAudioRenderer = graph::AutoFilterItem;
    graph::PreferredVideoRenderer = {"First Picture", kFirstPictureClass};
    // After the media filters, so the sound goes to the capture device.
    pictureClass_ = com::RegisterClassObject(kFirstPictureClass, [p = picture_](com::IUnknown*, const com::IID& iid, void** out) {
      return p->QueryInterface(iid, out);
    });
    for (const com::CLSID* renderer : {&media::CLSID_DSoundRender, &media::CLSID_AudioRender})
      speakerClasses_.push_back(com::RegisterClassObject(*renderer, [s = speaker_, renderer](com::IUnknown*, const com::IID& iid, void** out) {
        return com::Make<media::TAudioRenderer>(*renderer, s)->QueryInterface(iid, out);
      }));
    window_ = win::AllocateHWnd([](win::TMessage&) {});
  }
  ~DemoWorldTest() override {
    player_.reset();
    if (tuner_) tuner_->Close();
    tuner_.reset();
    install_.reset();
    win::DeallocateHWnd(window_);
    graph::PreferredVideoRenderer = {};
    core::FreeSettings();
    FreeD3DScene();
  }

  // Tunes the service's multiplex on the first simulated tuner and starts a live player on it.
  void Start(const std::string& name) {
    for (const broadcast::Multiplex& m : broadcast::DemoLineup())
      for (const broadcast::Service& s : m.services)
        if (s.name == name) mux_ = &m, service_ = &s;
    ASSERT_TRUE(service_) << name;
    file_ = testing_support::kDemoDir + "/" + mux_->file;
    tuning_ = DemoTuning(*mux_, *service_);
    install_ = std::make_unique<sim::TSimInstallation>(testing_support::FastDemoWorld());
    hardware::TDeviceEntry entry = hardware::test::SimEntry(*install_, 0);
    entry.DiSEqCCount = 1;
    entry.Options.Include(core::NoStandard);
    tuner_ = std::make_unique<hardware::TBDADevice>(entry);
    ASSERT_TRUE(tuner_->Open());
    ASSERT_TRUE(tuner_->SetTuner(tuning_));
    hardware::TDVBHardware* tuner = tuner_.get();
    player_ = std::make_unique<TDVBSourceRenderer>(
        tuning_,
        [tuner](TDVBSourceRenderer* p, bool) {
          for (uint16_t pid : TDVBSourceRenderer::PidsToRegister(p->Tuning()))
            if (pid < 8191) tuner->AddPid(pid, 0, p->PacketCallback());
        },
        window_, tuner);
    ASSERT_TRUE(player_->Graph);
    player_->Play();
    EXPECT_EQ(player_->State, kStateRunning);
  }

  // Waits (bounded; the feed is as fast as it is taken) until the condition holds.
  template <typename F>
  bool WaitUntil(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      win::ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The best SNR of a few blocks heard from `from` on (past the decoder's start)
  // against ffmpeg's decode of that audio PID. A loaded machine may cost a
  // block its predecessor, and with it the decoder's overlap.
  double SoundAgainstFFmpeg(uint16_t pid, size_t from = 0) {
    const media::TPcmFormat pcm = speaker_->Format();
    const auto blocks = speaker_->Blocks();
    if (blocks.size() < from + 3) return 0;
    std::vector<uint8_t> decoded;
    RunPeer("ffmpeg -hide_banner -loglevel error -i '" + file_ + "' -map 0:i:" + std::to_string(pid) + " -ac " +
                std::to_string(pcm.Channels) + " -ar " + std::to_string(pcm.SampleRate) + " -f f32le -",
            &decoded);
    std::vector<float> reference(decoded.size() / 4);
    std::memcpy(reference.data(), decoded.data(), reference.size() * 4);
    double best = 0;
    for (size_t k = from + 2; k < blocks.size() && k < from + 6; ++k)
      best = std::max(best, BestSnr(SamplesOf(blocks[k].Data, pcm), reference, pcm.Channels));
    return best;
  }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv user_, common_, videos_;
  win::HWND window_;
  com::ComPtr<TFirstPicture> picture_ = com::Make<TFirstPicture>();
  std::shared_ptr<media::TCaptureAudioDevice> speaker_ = std::make_shared<media::TCaptureAudioDevice>();
  com::TClassRegistration pictureClass_;
  std::vector<com::TClassRegistration> speakerClasses_;  // DirectSound and WaveOut
  const broadcast::Multiplex* mux_ = nullptr;
  const broadcast::Service* service_ = nullptr;
  std::string file_;
  core::TTuningRec tuning_;
  std::unique_ptr<sim::TSimInstallation> install_;
  std::unique_ptr<hardware::TBDADevice> tuner_;
  std::unique_ptr<TDVBSourceRenderer> player_;
};

class DemoWorldPlayer : public DemoWorldTest, public ::testing::WithParamInterface<TService> {};

TEST_P(DemoWorldPlayer, PlaysLiveWithTrackListsThatMatchTheMultiplex) {
  const TService& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(c.Name));
  const auto probed = ProbeService(file_, service_->id);
  std::vector<const TProbedStream*> audio;
  const TProbedStream* video = nullptr;
  for (const TProbedStream& s : probed) {
    if (s.Type == "audio") audio.push_back(&s);
    if (s.Type == "video" && !video) video = &s;
  }
  ASSERT_FALSE(audio.empty());

  // The PMT, the first pictures and some sound.
  WaitUntil([&] {
    return player_->AudioCount() >= int32_t(audio.size()) && (!video || picture_->Has()) && speaker_->Blocks().size() >= 6;
  });

  // The audio tracks: the PMT's languages in PMT order, as ffprobe lists them.
  ASSERT_EQ(player_->AudioCount(), int32_t(audio.size()));
  const auto& languages = core::GetDVBLanguages();
  for (size_t i = 0; i < audio.size(); ++i)
    EXPECT_EQ(player_->GetAudioName(int32_t(i)), languages.LanguageName(audio[i]->Language)) << audio[i]->Pid;
  for (size_t i = 0; i < audio.size(); ++i)
    if (audio[i]->Pid == tuning_.APID) {
      EXPECT_EQ(player_->AudioIndex(), int32_t(i));
    }

  // Subtitles the service carries.
  const int32_t subtitles = player_->SubtitleCount();
  std::vector<std::string> names;
  for (int32_t i = 0; i < subtitles; ++i) names.push_back(player_->GetSubtitleName(i));
  for (const std::string& want : c.Subtitles)
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;

  // Stream details through the player.
  streamengine::TMpgInfo info;
  player_->GetMpgInfo(info);
  const TProbedStream* playing = nullptr;
  for (const TProbedStream* a : audio)
    if (a->Pid == tuning_.APID) playing = a;
  ASSERT_TRUE(playing);
  EXPECT_EQ(info.SampleRate, playing->SampleRate);
  EXPECT_EQ(info.Channels, playing->Channels);
  if (video) {
    // The H.264 header reader gives the coded size, before cropping.
    const bool h264 = video->Codec == "h264";
    EXPECT_EQ(info.Width, h264 ? (video->Width + 15) / 16 * 16 : video->Width);
    EXPECT_EQ(info.Height, h264 ? (video->Height + 15) / 16 * 16 : video->Height);
    EXPECT_NEAR(info.FrameRate / 1000.0, video->FrameRate, 0.01);
    EXPECT_EQ(bool(info.IsH264), video->Codec == "h264");
    // The picture's shape, as the main window takes it: the coded 320x192 of an
    // H.264 service must not hide its 16:9.
    if (video->Dar == "16:9")
      EXPECT_EQ(player_->AspectClass(info.AspectX, info.AspectY, info.Height, info.Width), kAspect177)
          << info.AspectX << ":" << info.AspectY << " " << info.Width << "x" << info.Height;
  }

  // Sound came out in the stream's own format, and a block of it is a piece of ffmpeg's decode.
  const media::TPcmFormat pcm = speaker_->Format();
  EXPECT_EQ(int(pcm.SampleRate), playing->SampleRate);
  EXPECT_GE(SoundAgainstFFmpeg(tuning_.APID), 40.0);

  // The first picture is one of ffmpeg's first pictures of the service.
  if (video) {
    int32_t w = 0, h = 0;
    const auto got = picture_->Pictures(w, h);
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(w, video->Width);
    ASSERT_EQ(h, video->Height);
    std::vector<uint8_t> want;
    RunPeer("ffmpeg -hide_banner -loglevel error -i '" + file_ + "' -map 0:p:" + std::to_string(service_->id) +
                ":v:0 -pix_fmt bgra -f rawvideo -",
            &want);
    const size_t bytes = size_t(w) * size_t(h) * 4;
    ASSERT_GE(want.size(), bytes);
    for (size_t k = 0; k < got.size(); ++k) {
      double best = 0;
      size_t frame = 0;
      for (size_t at = 0; at + bytes <= want.size(); at += bytes) {
        const double psnr = PsnrBgra(got[k], want.data() + at, size_t(w) * size_t(h));
        if (psnr > best) best = psnr, frame = at / bytes;
      }
      EXPECT_GE(best, 40.0) << "picture " << k << ", nearest ffmpeg frame " << frame;
    }
  }

}

// MPEG audio to AC-3 of the same service re-renders the audio chain behind
// the source's one audio pin, which must offer AC-3 by then; AAC needs a new player.
TEST_F(DemoWorldTest, EinsChangesFromMpegAudioToAc3ButNotToAac) {
  ASSERT_NO_FATAL_FAILURE(Start("Orvanta Eins"));
  ASSERT_TRUE(WaitUntil([&] { return player_->AudioCount() == 3 && speaker_->Blocks().size() >= 6; }));
  core::TTuningRec aac = tuning_;
  aac.APID = 0x106;
  aac.AC3 = 2;
  EXPECT_FALSE(player_->ChangeChannel(aac));
  core::TTuningRec ac3 = tuning_;
  ac3.APID = 0x106;
  ac3.AC3 = 1;
  player_->Stop();  // the source takes new PIDs only while stopped
  ASSERT_TRUE(player_->ChangeChannel(ac3));
  player_->Play();
  EXPECT_TRUE(player_->Streams().Ac3);
  const size_t from = speaker_->Blocks().size();
  ASSERT_TRUE(WaitUntil([&] { return speaker_->Blocks().size() >= from + 8; }));
  EXPECT_GE(SoundAgainstFFmpeg(0x106, from + 2), 40.0);
  EXPECT_EQ(SoundAgainstFFmpeg(0x102, from + 2), 0.0);
  // The new PMT round names the AC-3 track as the one playing.
  ASSERT_TRUE(WaitUntil([&] { return player_->AudioCount() == 3; }));
  EXPECT_EQ(player_->AudioIndex(), 2);
}

INSTANTIATE_TEST_SUITE_P(Services, DemoWorldPlayer,
                         ::testing::Values(TService{"Orvanta Eins", {"DVB: deu"}}, TService{"Orvanta HD", {}},
                                           TService{"Orvanta Zwei", {"Closed Caption - Field 1"}},
                                           TService{"Orvanta Radio", {}}),
                         [](const ::testing::TestParamInfo<TService>& info) {
                           std::string name = info.param.Name;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

}  // namespace
}  // namespace playback::players
