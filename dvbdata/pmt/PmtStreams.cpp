/*
 * Walks the streams of a PMT section in order and collects PIDs, audio tracks, subtitles and flags
 * in one TPMTInfo. For each stream its type is judged first, then its descriptors add to that, and
 * last a language found is attached to the newest audio track. The order of streams matters, since
 * languages and RDS marks go to the last track in the list. Nothing is reset here, so values
 * already in info take part.
 */
#include "dvbdata/pmt/PmtStreams.h"

#include <algorithm>
#include <string>

#include "dvbdata/si/DvbUtils.h"

namespace dvb {
namespace {

constexpr size_t LanguageLength = 3;

std::string LanguageOf(std::span<const uint8_t> body) {
  return std::string(body.begin(), body.begin() + std::min(body.size(), LanguageLength));
}

std::string CleanLanguage(std::string_view text) { return CleanLanguageText(text).substr(0, LanguageLength); }

void ReadStream(const TPmtStreamEntry& e, TPMTInfo& info, const TPmtReadRules& rules, size_t& carousel) {
  const TStreamType* st = FindStreamType(e.Type);
  if (st == nullptr) return;
  const uint8_t type = e.Type;
  const uint16_t pid = e.Pid;
  const bool atsc = rules.TunerType == core::ttATSC;

  switch (st->Kind) {
    case TStreamKind::Video:
      // The first video stream wins; later ones change neither the PID nor the type.
      if (info.VideoPid == 0) {
        info.VideoPid = pid;
        info.VideoType = st->Format;
      }
      break;
    case TStreamKind::Audio:
      // Outside ATSC this stream type alone does not prove AC-3, so the track waits for a
      // registration descriptor below.
      if (type != StreamTypeAtscAc3 || atsc) AddAudioTrack(info, pid, st->Format);
      break;
    default: break;
  }

  std::string language;
  ForEachDescriptor(e.Descriptors, [&](uint8_t tag, std::span<const uint8_t> d) {
    switch (tag) {
      case 0x05:  // registration
        if (type == StreamTypeAtscAc3 && !atsc && d.size() >= 4) {
          const uint32_t format = ReadBE32(d.data());
          if (format == 0x41432D33 || format == 0x332D4341) AddAudioTrack(info, pid, AudioAC3);  // "AC-3", "3-CA"
        }
        break;
      case 0x09: info.Flags |= PmtFlagCA; break;
      case 0x0A:
        if (d.size() >= 3) language = LanguageOf(d);
        break;
      case 0x13:
        if (st->Kind == TStreamKind::Carousel) {
          info.CarouselPids[carousel] = pid;
          // The index stops at the last slot: the 20th carousel lands in slot 19, and each later
          // one overwrites it instead of running past the array.
          carousel = std::min(carousel + 1, size_t(MaxCarousels - 1));
        }
        break;
      case 0x46: case 0x56:
        if (st->Kind == TStreamKind::PrivatePes) {
          // With FirstTeletext the first teletext PID is kept, without it the last one wins.
          if (!rules.FirstTeletext || info.TeletextPid == 0) info.TeletextPid = pid;
          // A language from tag 0x0A wins in either order: seen earlier it is not replaced here,
          // seen later it overwrites this one.
          if (language.empty() && d.size() >= 3) language = LanguageOf(d);
        }
        break;
      case 0x59:
        if (st->Kind == TStreamKind::PrivatePes && info.SubtitleCount < MaxSubtitles) {
          const auto i = size_t(info.SubtitleCount++);
          info.SubtitlePids[i] = pid;
          if (d.size() >= 3) info.SubtitleLanguages[i] = CleanLanguage(LanguageOf(d));
        }
        break;
      case 0x6A: case 0x7A:
        if (st->Kind == TStreamKind::PrivatePes) AddAudioTrack(info, pid, AudioAC3);
        break;
      case 0x6B:  // ancillary data: RDS via UECP
        if (st->Kind == TStreamKind::Audio && st->Format == AudioMpeg && info.AudioCount > 0 && !d.empty() &&
            (d[0] & 0x40))
          info.AudioRds[size_t(info.AudioCount - 1)] = 1;
        break;
      case 0x6F:
        if (st->Kind == TStreamKind::PrivateSections) info.AitPid = pid;
        break;
      case 0x90:
        if (st->Kind == TStreamKind::PrivateSections && rules.OnPortalPid) rules.OnPortalPid(pid);
        break;
      default: break;
    }
  });

  // The language goes to the last track when that has none yet (so a
  // teletext stream lends its language to a preceding track without one).
  if (CarriesAudioLanguage(*st) && !language.empty() && info.AudioCount > 0) {
    const auto last = size_t(info.AudioCount - 1);
    // A language already set is kept. A new one is compared with all earlier tracks, and those
    // without a language do not count as different.
    if (info.AudioLanguages[last].empty()) {
      info.AudioLanguages[last] = CleanLanguage(language);
      for (size_t i = 0; i < last; ++i)
        if (!info.AudioLanguages[i].empty() && info.AudioLanguages[i] != info.AudioLanguages[last])
          info.Flags |= PmtFlagLanguagesDiffer;
    }
  }
}

}  // namespace

void AddAudioTrack(TPMTInfo& info, uint16_t pid, uint8_t type) {
  if (info.AudioCount >= MaxAudioTracks) return;
  const auto i = size_t(info.AudioCount);
  // Comparing neighbours is enough, because a list with two different types must have an adjacent
  // pair that differs.
  if (i > 0 && type != info.AudioTypes[i - 1]) info.Flags |= PmtFlagTypesDiffer;
  info.AudioPids[i] = pid;
  info.AudioTypes[i] = type;
  ++info.AudioCount;
}

void ReadPmtStreams(const TPmtSection& s, TPMTInfo& info, const TPmtReadRules& rules) {
  ForEachDescriptor(s.ProgramInfo, [&](uint8_t tag, std::span<const uint8_t>) {
    if (tag == 0x09) info.Flags |= PmtFlagCA;
  });
  // Lives outside the loop so that carousels of different streams fill successive slots.
  size_t carousel = 0;
  for (const TPmtStreamEntry& e : s.Streams) ReadStream(e, info, rules, carousel);

  // Audio makes a service a radio service only when it has no video, and the reverse.
  if (info.AudioCount > 0)
    info.Flags |= PmtFlagAudio;
  else if (info.VideoPid != 0)
    info.Flags &= uint8_t(~PmtFlagAudio);
  // With neither audio nor video, both flags stay as they came in.
  if (info.VideoPid != 0)
    info.Flags |= PmtFlagVideo;
  else if (info.AudioCount > 0)
    info.Flags &= uint8_t(~PmtFlagVideo);
}

}  // namespace dvb
