// The decoder filters in a graph: found by intelligent connect, timed,
// following format changes, surviving damaged input.
#include <random>

#include "platform/com/PropertyBag.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/RefClock.h"
#include "platform/media/MpegAudioDecoder.h"
#include "platform/media/MpegVideoDecoder.h"
#include "platform/media/NullRenderer.h"
#include "platform/media/VideoFormat.h"
#include "platform/media/AudioFormat.h"
#include "platform/media/tests/MediaTestSupport.h"

namespace {

using namespace media;
using namespace media::testing;

// Puts each test on virtual time and registers the filters, which the tests then create by class
// ID or let the graph find. The members are set up before the constructor's body, so registration
// already happens under the virtual clock.
class DecoderGraph : public ::testing::Test {
protected:
  DecoderGraph() { RegisterMediaFilters(); }
  rtl::VirtualClock time_{46000.0, true};
  rtl::ScopedClock scoped_{time_};
};

MediaType Mpeg2Type(const std::vector<TPes>& pes) {
  return Mpeg2VideoType(176, 144, 16, 9, SequenceHeaderOf(pes.at(0).Data));
}

// Asks the filter mapper which filters accept one input type, and returns their friendly names in
// the mapper's order. The lowest merit asked for is one above MERIT_DO_NOT_USE, so filters
// registered at that merit, which are not meant to be inserted automatically, are left out. An
// entry without a readable name is skipped.
std::vector<std::string> MatchingNames(const GUID& major, const GUID& sub) {
  auto mapper = com::CreateInstance<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
  com::ComPtr<com::IEnumMoniker> found;
  const GUID types[2] = {major, sub};
  EXPECT_EQ(com::S_OK, mapper->EnumMatchingFilters(found.Put(), 0, true, MERIT_DO_NOT_USE + 1, true, 1, types, nullptr,
                                                   nullptr, false, false, 0, nullptr, nullptr, nullptr));
  std::vector<std::string> names;
  com::IMoniker* moniker = nullptr;
  // The enumerator is tested first because the EXPECT above does not end the function, and a
  // search without matches may leave it null.
  while (found && found->Next(1, &moniker, nullptr) == com::S_OK) {
    com::ComPtr<com::IMoniker> held(moniker);
    // Next handed over a reference and held has taken one of its own; releasing the first leaves
    // held as the only owner.
    moniker->Release();
    com::ComPtr<com::IPropertyBag> bag;
    held->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()));
    std::string name;
    if (bag && com::ReadBagString(bag.Get(), "FriendlyName", name)) names.push_back(name);
  }
  return names;
}

TEST_F(DecoderGraph, DecodersAreFoundInTheMapperByTheDvbSourceTypes) {
  const std::tuple<GUID, GUID, const char*> cases[] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, "MPEG-2 Video Decoder"},
      {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, "MPEG Video Decoder"},
      {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, "MPEG Audio Decoder"},
      {MEDIATYPE_Audio, com::FourCCGUID(0x50), "MPEG Audio Decoder"},
      {MEDIATYPE_Audio, MEDIASUBTYPE_MP3, "MPEG Audio Decoder"},
      {MEDIATYPE_Video, MEDIASUBTYPE_H264, "H.264 Video Decoder"},
      {MEDIATYPE_Video, com::FourCCGUID(com::MakeFourCC('A', 'V', 'C', '1')), "H.264 Video Decoder"},
      {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, "AC-3 Audio Decoder"},
      {MEDIATYPE_Audio, com::FourCCGUID(0xFF), "AAC Audio Decoder"},
      {MEDIATYPE_Audio, com::FourCCGUID(0x1FF), "AAC Audio Decoder"},
  };
  // Equality with a list of one asks for more than being found: a second filter taking the same
  // type would fail the test too.
  for (const auto& [major, sub, name] : cases) EXPECT_EQ(std::vector<std::string>{name}, MatchingNames(major, sub));
  // Never inserted by itself.
  for (const auto& n : MatchingNames(MEDIATYPE_Video, MEDIASUBTYPE_NV12)) EXPECT_NE("Null Renderer", n);
}

// The pins are joined by hand, since the null renderer is not to be picked by itself. A run that
// reaches EC_COMPLETE shows that it takes the decoder's samples and passes on the end of the
// stream.
TEST_F(DecoderGraph, NullRendererTerminatesADecodedPin) {
  const auto pes = LoadPes("mpeg2");
  TDecodeGraph graph(pes, Mpeg2Type(pes));
  auto graphPtr = graph.Graph();
  auto decoder = com::CreateInstance<IBaseFilter>(CLSID_Mpeg2VideoDecoder, IID_IBaseFilter);
  auto null = com::CreateInstance<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
  ASSERT_TRUE(decoder && null);
  ASSERT_EQ(com::S_OK, graphPtr->AddFilter(decoder.Get(), u"MPEG-2 Video Decoder"));
  ASSERT_EQ(com::S_OK, graphPtr->AddFilter(null.Get(), u"Null Renderer"));
  ASSERT_EQ(com::S_OK, graphPtr->ConnectDirect(graph.Source()->Pin(), PinsOf(decoder.Get(), PINDIR_INPUT).at(0).Get(), nullptr));
  ASSERT_EQ(com::S_OK, graphPtr->ConnectDirect(PinsOf(decoder.Get(), PINDIR_OUTPUT).at(0).Get(),
                                               PinsOf(null.Get(), PINDIR_INPUT).at(0).Get(), nullptr));
  // The helper's recorder is not connected here. It is taken out before the run, so the null
  // renderer is the only end of the graph.
  graphPtr->RemoveFilter(graph.Recorder());
  auto control = com::QueryAs<IMediaControl>(graphPtr, IID_IMediaControl);
  auto events = com::QueryAs<IMediaEventEx>(graphPtr, IID_IMediaEventEx);
  ASSERT_TRUE(com::SUCCEEDED(control->Run()));
  int32_t code = 0;
  EXPECT_EQ(com::S_OK, events->WaitForCompletion(-1, &code));
  EXPECT_EQ(EC_COMPLETE, code);
  control->Stop();
}

// The fixture has 25 pictures at 25 a second, so each lasts 400000 units of 100 ns: picture 3 runs
// from 1200000 to 1600000. Unlike the tests that pass no clock, this one hands RunToEnd the system
// clock, so that the time of presentation can be compared with the start time.
TEST_F(DecoderGraph, PicturesAreTimedFrameByFrameOnTheGraphClock) {
  const auto pes = LoadPes("mpeg2");
  TDecodeGraph graph(pes, Mpeg2Type(pes));
  ASSERT_EQ(com::S_OK, graph.Connect());
  auto clock = com::CreateInstance<IReferenceClock>(CLSID_SystemClock, IID_IReferenceClock);
  const auto samples = graph.RunToEnd(clock.Get());
  ASSERT_EQ(25u, samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(samples[i].HasTime);
    EXPECT_EQ(REFERENCE_TIME(i) * 400000, samples[i].Start);
    EXPECT_EQ(samples[i].Start + 400000, samples[i].Stop);
    EXPECT_EQ(i == 0, samples[i].Discontinuity);
    EXPECT_GE(samples[i].PresentedAt, samples[i].Start);  // never before its time
    // NV12 has a full plane of brightness and half as much again for colour: 176 * 144 * 3 / 2 is
    // 38016 bytes.
    EXPECT_EQ(176 * 144 * 3 / 2, samples[i].Size);
  }
  // VIDEOINFOHEADER2 with the stream's picture aspect ratio.
  const MediaType mt = graph.RecorderType();
  EXPECT_EQ(MEDIASUBTYPE_NV12, mt.subtype);
  const auto vih2 = ReadVideoInfoHeader2(mt.Format());
  ASSERT_TRUE(vih2);
  EXPECT_EQ(16u, vih2->PictAspectRatioX);
  EXPECT_EQ(9u, vih2->PictAspectRatioY);
  EXPECT_EQ(400000, vih2->AvgTimePerFrame);
}

TEST_F(DecoderGraph, AGapInTheInputIsPassedOnAndTimesFollowTheStream) {
  auto pes = LoadPes("mpeg2");
  // The group of pictures from 12 to 21 lost; the next sample says so.
  pes.erase(pes.begin() + 10, pes.begin() + 22);
  // Twelve entries are gone, 10 to 21, so index 10 is now the former entry 22, the first after the
  // gap.
  pes[10].Discontinuity = true;
  TDecodeGraph graph(pes, Mpeg2Type(pes));
  ASSERT_EQ(com::S_OK, graph.Connect());
  const auto samples = graph.RunToEnd();
  std::vector<REFERENCE_TIME> starts;
  size_t flagged = 0;
  for (const auto& s : samples) {
    // Dividing by a picture's duration turns the time back into the picture's number, which makes
    // the expected list readable.
    starts.push_back(s.Start / 400000);
    flagged += s.Discontinuity;
  }
  // The numbers jump from 9 to 22. A decoder that merely counted on from the last picture would
  // give 10, 11 and 12 instead.
  const std::vector<REFERENCE_TIME> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 22, 23, 24};
  EXPECT_EQ(expected, starts);  // the stream's own times across the gap
  EXPECT_EQ(2u, flagged);       // the first picture and one at the gap
}

TEST_F(DecoderGraph, ASizeChangeReachesTheRendererAsANewType) {
  const auto pes = LoadPes("mpeg2change");
  TDecodeGraph graph(pes, Mpeg2Type(pes));
  ASSERT_EQ(com::S_OK, graph.Connect());
  const auto samples = graph.RunToEnd();
  EXPECT_EQ(LoadMd5("mpeg2change.nv12"), Md5s(samples));
  // Pictures 0 to 8 have the old size and 9 to 18 the new one, 19 in all.
  constexpr size_t kChange = 9;  // FFmpeg gives up the old size's last picture
  ASSERT_EQ(19u, samples.size());
  // The new type belongs on the first picture of the new size and on no other; repeating it on
  // each sample would fail here as well.
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(i == kChange, samples[i].NewType.has_value()) << i;
  const auto target = ReadVideoTarget(*samples[kChange].NewType);
  ASSERT_TRUE(target);
  EXPECT_EQ(128, target->Width);
  EXPECT_EQ(96, target->Height);
  const auto vih2 = ReadVideoInfoHeader2(samples[kChange].NewType->Format());
  EXPECT_EQ(4u, vih2->PictAspectRatioX);
  EXPECT_EQ(3u, vih2->PictAspectRatioY);
  // 18432 bytes, less than half of the old size's 38016: the sample's length has to follow the
  // picture and not the buffer agreed at connection.
  EXPECT_EQ(128 * 96 * 3 / 2, samples[kChange].Size);
  EXPECT_EQ(MEDIASUBTYPE_NV12, graph.RecorderType().subtype);
}

// The counterpart of the test above, with the same stream. The recorder refuses each type that
// isn't NV12 at 176 by 144, so the decoder cannot announce the smaller pictures and has to scale
// them to the size already agreed.
TEST_F(DecoderGraph, ARendererThatKeepsItsSizeGetsScaledPictures) {
  const auto pes = LoadPes("mpeg2change");
  const auto onlyFirstSize = [](const MediaType& mt) {
    const auto t = ReadVideoTarget(mt);
    return t && t->Layout == TPixelLayout::NV12 && t->Width == 176 && t->Height == 144;
  };
  TDecodeGraph graph(pes, Mpeg2Type(pes), onlyFirstSize);
  ASSERT_EQ(com::S_OK, graph.Connect());
  const auto samples = graph.RunToEnd();
  ASSERT_EQ(19u, samples.size());
  for (const auto& s : samples) {
    // All 19 pictures arrive, none with a type change and each with the full 38016 bytes, on both
    // sides of the change in the stream.
    EXPECT_FALSE(s.NewType);
    EXPECT_EQ(176 * 144 * 3 / 2, s.Size);
  }
}

TEST_F(DecoderGraph, ASampleRateChangeReachesTheRendererAsANewType) {
  TDecodeGraph graph(LoadPes("mp2change"), MpegAudioType(48000, 2));
  ASSERT_EQ(com::S_OK, graph.Connect());
  const auto samples = graph.RunToEnd();
  const auto expected = LoadMd5("mp2change");
  // Ends the test on a difference in count, since the loop uses one index for both lists.
  ASSERT_EQ(expected.size(), samples.size());
  constexpr size_t kChange = 21;  // the first 44.1 kHz block
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(i == kChange, samples[i].NewType.has_value()) << i;
    // Past the change the decoder's rounding state differs from ffmpeg's
    // decode of the second part alone.
    if (i < kChange) {
      EXPECT_EQ(expected[i], samples[i].Md5) << i;
    }
    // A Layer II frame decodes to 1152 samples per channel. At 16 bits that is 4608 bytes in
    // stereo and 2304 after the change, which goes to mono as well as to the lower rate.
    EXPECT_EQ(i < kChange ? 1152 * 4 : 1152 * 2, samples[i].Size) << i;
  }
  const auto pcm = ReadPcmType(*samples[kChange].NewType);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(44100u, pcm->SampleRate);
  EXPECT_EQ(1u, pcm->Channels);
  EXPECT_EQ(1152 * 2, samples[kChange].Size);
  // Blocks follow each other without a gap, in the new rate too.
  EXPECT_EQ(samples[kChange].Start + 1152 * UNITS / 44100, samples[kChange].Stop);
}

// Type is given the loaded samples because the MPEG-2 type is built from the sequence header in
// the first one. The other cases ignore the argument.
struct TDamaged {
  const char* Fixture;
  std::function<MediaType(const std::vector<TPes>&)> Type;
};

// Takes the parameter through WithParamInterface, because DecoderGraph already derives from Test
// and TestWithParam would bring in that base a second time.
class DamagedInput : public DecoderGraph, public ::testing::WithParamInterface<TDamaged> {};

TEST_P(DamagedInput, DecodesOnWithoutACrash) {
  const auto pes = LoadPes(GetParam().Fixture);
  // A fixed seed damages the same bytes in the same way in each run, so a failure can be repeated.
  // The generator is captured by reference and declared before the graph, so it outlives it.
  std::mt19937 random(1234);
  // Random bytes into 1% of the samples (at least one), and one sample cut short.
  const auto damage = [&random, count = pes.size()](size_t index, std::vector<uint8_t>& data) {
    // The first condition makes sure that at least one sample is hit, however short the stream.
    // With 25 samples 37 % 25 is 12, so sample 12 is chosen; with 200 it is 37 and 137. Each other
    // sample has a chance of one in a hundred. In a chosen one the first byte is overwritten, then
    // one byte after each step of 1 to 16.
    if (index % 100 == 37 % count || random() % 100 == 0)
      for (size_t i = 0; i < data.size(); i += 1 + random() % 16) data[i] = uint8_t(random());
    // Cuts the middle sample to a third of its length. With 25 samples this is number 12 again,
    // which is then both overwritten and cut.
    if (index == count / 2) data.resize(data.size() / 3);
  };
  // The type comes from the samples as loaded, and the damage is handed over as a separate
  // function. The connection is thus made with a good format block, and only the decoding has to
  // cope.
  TDecodeGraph graph(pes, GetParam().Type(pes), {}, damage);
  ASSERT_EQ(com::S_OK, graph.Connect());
  const auto samples = graph.RunToEnd();
  // How many pictures or blocks survive depends on the codec, so only an empty result counts as a
  // failure.
  EXPECT_GT(samples.size(), 0u);
}

// The fixture's name doubles as the test's name, so a second case with the same fixture would need
// another way of naming.
INSTANTIATE_TEST_SUITE_P(Streams, DamagedInput,
                         ::testing::Values(TDamaged{"mpeg2", Mpeg2Type},
                                           TDamaged{"h264", [](const auto&) { return H264VideoType(176, 144); }},
                                           TDamaged{"mp2", [](const auto&) { return MpegAudioType(48000, 2); }},
                                           TDamaged{"ac3", [](const auto&) { return Ac3Type(48000, 6); }},
                                           TDamaged{"adts", [](const auto&) {
                                             return WaveType(com::FourCCGUID(0xFF), 0xFF, 48000, 2);
                                           }},
                                           TDamaged{"latm", [](const auto&) {
                                             return WaveType(com::FourCCGUID(0x1FF), 0x1FF, 48000, 2);
                                           }}),
                         [](const auto& info) { return std::string(info.param.Fixture); });

}  // namespace
