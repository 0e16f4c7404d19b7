// Media files and HTTP addresses played by the file player into the
// program's renderers: pins collected with their names, stream information
// as ffprobe gives it, an audio-track switch that keeps the old pin flowing
// into a null renderer, and which addresses are probed before opening.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/dshow/PinUtil.h"
#include "platform/rtl/CodePage.h"
#include "playback/players/tests/FileRendererTestSupport.h"
#include "testing/HttpTestServer.h"

namespace playback::players::file_testing {
namespace {

// ffprobe's width and height of the first video stream.
std::pair<int, int> ProbeSize(const std::string& file) {
  // v:0 limits the answer to the first video stream and csv=p=0 drops the section name, leaving a
  // line such as "640,480".
  const std::string cmd =
      "ffprobe -v quiet -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + file + "'";
  int w = 0, h = 0;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    // Both numbers must be read; a missing tool or a file without video gives 0 x 0 rather than
    // half a size.
    if (fscanf(p, "%d,%d", &w, &h) != 2) w = h = 0;
    pclose(p);
  }
  return {w, h};
}

// Names the filter at the other end of the pin's connection, not the one the pin belongs to. An
// unconnected pin gives an empty string, which the tests use as "not rendered".
std::string OwnerName(dshow::IPin* pin) {
  auto peer = dshow::ConnectedPin(pin);
  if (!peer) return {};
  dshow::PIN_INFO info{};
  peer->QueryPinInfo(&info);
  if (!info.pFilter) return {};
  dshow::FILTER_INFO fi{};
  info.pFilter->QueryFilterInfo(&fi);
  // QueryFilterInfo and QueryPinInfo hand out counted references to the graph and the filter; both
  // are given back here, or the graph would outlive its player.
  if (fi.pGraph) fi.pGraph->Release();
  info.pFilter->Release();
  return rtl::Utf16ToUtf8(fi.achName);
}

class FileRendererPlay : public FileRendererFixture {
protected:
  // Runs the graph unpaced to its end.
  void PlayToEnd(TFileRenderer& r) {
    auto mf = com::QueryAs<dshow::IMediaFilter>(r.Graph.Get(), dshow::IID_IMediaFilter);
    // Without a reference clock the renderers don't wait for sample times, so a clip runs as fast
    // as it decodes.
    ASSERT_EQ(com::S_OK, mf->SetSyncSource(nullptr));
    auto control = com::QueryAs<dshow::IMediaControl>(r.Graph.Get(), dshow::IID_IMediaControl);
    ASSERT_TRUE(com::SUCCEEDED(control->Run()));
    auto events = com::QueryAs<dshow::IMediaEventEx>(r.Graph.Get(), dshow::IID_IMediaEventEx);
    int32_t code = 0;
    // The wait is bounded at 20000 ms; a graph that hasn't finished by then returns something
    // other than S_OK and fails the test instead of hanging it.
    EXPECT_EQ(com::S_OK, events->WaitForCompletion(20000, &code));
    control->Stop();
  }
};

TEST_F(FileRendererPlay, MediaFilesPlayWithTheirPinsAndStreamInformation) {
  // frameRate is in thousandths of a frame per second: 25000 is 25 fps and 29970 is 29.97.
  // fixtureSet picks the folder and also says whether the clip carries the title and author
  // checked below.
  const struct {
    const char* file;
    bool fixtureSet;
    int32_t frameRate;
  } cases[] = {{"h264_aac.mp4", true, 25000}, {"mpeg4_mp3.avi", true, 25000}, {"mpeg4_2997_mp3_128.avi", false, 29970}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = c.fixtureSet ? MediaFixture(c.file) : TagFixture(c.file);
    // A fresh recorder for each clip keeps an earlier clip's samples from satisfying the check at
    // the end. It has to be registered before the player is built, since the player's graph
    // creates its renderer by this class.
    recorder_ = com::Make<media::TSampleRecorder>();
    auto recorder = recorder_;
    recorderReg_ = com::RegisterClassObject(kRecorderClass, [recorder](com::IUnknown*, const com::IID& iid, void** out) {
      return recorder->QueryInterface(iid, out);
    });
    device_->Blocks();
    TFileRenderer r(file, {});
    ASSERT_TRUE(r.Graph);
    ASSERT_EQ(1, r.AudioPins().Count);
    ASSERT_EQ(1, r.VideoPins().Count);
    EXPECT_EQ(u"Audio", r.AudioPins().Items[0].Name);
    EXPECT_EQ(u"Video", r.VideoPins().Items[0].Name);
    EXPECT_FALSE(r.AudioPins().Items[0].MediaTypes.empty());
    EXPECT_EQ(1, r.AudioCount());
    EXPECT_EQ("Audio", r.GetAudioName(0));
    if (c.fixtureSet) {
      EXPECT_EQ("Test Clip", r.Title());
      EXPECT_EQ("Test Author", r.Author());
    }
    streamengine::TMpgInfo info;
    r.GetMpgInfo(info);
    // The expected size comes from ffprobe at run time, so the player's answer is compared with an
    // independent reading of the same file.
    const auto [w, h] = ProbeSize(file);
    EXPECT_EQ(w, info.Width);
    EXPECT_EQ(h, info.Height);
    EXPECT_EQ(c.frameRate, info.FrameRate);
    // The cast matters: in whole numbers 640 / 480 would be 1, which falls in a different range
    // from 1.33.
    EXPECT_EQ(kAspect133, r.RangeAspect(double(w) / h));
    // Both pins reach renderers, and play.
    EXPECT_FALSE(OwnerName(r.VideoPins().Items[0].Pin.Get()).empty());
    EXPECT_FALSE(OwnerName(r.AudioPins().Items[0].Pin.Get()).empty());
    PlayToEnd(r);
    EXPECT_FALSE(recorder_->Samples().empty());
    EXPECT_FALSE(device_->Heard().empty());
  }
}

// Both audio pins stay connected after a switch: the chosen one to a real decoder, the other to a
// null renderer that swallows its data. The graph must still run to its end in that state.
TEST_F(FileRendererPlay, AudioTrackSwitchKeepsTheOldPinFlowing) {
  TFileRenderer r(TagFixture("two_audio.mkv"), {});
  ASSERT_TRUE(r.Graph);
  ASSERT_EQ(2, r.AudioCount());
  EXPECT_EQ("Audio [eng]", r.GetAudioName(0));
  EXPECT_EQ("Audio 2 [deu]", r.GetAudioName(1));
  // An index past the last track gives an empty name, not an error.
  EXPECT_EQ("", r.GetAudioName(2));
  EXPECT_EQ("Two Tracks", r.Title());
  EXPECT_EQ(0, r.CurrentAudioPin());

  r.SelectAudio(1);
  EXPECT_EQ(1, r.CurrentAudioPin());
  // Borrowed pointers: the player's pin list holds the references, so these are good only while r
  // lives.
  dshow::IPin* first = r.AudioPins().Items[0].Pin.Get();
  dshow::IPin* second = r.AudioPins().Items[1].Pin.Get();
  EXPECT_EQ("Null Renderer", OwnerName(first));
  // The second pin's neighbour is the decoder, whose name depends on the filter chosen; the test
  // only asks that there is one and that it isn't the null renderer.
  const std::string decoder = OwnerName(second);
  EXPECT_FALSE(decoder.empty());
  EXPECT_NE("Null Renderer", decoder);
  r.SelectAudio(1);  // the current one: nothing changes
  r.SelectAudio(2);  // outside the list
  EXPECT_EQ(1, r.CurrentAudioPin());
  EXPECT_EQ("Null Renderer", OwnerName(first));

  device_->Blocks();
  // Sound heard here comes through the second track, because the first now ends in the null
  // renderer.
  PlayToEnd(r);
  EXPECT_FALSE(device_->Heard().empty());
  EXPECT_FALSE(recorder_->Samples().empty());
}

// An address whose path doesn't end in a known media extension is requested once before the graph
// opens it, while one ending in .mp3 goes straight to the graph. Both routes serve the same file,
// so only the address makes the difference.
TEST_F(FileRendererPlay, HttpAddressesProbedOrOpenedDirectly) {
  testing_support::HttpTestServer server;
  const std::string mp3 = MediaFixture("tagged.mp3");
  server.Route("/clip.php", [mp3](const testing_support::HttpTestRequest& q) {
    return testing_support::HttpTestReply::File(mp3, q, "audio/mpeg");
  });
  server.Route("/song.mp3", [mp3](const testing_support::HttpTestRequest& q) {
    return testing_support::HttpTestReply::File(mp3, q, "audio/mpeg");
  });
  // A probe is recognised by having no Range header; requests that carry one are not counted. The
  // count covers the server's whole life, so it stays at 1 if the second address adds none.
  const auto probeRequests = [&] {
    int n = 0;
    for (const auto& q : server.Requests()) n += !q.HasHeader("Range");
    return n;
  };
  {
    TFileRenderer r(server.Url("/clip.php?id=7"), {});
    EXPECT_EQ(1, r.AudioCount());
    EXPECT_EQ(1, probeRequests());  // looked at before the graph opened it
  }
  // Taken after the first player has left its scope, so later requests belong to the second one.
  const size_t before = server.RequestCount();
  // The query string must not hide the extension: "/song.mp3?x=1" still counts as an .mp3.
  TFileRenderer r(server.Url("/song.mp3?x=1"), {});
  EXPECT_EQ(1, r.AudioCount());
  // Shows that the address really was fetched; without this, an unchanged probe count could also
  // mean that nothing was requested.
  EXPECT_GT(server.RequestCount(), before);
  EXPECT_EQ(1, probeRequests());  // no new probe
}

}  // namespace
}  // namespace playback::players::file_testing
