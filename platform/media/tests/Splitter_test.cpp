// The file splitter in a graph: how the mapper finds it, what its pins say,
// seeking through the graph, and files it cannot or can only partly read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/com/PropertyBag.h"
#include "platform/dshow/AsyncReader.h"
#include "platform/dshow/MediaContent.h"
#include "platform/dshow/StreamSubtype.h"
#include "platform/media/FFmpegSplitter.h"
#include "platform/media/tests/FileTestSupport.h"
#include "testing/TempDir.h"

namespace {

using media::testing::MediaFile;
using media::testing::TFileGraph;

bool AnyType(const dshow::MediaType&) { return true; }

// An empty string stands for a pin without a property bag or without a "name" entry, so a
// comparison with a real pin name fails as an ordinary expectation.
std::u16string BagName(dshow::IPin* pin) {
  auto bag = com::QueryAs<com::IPropertyBag>(pin, com::IID_IPropertyBag);
  std::string name;
  if (!bag || !com::ReadBagString(bag.Get(), "name", name)) return u"";
  return rtl::Utf8ToUtf16(name);
}

std::u16string Content(dshow::HRESULT (dshow::IAMMediaContent::*get)(com::BSTR*), dshow::IAMMediaContent* c) {
  com::BSTR text = nullptr;
  if ((c->*get)(&text) != com::S_OK || !text) return u"<none>";
  std::u16string out = text;
  // The getter hands ownership of the BSTR to its caller, so it is freed here, after the copy into
  // out.
  com::SysFreeString(text);
  return out;
}

TEST(Splitter, MapperOffersItForEverySourceSubtype) {
  media::RegisterMediaFilters();
  // GUID_NULL stands for a byte stream whose format the source could not name; the splitter has to
  // be a candidate there as well.
  for (const dshow::GUID& sub : {dshow::MEDIASUBTYPE_Avi, dshow::MEDIASUBTYPE_WAVE, dshow::MEDIASUBTYPE_MPEG1System,
                                 dshow::MEDIASUBTYPE_MPEG2_PROGRAM, dshow::MEDIASUBTYPE_Asf, com::GUID_NULL}) {
    dshow::TFilterQuery q;
    // Filters below this merit are left out of the result, so the test also pins that the splitter
    // is registered at MERIT_UNLIKELY or above.
    q.MinMerit = dshow::MERIT_UNLIKELY;
    q.InputNeeded = true;
    q.InputTypes = {{dshow::MEDIATYPE_Stream, sub}};
    const auto found = dshow::MatchingFilters(q);
    EXPECT_TRUE(std::ranges::any_of(found, [](const auto& r) { return r.Clsid == media::CLSID_FFmpegSplitter; }))
        << com::GUIDToString(sub);
  }
  // Parsed streams are never offered a splitter.
  dshow::TFilterQuery video;
  video.MinMerit = dshow::MERIT_UNLIKELY;
  video.InputNeeded = true;
  video.InputTypes = {{dshow::MEDIATYPE_Video, dshow::MEDIASUBTYPE_H264}};
  for (const auto& r : dshow::MatchingFilters(video)) EXPECT_NE(media::CLSID_FFmpegSplitter, r.Clsid) << r.Name;
}

TEST(Splitter, PinsCarryNamesTypesAndTheContainersText) {
  TFileGraph graph(rtl::Utf8ToUtf16(MediaFile("h264_aac.mp4")));
  ASSERT_EQ(com::S_OK, graph.Opened());
  ASSERT_EQ(com::S_OK, graph.FindSplitter());
  const auto pins = dshow::PinsOf(graph.Splitter(), dshow::PINDIR_OUTPUT);
  // Must be an ASSERT: the lines below index pins[0] and pins[1].
  ASSERT_EQ(2u, pins.size());
  // Only the first five letters are fixed here; whatever follows them is free, as long as the pin
  // name and the property bag agree on the whole text.
  EXPECT_EQ(u"Video", dshow::PinName(pins[0].Get()).substr(0, 5));
  EXPECT_EQ(dshow::PinName(pins[0].Get()), BagName(pins[0].Get()));
  EXPECT_EQ(dshow::PinName(pins[1].Get()), BagName(pins[1].Get()));
  EXPECT_EQ(u"Audio", dshow::PinName(pins[1].Get()).substr(0, 5));
  for (const auto& pin : pins) EXPECT_TRUE(com::QueryAs<dshow::IMediaSeeking>(pin.Get(), dshow::IID_IMediaSeeking));

  auto content = com::QueryAs<dshow::IAMMediaContent>(graph.Splitter(), dshow::IID_IAMMediaContent);
  ASSERT_TRUE(content);
  EXPECT_EQ(u"Test Clip", Content(&dshow::IAMMediaContent::get_Title, content.Get()));
  EXPECT_EQ(u"Test Author", Content(&dshow::IAMMediaContent::get_AuthorName, content.Get()));
  EXPECT_EQ(u"A short test clip", Content(&dshow::IAMMediaContent::get_Description, content.Get()));
  // The clip carries no rating, so this checks that a missing text is reported as missing and not
  // as an empty string.
  EXPECT_EQ(u"<none>", Content(&dshow::IAMMediaContent::get_Rating, content.Get()));

  auto position = com::QueryAs<dshow::IMediaPosition>(graph.Graph(), dshow::IID_IMediaPosition);
  dshow::REFTIME length = 0;
  ASSERT_EQ(com::S_OK, position->get_Duration(&length));
  // REFTIME counts seconds as a double, so a length from 0.9 to 1.1 s passes; container durations
  // rarely land on the exact second.
  EXPECT_NEAR(1.0, length, 0.1);
}

// The tags have to be readable as soon as the splitter is connected: no stream is recorded and the
// graph does not run before they are queried.
TEST(Splitter, Id3TagsOfAnMp3ReachTheMediaContent) {
  TFileGraph graph(rtl::Utf8ToUtf16(MediaFile("tagged.mp3")));
  ASSERT_EQ(com::S_OK, graph.FindSplitter());
  auto content = com::QueryAs<dshow::IAMMediaContent>(graph.Splitter(), dshow::IID_IAMMediaContent);
  EXPECT_EQ(u"Test Clip", Content(&dshow::IAMMediaContent::get_Title, content.Get()));
  EXPECT_EQ(u"Test Author", Content(&dshow::IAMMediaContent::get_AuthorName, content.Get()));
}

TEST(Splitter, RefusesWhatLibavformatCannotOpenSoTheNextCandidateIsTried) {
  testing_support::TempDir dir;
  // One repeated byte value, so there is no container signature for the probe to find.
  dir.write("noise.bin", std::vector<uint8_t>(4096, 0x5A));
  TFileGraph graph(rtl::Utf8ToUtf16(dir.file("noise.bin")));
  ASSERT_EQ(com::S_OK, graph.Opened());
  // The splitter is made and added by hand so that the test holds its input pin and can offer it
  // the connection itself, before the graph's own search is tried at the end.
  auto splitter = com::Make<media::TFFmpegSplitter>();
  graph.Graph()->AddFilter(splitter.Get(), u"Splitter");
  auto out = dshow::PinsOf(graph.Source(), dshow::PINDIR_OUTPUT).at(0);
  auto in = dshow::PinsOf(splitter.Get(), dshow::PINDIR_INPUT)[0];
  const dshow::MediaType stream(dshow::MEDIATYPE_Stream, com::GUID_NULL);
  // Calling the pin directly shows the exact code. It has to be a refusal of the type, which tells
  // a graph builder to go on to its next candidate.
  EXPECT_EQ(com::VFW_E_TYPE_NOT_ACCEPTED, in->ReceiveConnection(out.Get(), &stream));
  EXPECT_TRUE(com::FAILED(graph.Graph()->ConnectDirect(out.Get(), in.Get(), nullptr)));
  // A refused connection must leave no half-made link: both ends are free again, and the splitter
  // still has just its input pin, with no output pins left over from the failed open.
  EXPECT_FALSE(dshow::ConnectedPin(in.Get()));
  EXPECT_FALSE(dshow::ConnectedPin(out.Get()));
  EXPECT_EQ(1, splitter->GetPinCount());
  EXPECT_EQ(com::E_FAIL, graph.FindSplitter());
}

TEST(Splitter, DamagedAndTruncatedFilesEndTheStream) {
  for (const char* file : {"damaged.mkv", "truncated.avi"}) {
    TFileGraph graph(rtl::Utf8ToUtf16(MediaFile(file)));
    ASSERT_EQ(com::S_OK, graph.FindSplitter()) << file;
    auto* video = graph.Record(dshow::MEDIATYPE_Video);
    auto* audio = graph.Record(dshow::MEDIATYPE_Audio);
    const int32_t code = graph.RunToEnd();
    // Either ending is accepted, because a reader may take the damage for the end of the file or
    // report it as an error. Any other code means that the stream did not end by itself.
    EXPECT_TRUE(code == dshow::EC_COMPLETE || code == dshow::EC_ERRORABORT) << file << " " << code;
    // The counts are added up, so a file whose damage leaves one of the two streams empty still
    // passes.
    EXPECT_GT(video->Count() + audio->Count(), 0u) << file;
  }
}

// Plays the file once from start to end as the reference, then again with a seek to 0.5 s, and
// finds the place of the second run in the first by checksum. The order, number and time stamps of
// the packets are compared from there on.
TEST(Splitter, SeekToTheMiddleStartsANewSegmentWithoutGapOrRepeat) {
  struct TPacket {
    dshow::REFERENCE_TIME Start;
    std::string Md5;
    bool Discontinuity;
  };
  const auto packets = [](media::TSampleRecorder* r) {
    std::vector<TPacket> out;
    for (const auto& s : r->Samples()) out.push_back({s.Start, s.Md5, s.Discontinuity});
    return out;
  };
  // Filled with copies inside the block below, because that graph is gone by the time the second
  // run is compared.
  std::vector<TPacket> whole;
  {
    TFileGraph graph(rtl::Utf8ToUtf16(MediaFile("h264_vorbis.mkv")));
    ASSERT_EQ(com::S_OK, graph.FindSplitter());
    auto* video = graph.Record(dshow::MEDIATYPE_Video, AnyType);
    EXPECT_EQ(dshow::EC_COMPLETE, graph.RunToEnd());
    whole = packets(video);
  }
  // Fixes the reference first: a short first run would make the comparison with the second one
  // meaningless.
  ASSERT_EQ(25u, whole.size());

  TFileGraph graph(rtl::Utf8ToUtf16(MediaFile("h264_vorbis.mkv")));
  ASSERT_EQ(com::S_OK, graph.FindSplitter());
  auto* video = graph.Record(dshow::MEDIATYPE_Video, AnyType);
  auto mf = com::QueryAs<dshow::IMediaFilter>(graph.Graph(), dshow::IID_IMediaFilter);
  // Without a reference clock the renderers do not hold samples back until their time, so the run
  // goes as fast as the decoding allows.
  mf->SetSyncSource(nullptr);
  auto control = com::QueryAs<dshow::IMediaControl>(graph.Graph(), dshow::IID_IMediaControl);
  auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Graph(), dshow::IID_IMediaEventEx);
  auto position = com::QueryAs<dshow::IMediaPosition>(graph.Graph(), dshow::IID_IMediaPosition);
  ASSERT_TRUE(com::SUCCEEDED(control->Pause()));
  dshow::OAFilterState state{};
  // Pause may finish later on the streaming threads; this waits up to 5 s for it, so the seek
  // meets a graph that already has data in flight.
  control->GetState(5000, &state);
  ASSERT_EQ(com::S_OK, position->put_CurrentPosition(0.5));
  ASSERT_TRUE(com::SUCCEEDED(control->Run()));
  int32_t code = 0;
  ASSERT_EQ(com::S_OK, events->WaitForCompletion(20000, &code));
  control->Stop();
  const auto after = packets(video);
  ASSERT_FALSE(after.empty());
  // The first sample after a seek does not follow on from the one delivered before it, and the
  // flag is how a decoder learns that.
  EXPECT_TRUE(after.front().Discontinuity);
  // The samples continue the whole run from the key frame before the seek
  // point, stamped from the new segment's start.
  const auto first = std::ranges::find(whole, after.front().Md5, &TPacket::Md5);
  ASSERT_NE(whole.end(), first);
  // Times are in units of 100 ns, so 5000000 is the 0.5 s seek point; the first packet must lie at
  // or before it for the picture there to be decodable.
  EXPECT_LE(first->Start, 5000000);
  // The same number of packets up to the end, together with the equal checksums in the loop, rules
  // out both a gap and a repeat.
  ASSERT_EQ(size_t(whole.end() - first), after.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(first[long(i)].Md5, after[i].Md5) << i;
    // Stamps count from the seek point: a packet at 4000000 in the whole run comes back as
    // -1000000, and one at 6000000 as 1000000. Negative ones are only there to be decoded ahead of
    // the seek point.
    EXPECT_EQ(first[long(i)].Start - 5000000, after[i].Start) << i;
  }
  // The loop would also pass if delivery stopped short of the seek point in both runs, so at least
  // one packet has to lie at or after it.
  EXPECT_TRUE(std::ranges::any_of(after, [](const TPacket& p) { return p.Start >= 0; }));
}

}  // namespace

namespace {

TEST(Splitter, AListInsideTheDataOpensNothingElse) {
  // A concat list naming a file beside it: libavformat would open that file itself.
  testing_support::TempDir dir;
  const std::string list = "ffconcat version 1.0\nfile tone.wav\n";
  dir.write("list.bin", std::vector<uint8_t>(list.begin(), list.end()));
  const auto cwd = std::filesystem::current_path();
  // The list names tone.wav without a folder. With the working directory set to where that file
  // lies, the name would resolve, so a failure to open cannot be put down to a file that was not
  // found.
  std::filesystem::current_path(std::filesystem::path(media::testing::MediaFile("tone.wav")).parent_path());
  TFileGraph graph(rtl::Utf8ToUtf16(dir.file("list.bin")));
  ASSERT_EQ(com::S_OK, graph.Opened());
  const dshow::HRESULT hr = graph.FindSplitter();
  std::filesystem::current_path(cwd);
  // The list itself is readable, as Opened has shown; what must fail is finding a splitter that
  // accepts it.
  EXPECT_EQ(com::E_FAIL, hr);
}

}  // namespace
