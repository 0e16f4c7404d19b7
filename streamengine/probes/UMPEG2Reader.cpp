/*
 * Turns PES bytes into typed elements, and probed elements into durations and tuning records. A
 * derived probe calls PesStart at a packet start and PesData for the bytes; payload builds up in a
 * collector until a packet is complete or the collector is full, when Recognise searches it for
 * known headers and writes what it finds to the element of the same id. The element's first time
 * stamp is set there, while the derived probes set the last one. SetServiceDuration and
 * ServiceToTuningRec then work on the finished element lists.
 */
#include "streamengine/probes/UMPEG2Reader.h"

#include <algorithm>

#include "streamengine/headers/AacHeader.h"
#include "streamengine/headers/Ac3Header.h"
#include "streamengine/headers/H264Sps.h"
#include "streamengine/headers/Mpeg2VideoHeader.h"
#include "streamengine/headers/MpegAudioHeader.h"

namespace streamengine {

namespace {

// Collectors and elements are found by PID in transport streams, by stream id otherwise.
size_t IdCount(TMediaFileKind kind) { return kind == mfTransportStream ? 8192 : 256; }
constexpr int64_t kPtsWrap = int64_t(1) << 33;

void ClearFormat(TElement& e) {
  e.HeaderData.clear();
  e.Width = e.Height = e.FrameRate = e.AspectX = e.AspectY = e.Profile = e.Level = 0;
  e.Interlaced = false;
  e.AudioMode = 0;
  e.BitRate = e.SampleRate = e.FrameSize = 0;
}

void TakeVideo(TElement& e, const TMpgInfo& info, bool mpeg2) {
  e.Width = info.Width;
  e.Height = info.Height;
  e.AspectX = info.AspectX;
  e.AspectY = info.AspectY;
  e.Interlaced = info.Interlaced;
  e.FrameRate = info.FrameRate;
  if (mpeg2) {
    e.Profile = info.Profile;
    e.Level = info.Level;
    e.HeaderData = info.SequenceHeader;
  }
}

// Each search gets a new record, so nothing that a failed search wrote can show up in the values
// of the next one.
TMpgInfo FreshInfo() {
  TMpgInfo info;
  info.KeepSequenceHeader = true;
  return info;
}

// Teletext PES packets fill whole TS packets and carry EN 300 472 data units.
bool LooksLikeTeletext(const TPesCollector& c) {
  const std::vector<uint8_t>& d = c.Data;
  // A length field of 178 passes: with the 6 bytes up to its end counted, the packet takes 184
  // bytes, one full TS payload.
  const size_t length = size_t(c.Header[4]) << 8 | c.Header[5];
  return (length + 6) % 184 == 0 && c.Header[8] == 0x24 && d.size() >= 3 && d[0] >= 0x10 && d[0] <= 0x1F &&
         d[1] != 0xFC && d[1] != 0xFD && d[2] == 0x2C;
}

// A subtitling segment of EN 300 743: data identifier 0x20, stream 0, sync byte 0x0F.
bool LooksLikeDvbSubtitles(const std::vector<uint8_t>& d) {
  return d.size() >= 9 && d[0] == 0x20 && d[1] == 0x00 && d[2] == 0x0F &&
         ((d[3] >= 0x10 && d[3] <= 0x13) || d[3] == 0x80);
}

}  // namespace

void SetKindDefaults(TElement& e, uint8_t kind) {
  e.Kind = kind;
  ClearFormat(e);
  switch (kind) {
    case ekMpeg2Video:
      e.Width = 720, e.Height = 576, e.AspectX = 4, e.AspectY = 3;
      e.Interlaced = true, e.FrameRate = 25000, e.Profile = 2, e.Level = 2;
      break;
    case ekH264Video:
      e.Width = 1920, e.Height = 1088, e.AspectX = 16, e.AspectY = 9;
      e.Interlaced = true, e.FrameRate = 25000;
      break;
    case ekMpegAudio: e.AudioMode = 0, e.BitRate = 192, e.SampleRate = 48000, e.FrameSize = 576; break;
    case ekAc3Audio: e.AudioMode = kMpgAudioModeAc3, e.BitRate = 448, e.SampleRate = 48000, e.FrameSize = 1792; break;
    case ekAacAudio: e.AudioMode = kMpgAudioModeAac, e.BitRate = 64, e.SampleRate = 48000, e.FrameSize = 0; break;
    default: break;
  }
}

void TakeAudioValues(TElement& e, const TMpgInfo& info) {
  e.AudioMode = info.AudioMode;
  e.BitRate = info.AudioBitRate;
  e.SampleRate = info.SampleRate;
  e.FrameSize = info.FrameSize;
  e.HeaderData = info.AudioConfig;
}

void SetServiceDuration(TService& s, int64_t fileSize) {
  for (const TElement& e : s.Elements) {
    if (e.FirstPTS == kNoTime || e.LastPTS == kNoTime) continue;
    int64_t ticks = e.LastPTS - e.FirstPTS;
    // With FirstPTS at 2^33 - 90000 and LastPTS at 90000 the counter wrapped once: the difference
    // is negative, and adding 2^33 gives 180000 ticks, 2 s.
    if (ticks < 0) ticks += kPtsWrap;
    const double duration = double(ticks) / 90000.0;
    // A stream whose time stamps did not move gives no duration (and nothing to divide by).
    if (duration <= 0) continue;
    s.Duration = duration;
    s.ByteRate = double(fileSize) / duration;
    // Without an audio element that has a duration the loop runs on, so the last other element
    // with one decides.
    if (IsAudioElementKind(e.Kind)) break;
  }
}

core::TTuningRec ServiceToTuningRec(const TService& s) {
  core::TTuningRec t;
  t.SID = s.ServiceId;
  t.PMTPID = s.PMTPID;
  t.PCRPID = s.PCRPID;
  for (const TElement& e : s.Elements) {
    switch (e.Kind) {
      case ekVideo:
      case ekMpeg2Video:
      case ekH264Video:
        if (t.VPID == 0 || e.Selected) {
          t.VPID = e.PID;
          t.Encrypted |= core::EncHasVideo;
          // AC3 holds two values: the upper four bits tell H.264 (0x10), the lower four the audio
          // type, so each case keeps the other's half. H.264 with AC-3 gives 0x11.
          t.AC3 = uint8_t((t.AC3 & 0x0F) | (e.Kind == ekH264Video ? 0x10 : 0x00));
        }
        break;
      case ekTeletext:
        if (t.TelePID == 0 || e.Selected) t.TelePID = e.PID;
        break;
      case ekMpegAudio:
      case ekAc3Audio:
      case ekAacAudio:
        if (t.APID == 0 || e.Selected) {
          t.APID = e.PID;
          t.Encrypted |= core::EncHasAudio;
          const uint8_t type = e.Kind == ekAc3Audio ? 1 : e.Kind == ekAacAudio ? 2 : 0;
          t.AC3 = uint8_t((t.AC3 & 0xF0) | type);
        }
        break;
      default: break;
    }
  }
  return t;
}

int64_t PesHeaderPts(std::span<const uint8_t> h) {
  if (h.size() < TPesCollector::HeaderBytes || h[0] != 0 || h[1] != 0 || h[2] != 1) return kNoTime;
  // Bit 0x80 announces a PTS, which takes 5 header bytes; with fewer, bytes 9 to 13 are not a time
  // stamp.
  if ((h[7] & 0x80) == 0 || h[8] < 5) return kNoTime;
  // The 33 bits are split 3, 8, 7, 8 and 7, with marker bits between. Bytes 21 00 05 BF 21 give 2
  // << 15 plus 191 << 7 plus 16, which is 90000, one second.
  return int64_t(h[9] >> 1 & 0x07) << 30 | int64_t(h[10]) << 22 | int64_t(h[11] >> 1) << 15 | int64_t(h[12]) << 7 |
         int64_t(h[13] >> 1);
}

TMPEG2Reader::TMPEG2Reader(const std::string& fileName, rtl::IFileSystem& files, TMediaFileKind kind)
    : fileKind_(kind),
      collectorIndex_(IdCount(kind), -1),
      elementIndex_(IdCount(kind), -1) {
  int error = 0;
  file_ = files.OpenRead(fileName, error);
  // file_ stays null and fileSize_ stays 1 here; the derived constructors test File() and leave at
  // once.
  if (!file_) {
    SetError("cannot open " + fileName + ": " + rtl::ErrorText(error));
    return;
  }
  fileSize_ = std::max<int64_t>(file_->Size(), 0);
}

// The index table turns an id into a slot without a search, and the vector keeps first-seen order.
// Adding an id may move the vector's contents, so a returned reference holds only until the next
// call with a new id; the same goes for ElementFor.
TPesCollector& TMPEG2Reader::Collector(uint16_t id) {
  int32_t& slot = collectorIndex_[id % collectorIndex_.size()];
  if (slot < 0) {
    slot = int32_t(collectors_.size());
    collectors_.emplace_back().Id = id;
  }
  return collectors_[size_t(slot)];
}

TElement* TMPEG2Reader::FindElement(uint16_t id) {
  const int32_t slot = elementIndex_[id % elementIndex_.size()];
  return slot < 0 ? nullptr : &elements_[size_t(slot)];
}

TElement& TMPEG2Reader::ElementFor(uint16_t id) {
  int32_t& slot = elementIndex_[id % elementIndex_.size()];
  if (slot < 0) {
    slot = int32_t(elements_.size());
    elements_.emplace_back().PID = id;
  }
  return elements_[size_t(slot)];
}

// Data and DataPts are left alone: payload held from earlier packets still counts towards
// recognition.
void TMPEG2Reader::PesStart(TPesCollector& c) {
  c.Collecting = true;
  c.Header.fill(0);
  c.PesBytes = c.PayloadSeen = c.PayloadExpected = c.SkipPending = 0;
}

void TMPEG2Reader::Restart(TPesCollector& c) {
  c.Collecting = false;
  c.Data.clear();
  c.DataPts = kNoTime;
  c.PesBytes = c.PayloadSeen = c.PayloadExpected = c.SkipPending = 0;
}

void TMPEG2Reader::PesData(TPesCollector& c, std::span<const uint8_t> b, bool programStream) {
  // The header: 9 fixed bytes, then PES_header_data_length more; the first 14 are kept.
  while (c.Collecting && !b.empty()) {
    // The header's end is known only once byte 8 has arrived, so the loop first takes 9 bytes and
    // then the rest. PesBytes lets a header be split over several calls.
    const size_t headerEnd = c.PesBytes < 9 ? 9 : 9 + size_t(c.Header[8]);
    if (c.PesBytes >= headerEnd) break;
    const size_t take = std::min(b.size(), headerEnd - c.PesBytes);
    for (size_t i = 0; i < take && c.PesBytes + i < TPesCollector::HeaderBytes; ++i) c.Header[c.PesBytes + i] = b[i];
    c.PesBytes += take;
    b = b.subspan(take);
    if (c.PesBytes == 9) {
      const size_t length = size_t(c.Header[4]) << 8 | c.Header[5];
      const size_t overhead = size_t(c.Header[8]) + 3;
      // A length of 264 with 5 more header bytes leaves 264 - 8 = 256 payload bytes. A length of 0
      // gives 0, and then only a full collector triggers recognition within the packet.
      c.PayloadExpected = length > overhead ? length - overhead : 0;
    }
  }
  if (!c.Collecting || b.empty()) return;

  // An AC-3 substream of private stream 1 in program streams has 4 bytes of its own header.
  if (c.PayloadSeen == 0 && programStream && c.StreamType == kStreamPrivate1 && b[0] == 0x80) c.SkipPending = 4;
  if (c.PayloadExpected > 0) b = b.first(std::min(b.size(), c.PayloadExpected - c.PayloadSeen));
  const size_t skip = std::min(c.SkipPending, b.size());
  c.SkipPending -= skip;
  c.PayloadSeen += b.size();
  b = b.subspan(skip);
  // Only the packet that puts the first byte into an empty collector gives this time stamp.
  if (c.Data.empty() && !b.empty()) c.DataPts = PesHeaderPts(c.Header);
  const size_t keep = std::min(b.size(), TPesCollector::Capacity - c.Data.size());
  c.Data.insert(c.Data.end(), b.begin(), b.begin() + ptrdiff_t(keep));

  const bool complete = c.PayloadExpected > 0 && c.PayloadSeen >= c.PayloadExpected;
  const bool full = c.Data.size() >= TPesCollector::Capacity;
  if (!complete && !full) return;
  // Nothing more of this packet is taken; what is held waits for the next one.
  c.Collecting = false;
  // A full collector that showed nothing usable is emptied, or it could never take another byte.
  if (!Recognise(c) && full) Restart(c);
}

void TMPEG2Reader::PesDiscontinuity(TPesCollector& c) {
  if (!c.Data.empty() && Recognise(c)) return;
  Restart(c);
}

bool TMPEG2Reader::Recognise(TPesCollector& c) {
  const std::span<const uint8_t> d(c.Data);
  TMpgInfo info = FreshInfo();
  uint8_t kind = ekNone;
  switch (c.StreamType) {
    case kStreamPrivate1:
      if (LooksLikeTeletext(c)) kind = ekTeletext;
      else if (LooksLikeDvbSubtitles(c.Data)) kind = ekDvbSubtitles;
      else if (MpgFindAc3Frame(d, info) >= 0) kind = ekAc3Audio;
      else kind = ekPrivateData;
      break;
    case kStreamAudio:
      if (MpgFindMpegAudioFrame(d, info) >= 0) kind = ekMpegAudio;
      else if (info = FreshInfo(); MpgFindLatmFrame(d, info) >= 0) kind = ekAacAudio;
      break;
    case kStreamVideo:
      if (MpgFindMpeg2SequenceHeader(d, info) >= 0) kind = ekMpeg2Video;
      else if (info = FreshInfo(); MpgFindH264Sps(d, info) >= 0) kind = ekH264Video;
      else kind = ekVideo;
      break;
    default: return false;
  }

  TElement& e = ElementFor(c.Id);
  // The kinds are numbered from vague to exact, so the maximum never trades a recognised kind for
  // a vaguer one.
  e.Kind = std::max(e.Kind, kind);
  if (kind == ekMpeg2Video || kind == ekH264Video) TakeVideo(e, info, kind == ekMpeg2Video);
  else if (IsAudioElementKind(kind)) TakeAudioValues(e, info);
  // The stream starts with the PES packet in which the held data begins, which
  // for small packets is not the one in progress now.
  const int64_t pts = c.DataPts != kNoTime ? c.DataPts : PesHeaderPts(c.Header);
  if (pts != kNoTime && e.FirstPTS == kNoTime) e.FirstPTS = pts;
  // The element exists from here on even when its kind is not usable; returning false keeps the
  // collector open for more data.
  if (!IsUsableKind(kind)) return false;
  c.Done = true;
  c.Collecting = false;
  c.Data = {};
  return true;
}

void TMPEG2Reader::RecogniseHeldData() {
  for (TPesCollector& c : collectors_) {
    // Collectors that hold sections are passed over, since their bytes are no PES payload.
    const bool pes = c.StreamType == kStreamPrivate1 || c.StreamType == kStreamAudio || c.StreamType == kStreamVideo;
    if (pes && !c.Done && !c.Data.empty()) Recognise(c);
  }
}

bool TSingleServiceReader::GetService(int32_t, TService& service) const {
  if (found_ == 0) return false;
  service = service_;
  return true;
}

}  // namespace streamengine
