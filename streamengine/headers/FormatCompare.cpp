/*
 * Compares two format records member by member and collects the differences as bits, so several
 * changes can be reported at once. Members not compared here, such as Interlaced or ChannelMask,
 * raise no bit.
 */
#include "streamengine/headers/FormatCompare.h"

namespace streamengine {

uint32_t CompareVideoFormat(const TFormatInfo& a, const TFormatInfo& b) {
  uint32_t changes = 0;
  if (a.Kind != b.Kind) changes |= fcKind;
  // Width and height share one bit.
  if (a.Width != b.Width || a.Height != b.Height) changes |= fcSize;
  if (a.AspectX != b.AspectX || a.AspectY != b.AspectY) changes |= fcAspect;
  if (a.FrameRate != b.FrameRate) changes |= fcFrameRate;
  return changes;
}

uint32_t CompareAudioFormat(const TFormatInfo& a, const TFormatInfo& b) {
  uint32_t changes = 0;
  if (a.Kind != b.Kind) changes |= fcKind;
  if (a.SampleRate != b.SampleRate) changes |= fcSampleRate;
  if (a.Channels != b.Channels) changes |= fcChannels;
  if (a.ByteRate != b.ByteRate) changes |= fcByteRate;
  return changes;
}

}  // namespace streamengine
