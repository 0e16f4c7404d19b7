/*
 * Turns the numeric codes of guide data into English text: a component's stream content and type,
 * and an age rating. Component texts sit in arrays whose order gives the code, and a table of runs
 * says which stream content and first type each array belongs to. ComponentText settles the stream
 * contents that have no array first, then searches the runs. Nothing here changes at run time, so
 * the functions can be called from several threads at once.
 */
#include "dvbdata/text/DvbTexts.h"

#include <array>
#include <span>
#include <string_view>

namespace dvb {
namespace {

// A run of component types starting at `first`; an empty text is a gap.
struct TextRun {
  uint8_t streamContent;
  uint8_t first;
  // A view, not a copy: the array must outlive the run, which holds here because the arrays are
  // constants at namespace scope.
  std::span<const std::string_view> texts;
};

// A text's position is its code: index 0 is type 0x01 and the sixteenth entry is 0x10. Inserting
// or removing an entry shifts the meaning of all that follow.
constexpr std::string_view Mpeg2Video[] = {
    "Video, 4:3, 25 Hz", "Video, 16:9 with pan vectors, 25 Hz", "Video, 16:9 without pan vectors, 25 Hz",
    "Video, > 16:9, 25 Hz", "Video, 4:3, 30 Hz", "Video, 16:9 with pan vectors, 30 Hz",
    "Video, 16:9 without pan vectors, 30 Hz", "Video, > 16:9, 30 Hz", "High def. video, 4:3, 25 Hz",
    "High def. video, 16:9 with pan vectors, 25 Hz", "High def. video, 16:9 without pan vectors, 25 Hz",
    "High def. video, > 16:9, 25 Hz", "High def. video, 4:3, 30 Hz",
    "High def. video, 16:9 with pan vectors, 30 Hz", "High def. video, 16:9 without pan vectors, 30 Hz",
    "High def. video, > 16:9, 30 Hz"};
constexpr std::string_view Mpeg1Audio[] = {"Audio, single mono channel", "Audio, dual mono channel",
                                           "Audio, stereo (2 channel)", "Audio, multi-lingual, multi-channel",
                                           "Audio, surround sound"};
constexpr std::string_view Mpeg1AudioSupplementary[] = {"Audio description for the visually impaired",
                                                        "Audio for the hard of hearing",
                                                        "Receiver-mixed supplementary audio"};
constexpr std::string_view Teletext[] = {"EBU Teletext subtitles", "associated EBU Teletext", "VBI data"};
constexpr std::string_view SubtitlesNormal[] = {
    "DVB subtitles (normal)", "DVB subtitles (normal) for 4:3 display", "DVB subtitles (normal) for 16:9 display",
    "DVB subtitles (normal) for 2.21:1 display"};
constexpr std::string_view SubtitlesHardOfHearing[] = {
    "DVB subtitles (hard of hearing)", "DVB subtitles (hard of hearing) for 4:3",
    "DVB subtitles (hard of hearing) for 16:9", "DVB subtitles (hard of hearing) for 2.21:1 display"};
// The empty entries hold the places of types without a text. Without them the 16:9 text at index 2
// would no longer answer to type 0x03.
constexpr std::string_view H264Video[] = {"H.264/AVC standard definition video, 4:3, 25 Hz",
                                          "",
                                          "H.264/AVC standard definition video, 16:9, 25 Hz",
                                          "H.264/AVC standard definition video, > 16:9, 25 Hz",
                                          "H.264/AVC standard definition video, 4:3, 30 Hz",
                                          "",
                                          "H.264/AVC standard definition video, 16:9, 30 Hz",
                                          "H.264/AVC standard definition video, > 16:9, 30 Hz",
                                          "",
                                          "",
                                          "H.264/AVC high definition video, 16:9, 25 Hz",
                                          "H.264/AVC high definition video, > 16:9, 25 Hz",
                                          "",
                                          "",
                                          "H.264/AVC high definition video, 16:9, 30 Hz",
                                          "H.264/AVC high definition video, > 16:9, 30 Hz"};
constexpr std::string_view HeAacAudio[] = {"HE-AAC audio, single mono channel", "", "HE-AAC audio, stereo", "",
                                           "HE-AAC audio, surround sound"};
// This run starts at 0x40, so the plain v2 stereo text at index 3 is type 0x43.
constexpr std::string_view HeAacSupplementary[] = {
    "HE-AAC audio description for the visually impaired", "HE-AAC audio for the hard of hearing",
    "HE-AAC receiver-mixed supplementary audio",          "HE-AAC v2 audio, stereo",
    "HE-AAC v2 audio description for the visually impaired", "HE-AAC v2 audio for the hard of hearing",
    "HE-AAC v2 receiver-mixed supplementary audio"};

// Runs that share a stream content must not overlap, because the search stops at the first match.
// For content 3 they cover 0x01 to 0x03, 0x10 to 0x13 and 0x20 to 0x23.
const TextRun Runs[] = {
    {1, 0x01, Mpeg2Video},      {2, 0x01, Mpeg1Audio},      {2, 0x40, Mpeg1AudioSupplementary},
    {3, 0x01, Teletext},        {3, 0x10, SubtitlesNormal}, {3, 0x20, SubtitlesHardOfHearing},
    {5, 0x01, H264Video},       {6, 0x01, HeAacAudio},      {6, 0x40, HeAacSupplementary},
};

}  // namespace

std::string ComponentText(uint8_t streamContent, uint8_t componentType) {
  switch (streamContent) {
    // Contents 4 and 7 return before the user-defined check below, so content 4 with type 0xB0
    // gives the enhanced AC-3 text.
    case 4:
      return componentType < 0x80 ? "Reserved for AC-3 audio modes" : "Reserved for enhanced AC-3 audio modes";
    case 7:
      return componentType < 0x80 ? "Reserved for DTS audio modes" : "";
    case 1: case 2: case 3: case 5: case 6:
      break;
    default:
      return "";
  }
  // No run reaches this range, the highest type in the table being 0x46. Type 0xFF is left out and
  // ends as an empty text.
  if (componentType >= 0xB0 && componentType <= 0xFE) return "user defined";
  for (const TextRun& run : Runs) {
    // The lower bound is tested first, so the subtraction below cannot go negative. Content 6 with
    // type 0x43 fails the run 0x01 to 0x05, fits 0x40 to 0x46 and takes index 3.
    if (run.streamContent == streamContent && componentType >= run.first &&
        componentType < run.first + run.texts.size())
      return std::string(run.texts[componentType - run.first]);
  }
  // An unknown type gives the same empty text as a gap inside a run, so callers cannot tell the
  // two apart.
  return "";
}

std::string RatingText(uint8_t rating) {
  if (rating == 0) return "undefined";
  // The stored value is the age less 3: 1 gives 4 and 15 gives 18. From 16 up the broadcaster's
  // own meaning applies.
  if (rating <= 15) return "minimum age: " + std::to_string(rating + 3);
  return "defined by broadcaster";
}

}  // namespace dvb
