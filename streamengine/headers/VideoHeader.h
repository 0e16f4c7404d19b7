#pragma once
// What the MPEG-2 and H.264 header readers decode, before it goes into either
// stream information record.
#include <cstdint>

#include "streamengine/headers/FormatInfo.h"
#include "streamengine/headers/MpgInfo.h"

namespace streamengine {

// AM_MPEG2Profile and AM_MPEG2Level values.
enum TMpeg2Profile : int32_t { mpSimple = 1, mpMain = 2, mpSnrScalable = 3, mpSpatiallyScalable = 4, mpHigh = 5 };
enum TMpeg2Level : int32_t { mlLow = 1, mlMain = 2, mlHigh1440 = 3, mlHigh = 4 };

struct TVideoHeader {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitRate = 0;
  int32_t AspectX = 0;
  int32_t AspectY = 0;
  int32_t FrameRate = 0;
  int32_t Profile = 0;
  int32_t Level = 0;
  bool Interlaced = false;
  TSequenceData Header;  // raw header bytes, when asked to keep them
};

// The picture fields (not kind, profile, level or header bytes) into either record.
template <class Record>
void CopyPicture(const TVideoHeader& h, Record& info) {
  info.Width = h.Width;
  info.Height = h.Height;
  info.BitRate = h.BitRate;
  info.AspectX = h.AspectX;
  info.AspectY = h.AspectY;
  info.FrameRate = h.FrameRate;
  info.Interlaced = h.Interlaced;
}

// An aspect given as a product of sample aspect and picture size, reduced until
// both terms fit the record's 32-bit fields.
void SetAspect(TVideoHeader& h, int64_t x, int64_t y);

}  // namespace streamengine
