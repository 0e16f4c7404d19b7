/*
 * Constant tables of media subtypes with lookups over them, used by the pins for negotiation and
 * by the filter's registration. PinTypeList supplies the offer a pin starts with; PinTypeGroup
 * finds the interchangeable subtypes of one format, so a pin that has learned its format can offer
 * just those. The spans returned point into constexpr arrays with static lifetime, so callers may
 * keep them. There is no mutable state and no order of calls to observe.
 */
#include "streamengine/source/PinDefs.h"

#include <algorithm>

#include "platform/dshow/MediaGuids.h"
#include "streamengine/source/DVBSourceIntf.h"
#include "streamengine/demux/UTSDemuxer.h"

namespace streamengine {
namespace {

using dshow::GUID;

constexpr GUID kH264 = com::FourCCGUID(com::MakeFourCC('H', '2', '6', '4'));
constexpr GUID kH264Alt1 = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
constexpr GUID kH264Alt2 = {0xF038FB38, 0x36B4, 0x4CE0, {0xAD, 0x08, 0x8E, 0xA7, 0xCB, 0x60, 0x11, 0x0F}};
constexpr GUID kVc1Alt1 = {0x629B40AD, 0xAD74, 0x4EF4, {0xA9, 0x85, 0xF0, 0xC8, 0xD9, 0x2E, 0x5E, 0xCA}};
constexpr GUID kVc1Alt2 = {0xD979F77B, 0xDBEA, 0x4BF6, {0x9E, 0x6D, 0x1D, 0x7E, 0x57, 0xFB, 0xAD, 0x53}};
constexpr GUID kWvc1 = com::FourCCGUID(com::MakeFourCC('W', 'V', 'C', '1'));
constexpr GUID kMpegWave = com::FourCCGUID(0x0050);
constexpr GUID kLatm = com::FourCCGUID(0x01FF);
constexpr GUID kLatmAlt = {0xAAC93364, 0xB684, 0x405C, {0xAA, 0xEB, 0xAE, 0xEE, 0x26, 0x10, 0x69, 0x01}};
constexpr GUID kLatm1602 = com::FourCCGUID(0x1602);
constexpr GUID kAdtsAlt = {0xAACE71A1, 0x8259, 0x4250, {0x85, 0x83, 0x49, 0x61, 0x3A, 0xF3, 0x1C, 0x93}};
constexpr GUID kAdts1600 = com::FourCCGUID(0x1600);
constexpr GUID kAdts = com::FourCCGUID(0x00FF);

constexpr TPinTypeEntry kVideoList[] = {
    {dshow::MEDIASUBTYPE_MPEG2_VIDEO, kindMpeg2}, {kH264, kindH264}, {kH264Alt1, kindH264}, {kH264Alt2, kindH264}};
constexpr TPinTypeEntry kAudioList[] = {
    {dshow::MEDIASUBTYPE_MPEG2_AUDIO, kindMpegAudio}, {kMpegWave, kindMpegAudio}, {dshow::MEDIASUBTYPE_DOLBY_AC3, kindAc3},
    {kLatm, kindAac}, {kLatmAlt, kindAac}, {kLatm1602, kindAac}, {kAdtsAlt, kindAac}, {kAdts, kindAac}, {kAdts1600, kindAac}};
constexpr TPinTypeEntry kDataList[] = {{dshow::MEDIASUBTYPE_MPEG2_TRANSPORT, 0}};

// The order inside a group is the order in which a pin offers its subtypes once it has narrowed to
// that group. It may differ from the full list: H.264 ends with the FourCC form here, but
// kVideoList puts that form first.
constexpr GUID kVideoMpeg2[] = {dshow::MEDIASUBTYPE_MPEG2_VIDEO};
constexpr GUID kVideoH264[] = {kH264Alt1, kH264Alt2, kH264};
// This group has no counterpart in kVideoList, so the Video pin offers these subtypes only after
// GiveMediaType has been called with one of them.
constexpr GUID kVideoVc1[] = {kVc1Alt1, kVc1Alt2, kWvc1};
constexpr GUID kAudioMpeg[] = {dshow::MEDIASUBTYPE_MPEG2_AUDIO, kMpegWave};
constexpr GUID kAudioAc3[] = {dshow::MEDIASUBTYPE_DOLBY_AC3};
constexpr GUID kAudioLatm[] = {kLatm, kLatmAlt, kLatm1602};
constexpr GUID kAudioAdts[] = {kAdtsAlt, kAdts1600, kAdts};

constexpr std::span<const GUID> kVideoGroups[] = {kVideoMpeg2, kVideoH264, kVideoVc1};
constexpr std::span<const GUID> kAudioGroups[] = {kAudioMpeg, kAudioAc3, kAudioLatm, kAudioAdts};

}  // namespace

std::span<const TPinTypeEntry> PinTypeList(int32_t pin) {
  switch (pin) {
    case pinVideo: return kVideoList;
    case pinAudio: return kAudioList;
    case pinData: return kDataList;
    default: return {};
  }
}

// Searches group by group. A pin without groups, such as Data, leaves the outer span empty and
// gets an empty result, on which GiveMediaType offers the subtype alone. Example: kWvc1 on the
// Video pin misses the first two groups and returns all three subtypes of kVideoVc1.
std::span<const GUID> PinTypeGroup(int32_t pin, const GUID& subtype) {
  std::span<const std::span<const GUID>> groups;
  if (pin == pinVideo) groups = kVideoGroups;
  if (pin == pinAudio) groups = kAudioGroups;
  for (const auto& group : groups)
    if (std::find(group.begin(), group.end(), subtype) != group.end()) return group;
  return {};
}

std::span<const GUID> AacLatmGroup() { return kAudioLatm; }
std::span<const GUID> AacAdtsGroup() { return kAudioAdts; }

const GUID& PinMajorType(int32_t pin) {
  switch (pin) {
    case pinVideo: return dshow::MEDIATYPE_Video;
    case pinAudio: return dshow::MEDIATYPE_Audio;
    default: return dshow::MEDIATYPE_Stream;
  }
}

dshow::MediaType TransportStreamType() {
  dshow::MediaType mt(dshow::MEDIATYPE_Stream, dshow::MEDIASUBTYPE_MPEG2_TRANSPORT);
  mt.bFixedSizeSamples = true;
  mt.lSampleSize = 0;
  return mt;
}

}  // namespace streamengine
