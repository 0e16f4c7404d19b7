// A decoder between a streaming source and a renderer on the graph clock,
// stopped and flushed from another thread while pictures flow.
#include "platform/dshow/RefClock.h"
#include "platform/media/tests/MediaTestSupport.h"

namespace {

using namespace media::testing;

TEST(DecoderThreads, StopAndFlushWhilePicturesFlow) {
  rtl::VirtualClock time(46000.0, true);
  rtl::ScopedClock scoped(time);
  const auto pes = LoadPes("h264");
  TDecodeGraph graph(pes, H264VideoType(176, 144));
  ASSERT_EQ(com::S_OK, graph.Connect());
  auto clock = com::CreateInstance<IReferenceClock>(CLSID_SystemClock, IID_IReferenceClock);
  auto mf = com::QueryAs<IMediaFilter>(graph.Graph(), IID_IMediaFilter);
  ASSERT_EQ(com::S_OK, mf->SetSyncSource(clock.Get()));
  auto control = com::QueryAs<IMediaControl>(graph.Graph(), IID_IMediaControl);
  auto decoderIn = PinsOf(graph.Decoder().Get(), PINDIR_INPUT).at(0);

  for (int round = 0; round < 12; ++round) {
    const size_t before = graph.Recorder()->Count();
    ASSERT_EQ(com::S_OK, control->Run());
    while (graph.Recorder()->Count() < before + 2) time.Sleep(1);
    if (round % 2) {
      // A seek's flush: the held picture goes, the decoder starts over.
      decoderIn->BeginFlush();
      decoderIn->EndFlush();
      time.Sleep(5);
    }
    ASSERT_EQ(com::S_OK, control->Stop());
  }
  EXPECT_GE(graph.Recorder()->Count(), 24u);
}

}  // namespace
