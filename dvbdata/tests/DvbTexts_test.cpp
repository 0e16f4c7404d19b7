/*
 * Checks the lookups that turn component and rating codes into English text, including both ends
 * of code ranges and codes that have no text.
 */
#include "dvbdata/text/DvbTexts.h"

#include <gtest/gtest.h>

using namespace dvb;

TEST(DvbTexts, ComponentText) {
  struct Case { uint8_t content, type; const char* text; };
  // An empty string means that there is no text for the pair. For content 1, "user defined" runs
  // from 0xB0 to 0xFE and excludes 0xFF; contents 0, 7 and 8 give nothing at 0xB0, so the range
  // depends on the content as well.
  const Case cases[] = {
      {1, 0x01, "Video, 4:3, 25 Hz"},
      {1, 0x10, "High def. video, > 16:9, 30 Hz"},
      {1, 0x11, ""},
      {1, 0x00, ""},
      {1, 0xB0, "user defined"},
      {1, 0xFE, "user defined"},
      {1, 0xFF, ""},
      {2, 0x03, "Audio, stereo (2 channel)"},
      {2, 0x42, "Receiver-mixed supplementary audio"},
      {2, 0x43, ""},
      {3, 0x03, "VBI data"},
      {3, 0x13, "DVB subtitles (normal) for 2.21:1 display"},
      {3, 0x20, "DVB subtitles (hard of hearing)"},
      {4, 0x00, "Reserved for AC-3 audio modes"},
      {4, 0x7F, "Reserved for AC-3 audio modes"},
      {4, 0xB0, "Reserved for enhanced AC-3 audio modes"},
      {5, 0x01, "H.264/AVC standard definition video, 4:3, 25 Hz"},
      {5, 0x02, ""},  // a gap in the list
      {5, 0x10, "H.264/AVC high definition video, > 16:9, 30 Hz"},
      {5, 0xC0, "user defined"},
      {6, 0x04, ""},
      {6, 0x05, "HE-AAC audio, surround sound"},
      {6, 0x46, "HE-AAC v2 receiver-mixed supplementary audio"},
      {7, 0x00, "Reserved for DTS audio modes"},
      {7, 0xB0, ""},
      {0, 0x01, ""},
      {0, 0xB0, ""},
      {8, 0xB0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComponentText(c.content, c.type), c.text) << int(c.content) << "/" << int(c.type);
}

TEST(DvbTexts, RatingText) {
  EXPECT_EQ(RatingText(0), "undefined");
  // From 1 to 15 the age is the code plus 3, so 1 gives 4 and 15 gives 18.
  EXPECT_EQ(RatingText(1), "minimum age: 4");
  EXPECT_EQ(RatingText(15), "minimum age: 18");
  EXPECT_EQ(RatingText(16), "defined by broadcaster");
  EXPECT_EQ(RatingText(255), "defined by broadcaster");
}
