// The DVB file player on the demo multiplexes the build makes: the first
// service of the 19.2E transponder file ("Orvanta Eins") with its MPEG-2
// video, two MPEG audio tracks and an AC-3 track.
#include <gtest/gtest.h>

#include "playback/players/UDVBFileRenderer.h"
#include "playback/players/tests/FileRendererTestSupport.h"
#include "testing/FastDemoWorld.h"

namespace playback::players {
namespace {

class DVBFileDemo : public file_testing::FileRendererFixture {};

TEST_F(DVBFileDemo, FirstServiceOfTheDemoMultiplexPlaysWithItsTracks) {
  TDVBFileRenderer player(testing_support::kDemoDir + "/sat_19e2_11836h.ts", {});
  ASSERT_TRUE(player.Graph);
  EXPECT_EQ(player.Service().Name, "Orvanta Eins");
  EXPECT_TRUE(player.Streams().Video);
  EXPECT_FALSE(player.Streams().H264);
  ASSERT_EQ(player.AudioCount(), 3);
  EXPECT_EQ(player.GetAudioName(0), "deu");
  EXPECT_EQ(player.GetAudioName(1), "eng");
  EXPECT_EQ(player.GetAudioName(2), "deu ac3");
  EXPECT_GT(player.GetDuration(), 1.0);
  player.Play();
  player.SelectAudio(2);
  EXPECT_TRUE(player.Streams().Ac3);
  EXPECT_EQ(player.Tuning().APID, 0x106);
  // A seek while running goes on running from there.
  player.SetPosition(player.GetDuration() / 2);
  EXPECT_EQ(player.State, kStateRunning);
  EXPECT_GT(player.Reader()->Position(), 0);
  player.Stop();
  EXPECT_EQ(player.Reader()->Position(), 0);
}

}  // namespace
}  // namespace playback::players
