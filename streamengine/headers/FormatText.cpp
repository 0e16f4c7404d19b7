/*
 * Builds readable descriptions of stream formats. FormatModeText supplies the kind and channel
 * wording, and the audio and video functions append rates, aspect and size to it.
 */
#include "streamengine/headers/FormatText.h"

#include "platform/rtl/Strings.h"
#include "streamengine/headers/FormatAspect.h"

namespace streamengine {

namespace {

constexpr int32_t kLowFrequencyBit = 8;

std::string ChannelText(const TFormatInfo& info) {
  if (info.Channels == 1) return "Mono";
  if (info.Channels > 2) {
    // The LFE channel is counted behind the point: six channels with its mask bit set give "5.1",
    // without it "6.0".
    const int lfe = (info.ChannelMask & kLowFrequencyBit) ? 1 : 0;
    return rtl::IntToStr(info.Channels - lfe) + "." + rtl::IntToStr(lfe);
  }
  if (info.Channels != 2) return {};
  std::string text;
  // AudioMode is tested for MPEG audio alone, because other formats store other things there: AC-3
  // its acmod, AAC its frequency index.
  if ((info.Kind == skMpegAudio || info.Kind == skMp3Audio) && info.AudioMode == 1) text = "J. Stereo";
  else if (info.DualChannel) text = "Dual Ch.";
  else text = "Stereo";
  if (info.Kind == skAc3Audio && info.Surround) text += " Surround";
  return text;
}

}  // namespace

std::string FormatModeText(const TFormatInfo& info) {
  if (IsVideoKind(info.Kind)) return std::string(StreamKindName(info.Kind));
  if (!IsAudioKind(info.Kind)) return {};
  const std::string channels = ChannelText(info);
  std::string text(StreamKindName(info.Kind));
  return channels.empty() ? text : text + " " + channels;
}

std::string AudioFormatText(const TFormatInfo& info) {
  std::string text = FormatModeText(info) + ", " + rtl::FloatToStr(info.SampleRate / 1000.0) + " khz";
  // Widened before multiplying by 8 to avoid overflow; 56000 bytes per second gives 448, and
  // fractions are cut off.
  if (info.ByteRate > 0) text += ", " + rtl::IntToStr(int64_t(info.ByteRate) * 8 / 1000) + " kbps";
  return text;
}

std::string VideoFormatText(const TFormatInfo& info) {
  std::string text = FormatModeText(info) + ", " + std::string(AspectClassName(AspectClass(info))) + ", " +
                     rtl::IntToStr(info.Width) + "x" + rtl::IntToStr(info.Height);
  if (info.FrameRate > 0) text += ", " + rtl::FloatToStr(info.FrameRate / 1000.0) + " fps";
  return text;
}

}  // namespace streamengine
