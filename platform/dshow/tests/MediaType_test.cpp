/*
 * Checks that media types own their format block, match partially by the fields that are set, and
 * survive a trip through a bare AM_MEDIA_TYPE.
 */
#include "platform/dshow/MediaType.h"

#include <gtest/gtest.h>

#include "platform/com/TaskMem.h"
#include "platform/dshow/MediaGuids.h"

namespace {

using namespace dshow;

const uint8_t kFormat[] = {1, 2, 3, 4, 5};

TEST(MediaType, CopiesAreDeepAndCompareByFormatBytes) {
  MediaType a(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, kFormat);
  MediaType b = a;
  ASSERT_NE(a.pbFormat, b.pbFormat);
  EXPECT_TRUE(a == b);
  b.pbFormat[4] = 9;
  EXPECT_FALSE(a == b);
  MediaType moved = std::move(b);
  // The source must give up its pointer, or both objects would free the same block.
  EXPECT_EQ(nullptr, b.pbFormat);
  EXPECT_EQ(5u, moved.cbFormat);
  a = moved;
  EXPECT_EQ(9, a.pbFormat[4]);
  // The cast selects assignment from a bare record, whose block is the target's own.
  a = static_cast<AM_MEDIA_TYPE&>(a);  // self-assignment keeps the block
  EXPECT_EQ(9, a.pbFormat[4]);
}

TEST(MediaType, PartialTypesMatchOnTheirSetFields) {
  const MediaType full(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, kFormat);
  EXPECT_TRUE(MediaType().MatchesPartial(full));
  EXPECT_TRUE(MediaType(MEDIATYPE_Video, com::GUID_NULL).MatchesPartial(full));
  EXPECT_FALSE(MediaType(MEDIATYPE_Audio, com::GUID_NULL).MatchesPartial(full));
  // Once the format type is set, the format bytes count too: none here against five in full.
  EXPECT_FALSE(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video).MatchesPartial(full));
  EXPECT_TRUE(MediaType(MEDIATYPE_Video, com::GUID_NULL).IsPartiallySpecified());
  EXPECT_FALSE(full.IsPartiallySpecified());
}

TEST(MediaType, BareRecordsRoundTripThroughTaskMemory) {
  const MediaType src(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, FORMAT_None, kFormat);
  AM_MEDIA_TYPE* bare = src.CreateCopy();
  ASSERT_NE(nullptr, bare);
  EXPECT_TRUE(src == *bare);
  MediaType back(*bare);
  DeleteMediaType(bare);
  // The bare record is already freed, so back must hold its own copy.
  EXPECT_TRUE(back == src);
  DeleteMediaType(nullptr);
}

}  // namespace
