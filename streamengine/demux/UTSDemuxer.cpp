/*
 * Turns transport packets, program stream bytes or raw audio into pooled buffers, and finds the
 * video and audio formats on the way. A parser gathers its input, picks out the chosen streams and
 * updates the clock, then calls AddPacket, AddPayload or AddFrame. Those strip the PES header and
 * copy the payload; CheckBuffer looks for a format and Deliver decides whether the buffer is
 * queued, queued empty or returned to the pool. Parsers keep unfinished input between calls, so
 * data must arrive in order, and a reset is needed before another stream.
 */
#include "streamengine/demux/UTSDemuxer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dvbdata/stream/TsPacket.h"
#include "platform/dshow/MediaType.h"
#include "streamengine/headers/AacHeader.h"
#include "streamengine/headers/Ac3Header.h"
#include "streamengine/headers/FormatCompare.h"
#include "streamengine/headers/H264Sps.h"
#include "streamengine/headers/MediaTypes.h"
#include "streamengine/headers/Mpeg2VideoHeader.h"
#include "streamengine/headers/MpegAudioHeader.h"
#include "streamengine/headers/StreamKinds.h"
#include "streamengine/demux/TimeStamps.h"

namespace streamengine {
namespace {

// Appends as much input as fits behind the gathered bytes.
template <size_t N>
void Gather(std::array<uint8_t, N>& to, size_t limit, size_t& fill, const uint8_t*& data, size_t& length) {
  // Moves the caller's data and length along. With fill at the limit nothing is taken, so a caller
  // that loops must free some room each round.
  const size_t n = std::min(length, limit - fill);
  std::memcpy(to.data() + fill, data, n);
  fill += n;
  data += n;
  length -= n;
}

}  // namespace

// ---- TStreamData

void TStreamData::ReturnCurrent() {
  if (current_) demux_.pool.Put(std::move(current_));
}

void TStreamData::Reset() {
  ReturnCurrent();
  queue_.Clear();
}

// Packs whole packets: a buffer of 8192 bytes takes 43 of 188 bytes, 8084 in all, and is queued
// because the 108 bytes left hold no further one. Without a free buffer the packet is dropped.
void TStreamData::AddPacket(std::span<const uint8_t> packet) {
  if (demux_.state < dsPaused || packet.size() < dvb::TsPacketSize) return;
  if (!current_) {
    current_ = demux_.pool.Get();
    if (!current_) {
      demux_.events.PostEvent(seBufferOverflow);
      return;
    }
  }
  if (current_->Capacity - current_->Length < dvb::TsPacketSize) {
    queue_.Push(current_);  // a buffer smaller than a packet
    return;
  }
  std::memcpy(current_->Data() + current_->Length, packet.data(), dvb::TsPacketSize);
  current_->Length += dvb::TsPacketSize;
  if (current_->Capacity - current_->Length < dvb::TsPacketSize) queue_.Push(current_);
}

// ---- TPESData

TPESData::TPESData(TDemuxContext& demux, int32_t pin) : TStreamData(demux), pin_(pin) {}

// Ends the current buffer at a loss. It still goes out unless it already began after an earlier
// loss, in which case it is discarded, and the next buffer carries the discontinuity mark. A
// half-read PES header is forgotten.
void TPESData::Break() {
  ++demux_.continuityErrors;
  discontinuityPending_ = true;
  if (current_ && current_->Discontinuity)
    ReturnCurrent();
  else
    Deliver();
  pesLeft_ = kOpen;
  headerBytes_ = 0;
}

// False means scrambled; packets that are short, without payload or repeated are passed over with
// true.
bool TPESData::AddPacket(std::span<const uint8_t> packet) {
  if (packet.size() < dvb::TsPacketSize) return true;
  const auto h = dvb::TTsHeader::Read(packet.data());
  if (h.Scrambled) return false;
  if (!h.HasPayload || h.PayloadOffset >= dvb::TsPacketSize) return true;
  if (h.Damaged) {
    // Its header cannot be trusted, its counter neither.
    Break();
    // 0xFF means no counter is known, so the next packet is accepted whatever its counter says.
    lastContinuity_ = 0xFF;
    return true;
  }
  if (h.Continuity == lastContinuity_) return true;  // a repeated packet
  // The counter has four bits: after 15 comes 0, while 5 after 3 is a gap.
  const bool gap = lastContinuity_ != 0xFF && h.Continuity != ((lastContinuity_ + 1) & 0x0F);
  lastContinuity_ = h.Continuity;
  // Before the payload is added, so that bytes from both sides of the gap do not share a buffer.
  if (gap) Break();
  // Tested after the counter, which runs through the packets left out here as well.
  if (priorityOnly_ && !(packet[1] & 0x20)) return true;
  // Straight from the packet into the pooled buffers: the one copy.
  const uint8_t* payload = packet.data() + h.PayloadOffset;
  const size_t length = dvb::TsPacketSize - h.PayloadOffset;
  // The unit-start bit alone is not enough: the payload must begin with 00 00 01, unless it is too
  // short to tell. Otherwise it continues the current PES.
  const bool start = h.UnitStart && (length < 4 || (payload[0] == 0 && payload[1] == 0 && payload[2] == 1));
  AddPayload(payload, length, start);
  return true;
}

void TPESData::AddPayload(const uint8_t* data, size_t length, bool start) {
  payloadSeen_ = true;
  if (start) {
    // A new PES closes the one before. If CheckBuffer refuses, the buffer stays current and the
    // new payload is appended to it, without its own PTS.
    if (current_ && CheckBuffer()) Deliver();
    headerBytes_ = 0;
  }
  int64_t pts = kNoTime;
  bool completed = false;
  // A count above 0 without a start means that a header begun in an earlier packet goes on here.
  if (start || headerBytes_ > 0) {
    const auto needed = [&] {
      uint32_t extra = headerSkip_;
      if (header_[3] == 0xBD && demux_.substreamConfigured) extra += 4;
      // Nine fixed bytes, the header data length from byte 8 and what is to be skipped: with 5 in
      // byte 8 and nothing to skip, 14.
      return 9u + header_[8] + extra;
    };
    // Byte 8 is valid only after nine bytes, hence the first test. Bytes beyond the size of
    // header_ are counted but not stored.
    while (length > 0 && (headerBytes_ < 9 || headerBytes_ < needed())) {
      if (headerBytes_ < header_.size()) header_[headerBytes_] = *data;
      ++headerBytes_;
      ++data;
      --length;
    }
    if (headerBytes_ < 9 || headerBytes_ < needed()) return;
    // The length field counts from byte 6 on. With 2056 in it and a header of 14 bytes, 2048
    // payload bytes follow; a field of 0 gives -8, which means open until the next start.
    const int32_t left = int32_t(header_[4] << 8 | header_[5]) + 6 - int32_t(headerBytes_);
    pesLeft_ = left <= 0 ? kOpen : left;
    pts = demux_.timeBase.ReadPts(pin_, header_);
    completed = true;
  }
  // Bytes beyond the declared end of the PES are dropped.
  const size_t n = std::min(length, size_t(pesLeft_));
  CopyPayload(data, n, pts, completed);
  headerBytes_ = 0;
  if (pesLeft_ != kOpen) {
    pesLeft_ -= int32_t(n);
    if (pesLeft_ == 0) {
      if (CheckBuffer()) Deliver();
      pesLeft_ = kOpen;
    }
  }
}

// Takes a complete frame from the elementary stream parser. There is no PES header, so the last
// PTS is recorded here, and the stream counts as started because the parser has already found the
// format.
void TPESData::AddFrame(const uint8_t* frame, size_t length, int64_t pts) {
  started_ = true;
  payloadSeen_ = true;
  demux_.timeBase.Track(pin_).LastPts = pts;
  CopyPayload(frame, length, pts, true);
  if (CheckBuffer()) Deliver();
}

void TPESData::CopyPayload(const uint8_t* data, size_t length, int64_t pts, bool sync) {
  while (length > 0) {
    if (!current_) {
      if (demux_.state == dsStopped) return;
      current_ = demux_.pool.Get();
      if (!current_) {
        demux_.events.PostEvent(seBufferOverflow);
        // The rest of this payload is lost, so the next buffer that can be had is marked.
        discontinuityPending_ = true;
        return;
      }
      current_->Discontinuity = discontinuityPending_;
      current_->Sync = sync;
      current_->Pts = pts;
      const int64_t clock = demux_.timeBase.StreamClock();
      // Brings the 27 MHz clock down to the 90 kHz of a PTS. Until a clock is known, the last
      // audio PTS takes its place.
      current_->ClockStamp = clock != kNoTime ? clock / 300 : demux_.timeBase.Track(pinAudio).LastPts;
    }
    // The mark, the sync flag and the PTS belong to the first buffer alone. A PES of 20000 bytes
    // in buffers of 8192 becomes 8192, 8192 and 3616, and only the first of them is a sync buffer
    // with a time.
    discontinuityPending_ = false;
    sync = false;
    pts = kNoTime;
    const size_t n = std::min<size_t>(length, current_->Capacity - current_->Length);
    std::memcpy(current_->Data() + current_->Length, data, n);
    current_->Length += uint32_t(n);
    data += n;
    length -= n;
    if (current_->Length == current_->Capacity) {
      // The result is not used: a full buffer has to go out even when no format was found in it.
      CheckBuffer();
      Deliver();
    }
  }
}

void TPESData::Deliver() {
  if (!current_) return;
  if (!ReadyToDeliver(*current_)) {
    ReturnCurrent();
    return;
  }
  // Called before the enable state is looked at, so the callback also sees data that the pin will
  // not get.
  if (callback_) callback_(current_->Data(), current_->Length, current_->Pts, demux_.timeBase.StreamClock());
  bool deliver = false;
  switch (enable_) {
    case enOn: deliver = true; break;
    // Switching takes effect at a buffer that begins a PES: on starts with it, off ends before it.
    // The very first buffer passes even while switching off.
    case enSwitchingOn: deliver = current_->Sync; break;
    case enSwitchingOff: deliver = firstBuffer_ || !current_->Sync; break;
    default: break;
  }
  current_->Discontinuity = current_->Discontinuity || firstBuffer_ || enable_ == enSwitchingOn;
  if (deliver) {
    firstBuffer_ = false;
    if (enable_ == enSwitchingOn) enable_ = enOn;
  } else {
    current_->Length = 0;  // still queued, so the pin keeps its rhythm
    if (enable_ == enSwitchingOff) enable_ = enOff;
  }
  const bool over = queue_.Push(current_);
  if (over && !demux_.fileMode && demux_.audioKind != kindNoAudio && demux_.audioKind != kindAac)
    demux_.events.PostEvent(seGraphTooLate);
}

// The marker is queued directly, after the remaining data and past the enable state. If the pool
// has no buffer, there is no marker.
void TPESData::Flush() {
  if (current_ && current_->Length > 0) Deliver();
  TPESBufferPtr marker = demux_.pool.Get();
  if (!marker) return;
  marker->Length = 0;
  marker->EndOfStream = true;
  queue_.Push(marker);
}

// Requests a change that Deliver completes. Taking a request back before that returns to the
// former state at once, with no discontinuity.
void TPESData::SetEnabled(bool on) {
  if (on) {
    if (enable_ == enOff) enable_ = enSwitchingOn;
    else if (enable_ == enSwitchingOff) enable_ = enOn;
  } else {
    if (enable_ == enOn) enable_ = enSwitchingOff;
    else if (enable_ == enSwitchingOn) enable_ = enOff;
  }
}

void TPESData::Reset() {
  headerBytes_ = 0;
  firstBuffer_ = true;
  started_ = detected_ = newFormat_ = false;
  demux_.timeBase.Track(pin_) = TPtsTrack{};
  pesLeft_ = kOpen;
  lastContinuity_ = 0xFF;
  discontinuityPending_ = payloadSeen_ = false;
  // The flags are set by the demultiplexer and not found in the stream, so they outlive the
  // cleared format.
  const uint8_t flags = format_.Flags;
  ClearFormatInfo(format_);
  format_.Flags = flags;
  // Lets a disabled stream deliver the first buffer after a reset; Deliver then switches it off at
  // the next sync buffer.
  if (enable_ == enOff) enable_ = enSwitchingOff;
  TStreamData::Reset();
}

void TPESData::TakeFormat(const TFormatInfo& candidate, uint32_t changes, uint32_t message) {
  format_ = candidate;
  // The pin's type gets the format; its major type, subtype and format type stay.
  dshow::MediaType mt = demux_.host.PinMediaType(pin_).Get();
  const bool ok = pin_ == pinVideo ? FormatInfoToVideoType(format_, mt) : FormatInfoToAudioType(format_, mt);
  if (ok) demux_.host.PinMediaType(pin_).Set(mt);
  // Stays set until the reset, so that WaitForFormats can still read it after further detections.
  newFormat_ = newFormat_ || changes != 0;
  detected_ = true;
  if (demux_.state >= dsPaused) demux_.events.PostFormatChange(message, changes);
}

// ---- TVideoData

void TVideoData::Reset() {
  if (rendererSync_) rendererSync_->SetEvent();
  rate_.fill(TRateEntry{});
  rateIndex_ = -1;
  rateSum_ = 0;
  rateWrapped_ = false;
  TPESData::Reset();
}

bool TVideoData::ReadyToDeliver(TPESBuffer& buffer) {
  if (demux_.state < dsPaused) return false;
  if (!started_) {
    // Output begins once a clock stamp exists and either the format is known or a PES starts here.
    // Later buffers skip this test.
    if (buffer.ClockStamp == kNoTime || !(detected_ || buffer.Sync)) return false;
    started_ = true;
  }
  // Counted before Deliver may set the length to 0, so the rate is that of the stream, not of what
  // the pin gets.
  CountRate(buffer);
  return true;
}

bool TVideoData::CheckBuffer() {
  if (!current_) return false;
  if (current_->Sync) DetectFormat();
  // Once the renderer has what it needs while paused, the next AddData blocks on this event until
  // Run.
  if (rendererSync_ && demux_.state == dsPaused && demux_.host.RendererReady()) rendererSync_->ResetEvent();
  return true;
}

// Returns 1 when a format was taken, 0 when it is unchanged and -1 when none was found. The search
// works on a copy, so a failed one leaves format_ as it was.
int TVideoData::DetectFormat() {
  if (demux_.state == dsDetecting && detected_) return -1;
  TFormatInfo candidate = format_;
  const std::span<const uint8_t> data(current_->Data(), current_->Length);
  switch (demux_.videoKind) {
    case kindOtherVideo:
      if (detected_) return 0;
      break;
    case kindMpeg2: {
      // In normal running a sequence header is looked for only in the first 16 bytes; the in-depth
      // setting and the detecting state search the whole buffer.
      size_t n = std::min<size_t>(16, data.size());
      if (demux_.state == dsDetecting) {
        n = data.size();
        newFormat_ = true;
      } else if (demux_.mpeg2InDepth) {
        n = data.size();
      }
      if (FindMpeg2SequenceHeader(data.first(n), candidate) < 0) return -1;
      break;
    }
    case kindH264:
      // Unless the aspect ratio is to be followed, one parameter set is enough and later ones are
      // not parsed.
      if (!demux_.h264Aspect && detected_) return -1;
      if (FindH264Sps(data, candidate) < 0) return -1;
      break;
    default:
      return -1;
  }
  const uint32_t changes = CompareVideoFormat(candidate, format_);
  if (detected_ && changes == 0) return 0;
  TakeFormat(candidate, changes, kVideoFormatMessage);
  return 1;
}

// Keeps one ring entry per sync buffer. The sum holds the finished entries and not the one being
// filled; once the ring has wrapped, the entry about to be overwritten is taken off first.
void TVideoData::CountRate(const TPESBuffer& buffer) {
  if (buffer.Sync || rateIndex_ < 0) {
    if (rateIndex_ >= 0) rateSum_ += rate_[rateIndex_].Bytes;
    if (++rateIndex_ >= kRateEntries) {
      rateIndex_ = 0;
      rateWrapped_ = true;
    }
    if (rateWrapped_) rateSum_ -= rate_[rateIndex_].Bytes;
    rate_[rateIndex_] = {buffer.Length, demux_.timeBase.StreamClock()};
  } else {
    rate_[rateIndex_].Bytes += buffer.Length;
  }
}

// The bytes from the oldest entry up to the current one, over the time between their clocks.
// Entries of 1000, 2000 and 3000 bytes, 40 ms apart, give 3000 bytes in 2160000 ticks, or 37500
// bytes per second. A missing clock or one that has not advanced gives 0.
int32_t TVideoData::Rate() const {
  if (rateIndex_ < 1 && !rateWrapped_) return 0;
  const TRateEntry& oldest = rate_[rateWrapped_ ? (rateIndex_ + 1) % kRateEntries : 0];
  const int64_t current = rate_[rateIndex_].Clock;
  if (oldest.Clock == kNoTime || current == kNoTime || current - oldest.Clock <= 0) return 0;
  return int32_t(std::llround(double(rateSum_) / double(current - oldest.Clock) * 27000000.0));
}

// ---- TAudioData

bool TAudioData::ReadyToDeliver(TPESBuffer& buffer) {
  if (demux_.state < dsPaused) return false;
  if (started_) return true;
  // Audio starts at the beginning of a PES and with a known format, so the pin's type is set
  // before its first data.
  if (!buffer.Sync || !detected_) return false;
  started_ = true;
  return true;
}

bool TAudioData::CheckBuffer() {
  if (!current_) return false;
  if (!current_->Sync) return true;
  // A PES with a PTS must show a frame header, else false keeps the buffer open for more data.
  // Once a PTS has been seen, a PES without one passes unchecked.
  if (demux_.timeBase.Track(pinAudio).LastPts == kNoTime || current_->Pts != kNoTime) return DetectFormat() >= 0;
  return true;
}

int TAudioData::DetectFormat() {
  TFormatInfo candidate = format_;
  if (demux_.input == diAudioES) {
    if (demux_.audioKind == kindNoAudio && detected_) return 0;
    // The elementary stream parser has already read this frame's header into esFormat.
    candidate = demux_.esFormat;
  } else {
    if (demux_.state == dsDetecting && detected_) return -1;
    const std::span<const uint8_t> data(current_->Data(), current_->Length);
    // Once the stream is known a PES of one frame needs no following frame
    // to confirm it, else such PES would be held back and merged, losing PTS.
    if (detected_) candidate.Flags |= ffAcceptLastFrame;
    ptrdiff_t found = 0;
    switch (demux_.audioKind) {
      case kindMpegAudio: found = FindMpegAudioFormat(data, candidate); break;
      case kindAc3: found = FindAc3Format(data, candidate); break;
      case kindAac:
        if (demux_.aacFraming == aacAdts) {
          found = FindAdtsFormat(data, candidate);
        } else if (demux_.aacFraming == aacLatm) {
          found = FindLatmFormat(data, candidate);
        } else {
          // With the framing unknown, LATM is tried first, then ADTS on a fresh copy because the
          // failed search may have changed the candidate. The one that fits is remembered.
          uint8_t framing = aacLatm;
          found = FindLatmFormat(data, candidate);
          if (found < 0) {
            candidate = format_;
            framing = aacAdts;
            found = FindAdtsFormat(data, candidate);
          }
          if (found >= 0) {
            demux_.aacFraming = framing;
            if (demux_.state == dsDetecting) newFormat_ = true;
          }
        }
        break;
      default:
        if (detected_) return 0;
        break;
    }
    if (found < 0 && detected_ && demux_.audioKind == kindAac && demux_.aacFraming == aacLatm) {
      // A LATM frame that refers to the configuration sent earlier.
      const auto h = DecodeLatmHeader(data);
      if (h && h->SameStreamMux) return 0;
    }
    if (found < 0) return -1;
    // Drops the accept-last-frame flag that was set for this search only.
    candidate.Flags = format_.Flags;
  }
  // Taken over before the comparison, so a new bit rate alone does not count as a format change.
  format_.ByteRate = candidate.ByteRate;
  const uint32_t changes = CompareAudioFormat(candidate, format_);
  if (detected_ && changes == 0) return 0;
  TakeFormat(candidate, changes, kAudioFormatMessage);
  // The queue limit is a time span turned into bytes, so it can be set only when the byte rate is
  // known.
  if (demux_.state < dsPaused || format_.ByteRate <= 0) return 1;
  if (demux_.fileMode)
    queue_.SetByteLimit(AudioQueueByteLimit(format_.ByteRate, int32_t(demux_.fileMs)));
  else if (demux_.tvRadioMs > 0)
    queue_.SetByteLimit(AudioQueueByteLimit(format_.ByteRate, int32_t(demux_.tvRadioMs)));
  return 1;
}

// ---- TTSInput

bool TTSInput::Route(const uint8_t* p) {
  const int32_t pid = (p[1] & 0x1F) << 8 | p[2];
  // Video wins when both streams are given the same PID.
  const bool isVideo = pid == videoPid, isAudio = !isVideo && pid == audioPid;
  if (!isVideo && !isAudio && pid != pcrPid) {
    if (routing & 0x4) data_.AddPacket({p, dvb::TsPacketSize});
    return true;
  }
  // The clock needs an adaptation field of at least 7 bytes, one for flags and six for the value,
  // and the flag that announces it. It is read before the payload is added, so buffers begun by
  // this packet carry the new time.
  if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
    demux_.timeBase.UpdateClock(DecodePcr({p + 6, 6}));
    if (isVideo || isAudio) pcrPid = -1;  // the clock comes with the stream from now on
  }
  if (isVideo) return video_.AddPacket({p, dvb::TsPacketSize});
  if (isAudio) return audio_.AddPacket({p, dvb::TsPacketSize});
  return true;
}

bool TTSInput::AddData(const uint8_t* data, size_t length) {
  // A lone packet skips the gathering only when nothing is gathered before it.
  if (demux_.fileMode && !(length == dvb::TsPacketSize && data[0] == dvb::TsSyncByte && fill_ == 0))
    return Resync(data, length);
  bool ok = true;
  // Live input must start on a packet boundary. A packet without its sync byte is skipped, and a
  // tail shorter than a packet is dropped.
  for (size_t pos = 0; length - pos >= dvb::TsPacketSize; pos += dvb::TsPacketSize) {
    // The payload is copied out whole: ask for the packet four ahead while this one is routed.
    const uint8_t* ahead = data + pos + 4 * dvb::TsPacketSize;
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + 64);
    __builtin_prefetch(ahead + 128);
    __builtin_prefetch(ahead + dvb::TsPacketSize - 1);
    // Route stands first, so packets after a scrambled one are still routed.
    if (data[pos] == dvb::TsSyncByte) ok = Route(data + pos) && ok;
  }
  return ok;
}

bool TTSInput::Resync(const uint8_t* data, size_t length) {
  bool ok = true;
  while (demux_.state != dsStopped && length > 0) {
    Gather(gathered_, kGather, fill_, data, length);
    size_t pos = 0;
    while (fill_ - pos >= dvb::TsPacketSize) {
      if (gathered_[pos] == dvb::TsSyncByte) {
        ok = Route(gathered_.data() + pos) && ok;
        pos += dvb::TsPacketSize;
        continue;
      }
      // A sync byte counts only when the next packet starts with one too.
      ++pos;
      // The test reads one byte beyond a whole packet, so it stops while up to 189 bytes remain;
      // those wait for more input.
      while (fill_ - pos > dvb::TsPacketSize + 1 &&
             !(gathered_[pos] == dvb::TsSyncByte && gathered_[pos + dvb::TsPacketSize] == dvb::TsSyncByte))
        ++pos;
      if (fill_ - pos <= dvb::TsPacketSize + 1) break;
    }
    std::memmove(gathered_.data(), gathered_.data() + pos, fill_ - pos);
    fill_ -= pos;
  }
  return ok;
}

// ---- TPSInput

namespace {
constexpr size_t kPsView = 24;  // bytes kept in view for a header
}  // namespace

bool TPSInput::ReadHeader(size_t& pos) {
  size_t i = pos;
  while (fill_ - i >= kPsView && !(gathered_[i] == 0 && gathered_[i + 1] == 0 && gathered_[i + 2] == 1 &&
                                   gathered_[i + 3] >= 0xB9))
    ++i;
  // Moved even when the header is still incomplete, so that the bytes ruled out are not searched
  // again.
  pos = i;
  if (fill_ - i < kPsView) return false;
  const uint8_t* h = gathered_.data() + i;
  kind_ = 0;
  start_ = false;
  switch (h[3]) {
    case 0xB9: left_ = 4; return true;
    case 0xBA: {
      const int64_t scr = DecodeScr({h + 4, 6});
      if (scr != kNoTime) {
        demux_.timeBase.SetLastPcr(scr);
        demux_.timeBase.UpdateClock(scr);
      }
      // Fourteen bytes and the stuffing counted in the low three bits: a count of 3 gives 17.
      left_ = 14 + (h[13] & 7);
      return true;
    }
    case 0xBB: {
      // Twelve bytes, then three for each stream entry, which is known by its top bit: two entries
      // give 18.
      size_t skip = 12;
      while (i + skip < fill_ && (gathered_[i + skip] & 0x80)) skip += 3;
      if (i + skip >= fill_ && fill_ < gathered_.size()) return false;  // the stream list goes on
      left_ = skip;
      return true;
    }
    default: break;
  }
  left_ = size_t(h[4] << 8 | h[5]) + 6;
  const uint8_t id = h[3];
  const size_t headerLength = 9 + size_t(h[8]);
  if (id == videoId && id >= 0xE0 && id <= 0xEF) {
    kind_ = 1;
    if (h[7] & 0x80) {
      start_ = true;
      gathered_[i + 4] = gathered_[i + 5] = 0;  // open: delivered at the next PES with a PTS
    } else {
      // Its payload continues the current PES.
      left_ = left_ > headerLength ? left_ - headerLength : 0;
      pos += std::min(headerLength, fill_ - pos);
    }
  } else if (id == audioId) {
    if (id == 0xBD) {
      uint8_t sub = 0;
      if (substreamSearch) {
        if (i + headerLength >= fill_) return false;
        sub = gathered_[i + headerLength];
        // With no substream chosen, the first id from 0x80 to 0x87 is adopted. If another comes
        // first, the search ends and the stream is taken whole; once an id is set, packets of
        // other substreams are skipped.
        if (substreamId == 0 && sub >= 0x80 && sub <= 0x87) substreamId = sub;
        else if (sub != substreamId) {
          if (substreamId == 0) substreamSearch = false;
          if (!substreamSearch) sub = 0;
        }
      }
      // Tells AddPayload to skip four more bytes after the PES header.
      demux_.substreamConfigured = substreamSearch;
      if (sub == substreamId) kind_ = 2, start_ = true;
    } else if (id >= 0xC0 && id <= 0xDF) {
      kind_ = 2;
      start_ = true;
    }
  }
  return true;
}

void TPSInput::AddData(const uint8_t* data, size_t length) {
  while (demux_.state != dsStopped && length > 0) {
    Gather(gathered_, gathered_.size(), fill_, data, length);
    size_t pos = 0;
    // Up to 23 bytes stay behind for the next call, even in the middle of a PES.
    while (fill_ - pos >= kPsView) {
      if (left_ > 0) {
        const size_t take = std::min(left_, fill_ - pos);
        // A packet of no chosen or routed stream has no target; its bytes are counted off and
        // skipped.
        TPESData* target = kind_ == 1 && (routing & 1) ? static_cast<TPESData*>(&video_)
                           : kind_ == 2 && (routing & 2) ? static_cast<TPESData*>(&audio_)
                                                         : nullptr;
        if (target) target->AddPayload(gathered_.data() + pos, take, start_);
        start_ = false;
        left_ -= take;
        pos += take;
        continue;
      }
      if (!ReadHeader(pos)) break;
    }
    std::memmove(gathered_.data(), gathered_.data() + pos, fill_ - pos);
    fill_ -= pos;
  }
}

// ---- TESInput

ptrdiff_t TESInput::Search(std::span<const uint8_t> bytes) {
  TFormatInfo& info = demux_.esFormat;
  // What was ruled out holds only for the settings it was ruled out with.
  if (resumeKind_ != demux_.audioKind || resumeFraming_ != demux_.aacFraming || resumeFlags_ != info.Flags) {
    resume_ = adtsResume_ = {};
    resumeKind_ = demux_.audioKind;
    resumeFraming_ = demux_.aacFraming;
    resumeFlags_ = info.Flags;
  }
  switch (demux_.audioKind) {
    case kindMpegAudio:
    case kindMp3: return FindMpegAudioFormat(bytes, info, resume_);
    case kindAc3: return FindAc3Format(bytes, info, resume_);
    case kindAac: {
      if (demux_.aacFraming == aacAdts) return FindAdtsFormat(bytes, info, resume_);
      if (demux_.aacFraming == aacLatm) return FindLatmFormat(bytes, info, resume_);
      ptrdiff_t found = FindLatmFormat(bytes, info, resume_);
      if (found >= 0) {
        demux_.aacFraming = aacLatm;
        return found;
      }
      // Has its own resume position, because bytes ruled out for LATM may still begin an ADTS
      // frame.
      found = FindAdtsFormat(bytes, info, adtsResume_);
      if (found >= 0) demux_.aacFraming = aacAdts;
      return found;
    }
    default: return -1;
  }
}

// Returns the length of the frame at the front, or 0 when no valid header is there.
size_t TESInput::Parse(std::span<const uint8_t> bytes) {
  TFormatInfo& info = demux_.esFormat;
  switch (demux_.audioKind) {
    case kindMpegAudio:
    case kindMp3: {
      if (!ParseMpegAudioFormat(bytes, info)) return 0;
      const auto h = DecodeMpegAudioHeader(bytes);  // the length with this frame's padding
      return h ? size_t(std::max(h->FrameLength, 0)) : 0;
    }
    case kindAc3: return ParseAc3Format(bytes, info) ? size_t(std::max(info.FrameSize, 0)) : 0;
    case kindAac: {
      const bool ok = demux_.aacFraming == aacLatm ? ParseLatmFormat(bytes, info) : ParseAdtsFormat(bytes, info);
      return ok ? size_t(std::max(info.FrameSize, 0)) : 0;
    }
    default: return bytes.size();
  }
}

void TESInput::AddData(const uint8_t* data, size_t length) {
  // At least 1, so that the frame loop ends when the gathered bytes are used up.
  const size_t minHeader = std::max<size_t>(1, MinAudioHeaderBytes(demux_.audioKind));
  while (demux_.state != dsStopped && length > 0) {
    Gather(gathered_, gathered_.size(), fill_, data, length);
    size_t pos = 0;
    if (!locked_) {
      const ptrdiff_t found = Search({gathered_.data(), fill_});
      if (found < 0) {
        // A full buffer without a frame is thrown away; otherwise Gather could take nothing more
        // and the loop would not end.
        if (fill_ == gathered_.size()) {
          fill_ = 0;
          resume_ = adtsResume_ = {};
        }
        continue;
      }
      pos = size_t(found);
      locked_ = true;
      resume_ = adtsResume_ = {};  // a later search starts on bytes moved to the front
    }
    while (locked_ && fill_ - pos >= minHeader) {
      const size_t frame = Parse({gathered_.data() + pos, fill_ - pos});
      if (frame == 0 || frame > gathered_.size()) {
        // No header here, or a frame no buffer could hold: search again past it.
        locked_ = false;
        ++pos;
        break;
      }
      if (frame > fill_ - pos) break;  // the rest comes with the next call
      int64_t clock = demux_.timeBase.LastPcr();
      if (clock == kNoTime) clock = 0;
      audio_.AddFrame(gathered_.data() + pos, frame, clock / 300);
      pos += frame;
      const TFormatInfo& f = demux_.esFormat;
      if (demux_.audioKind == kindAac) {
        // The constant is 1024 x 27000000: at 48000 Hz a frame adds 576000 ticks, about 21.3 ms.
        if (f.SampleRate > 0) clock += int64_t(27648000000) / f.SampleRate;
      } else if (f.ByteRate > 0) {
        // The frame's length over the byte rate: 576 bytes at 24000 bytes per second add 648000
        // ticks, 24 ms.
        clock += int64_t(frame) * 27000000 / f.ByteRate;
      }
      // Advanced after AddFrame, so a frame carries the time at which it begins.
      demux_.timeBase.SetLastPcr(clock);
      demux_.timeBase.UpdateClock(clock);
    }
    std::memmove(gathered_.data(), gathered_.data() + pos, fill_ - pos);
    fill_ -= pos;
  }
}

}  // namespace streamengine
