// The splitter's reading and delivery threads against seeks, stops and
// restarts from the application's thread while they stream.
#include <gtest/gtest.h>

#include "platform/media/tests/FileTestSupport.h"

namespace {

using media::testing::MediaFile;
using media::testing::TFileGraph;

TEST(SplitterThreads, SeeksStopsAndRestartsWhileStreamingEndCleanly) {
  for (int round = 0; round < 4; ++round) {
    // Rounds 0 and 2 play the AVI file, rounds 1 and 3 the Matroska file.
    TFileGraph graph(rtl::Utf8ToUtf16(MediaFile(round % 2 ? "h264_vorbis.mkv" : "mpeg4_mp3.avi")));
    ASSERT_EQ(com::S_OK, graph.FindSplitter());
    auto* video = graph.Record(dshow::MEDIATYPE_Video);
    auto* audio = graph.Record(dshow::MEDIATYPE_Audio);
    com::QueryAs<dshow::IMediaFilter>(graph.Graph(), dshow::IID_IMediaFilter)->SetSyncSource(nullptr);
    auto control = com::QueryAs<dshow::IMediaControl>(graph.Graph(), dshow::IID_IMediaControl);
    auto position = com::QueryAs<dshow::IMediaPosition>(graph.Graph(), dshow::IID_IMediaPosition);
    auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Graph(), dshow::IID_IMediaEventEx);
    ASSERT_TRUE(com::SUCCEEDED(control->Run()));
    // Seeks to 0, 0.15 and so on up to 0.75 s, with no wait in between, so a seek can arrive while
    // the threads are still busy with the one before.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(com::S_OK, position->put_CurrentPosition(0.15 * i));
    control->Stop();
    // The restart goes through Pause, so the next seek reaches a graph that has been stopped once
    // and is starting up again.
    ASSERT_TRUE(com::SUCCEEDED(control->Pause()));
    EXPECT_EQ(com::S_OK, position->put_CurrentPosition(0.8));
    ASSERT_TRUE(com::SUCCEEDED(control->Run()));
    int32_t code = 0;
    // The limit of 20 s turns a deadlock between the threads into a failed expectation.
    EXPECT_EQ(com::S_OK, events->WaitForCompletion(20000, &code));
    EXPECT_EQ(dshow::EC_COMPLETE, code);
    control->Stop();
    // Read after Stop, when the streaming threads no longer deliver samples.
    EXPECT_GT(video->Count(), 0u);
    EXPECT_GT(audio->Count(), 0u);
  }
}

}  // namespace
