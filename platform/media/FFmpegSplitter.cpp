/*
 * Turns the bytes of an upstream IAsyncReader into timed packets, with an output pin for each
 * usable audio or video stream. OpenInput probes the container and makes the pins; Pause from the
 * stopped state starts a thread in ReadLoop, which seeks if needed and queues packets on the pins
 * until the end, the stop position or StopReader. Outside times are 100 ns units from the
 * container's own start, kept in zero_. ReadLoop reads start_ without a lock, so SetPositions ends
 * the thread before moving it. Pause, Stop and SetPositions exclude one another through seekLock_.
 */
#include "platform/media/FFmpegSplitter.h"

#include <algorithm>

#include "platform/dshow/AsyncInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/StreamSubtype.h"
#include "platform/media/MediaLog.h"
#include "platform/media/SplitterTypes.h"
#include "platform/rtl/CodePage.h"

namespace media {

namespace {

constexpr AVRational kHundredNs = {1, int(dshow::UNITS)};
// Consecutive read errors after which the stream is given up.
constexpr int kMaxReadErrors = 32;

std::u16string Tag(const AVDictionary* dict, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0); e && e->value && *e->value)
      return rtl::Utf8ToUtf16(e->value);
  return {};
}

// In bytes: 1920x1080 gives 3,110,400 + 65,536 = 3,175,936, while 320x240 gives 180,736 and is
// raised to 1 MiB. An unknown picture size counts as 0 and also gets 1 MiB.
int32_t BufferSizeFor(const AVStream& s) {
  const AVCodecParameters& p = *s.codecpar;
  if (p.codec_type != AVMEDIA_TYPE_VIDEO) return 512 * 1024;
  // A compressed picture is rarely larger than the raw one.
  const int64_t raw = int64_t(std::clamp(p.width, 0, 8192)) * std::clamp(p.height, 0, 8192) * 3 / 2;
  return int32_t(std::clamp<int64_t>(raw + 64 * 1024, 1024 * 1024, 16 * 1024 * 1024));
}

}  // namespace

TFFmpegSplitter::TFFmpegSplitter()
    : TBCBaseFilter("Media file splitter", CLSID_FFmpegSplitter),
      input_(std::make_unique<TSplitterInputPin>(this, &lock_)) {}

TFFmpegSplitter::~TFFmpegSplitter() {
  // The reader holds plain pointers to the pins, so it is joined before they are destroyed.
  StopReader();
  outputs_.clear();
  retired_.clear();
}

dshow::TRegFilter TFFmpegSplitter::Registration() {
  dshow::TRegFilter reg;
  reg.Clsid = CLSID_FFmpegSplitter;
  reg.Name = "Media File Splitter";
  reg.Merit = dshow::MERIT_NORMAL;
  dshow::TRegFilterPin in;
  in.Direction = dshow::PINDIR_INPUT;
  // GUID_NULL as the last subtype stands for any stream, so containers not named here can reach
  // this filter too.
  for (const dshow::GUID& sub : {dshow::MEDIASUBTYPE_Avi, dshow::MEDIASUBTYPE_WAVE, dshow::MEDIASUBTYPE_MPEG1System,
                                 dshow::MEDIASUBTYPE_MPEG2_PROGRAM, dshow::MEDIASUBTYPE_Asf, com::GUID_NULL})
    in.Types.push_back({dshow::MEDIATYPE_Stream, sub});
  dshow::TRegFilterPin out;
  out.Direction = dshow::PINDIR_OUTPUT;
  out.Many = true;
  out.Zero = true;
  out.Types = {{dshow::MEDIATYPE_Video, com::GUID_NULL}, {dshow::MEDIATYPE_Audio, com::GUID_NULL}};
  reg.Pins = {in, out};
  return reg;
}

dshow::HRESULT TFFmpegSplitter::NonDelegatingQueryInterface(const dshow::IID& iid, void** out) {
  if (iid == dshow::IID_IMediaSeeking) return com::GetInterface(static_cast<dshow::IMediaSeeking*>(this), out);
  if (iid == dshow::IID_IAMMediaContent) return com::GetInterface(static_cast<dshow::IAMMediaContent*>(this), out);
  return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
}

int TFFmpegSplitter::GetPinCount() {
  std::lock_guard lock(lock_);
  return 1 + int(outputs_.size());
}

dshow::TBCBasePin* TFFmpegSplitter::GetPin(int n) {
  std::lock_guard lock(lock_);
  if (n == 0) return input_.get();
  if (n < 0 || size_t(n) > outputs_.size()) return nullptr;
  return outputs_[size_t(n - 1)].get();
}

dshow::HRESULT TFFmpegSplitter::OpenInput(dshow::IPin* upstream) {
  auto reader = com::QueryAs<dshow::IAsyncReader>(upstream, dshow::IID_IAsyncReader);
  if (!reader) return com::E_NOINTERFACE;
  if (!avio_.Open(std::make_shared<TAsyncReaderSource>(reader.Get()))) return com::VFW_E_TYPE_NOT_ACCEPTED;
  AVFormatContext* fmt = avio_.Format();
  int videos = 0, audios = 0;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream& s = *fmt->streams[i];
    const auto type = SplitterMediaType(s);
    if (!type) {
      if (s.codecpar && s.codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
        MediaLog(std::string("Splitter: stream without a decoder type: ") + avcodec_get_name(s.codecpar->codec_id));
      fmt->streams[i]->discard = AVDISCARD_ALL;
      continue;
    }
    const bool video = type->majortype == dshow::MEDIATYPE_Video;
    std::u16string name = video ? u"Video" : u"Audio";
    const int number = video ? ++videos : ++audios;
    // Numbers count per kind and show from the second on: a second audio stream tagged "ger"
    // becomes "Audio 2 [ger]". The code "und" means undetermined.
    if (number > 1) name += u" " + rtl::Utf8ToUtf16(std::to_string(number));
    if (const std::u16string lang = Tag(s.metadata, {"language"}); !lang.empty() && lang != u"und")
      name += u" [" + lang + u"]";
    // The pin keeps the libavformat stream index, which differs from its place in outputs_ once a
    // stream has been skipped.
    outputs_.push_back(std::make_unique<TSplitterOutputPin>(this, &lock_, name, int(i), *type, BufferSizeFor(s)));
  }
  if (outputs_.empty()) {
    MediaLog("Splitter: the container has no audio or video stream");
    avio_.Close();
    return com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  title_ = Tag(fmt->metadata, {"title"});
  author_ = Tag(fmt->metadata, {"artist", "author", "album_artist"});
  description_ = Tag(fmt->metadata, {"description", "comment"});
  copyright_ = Tag(fmt->metadata, {"copyright"});
  // Containers need not begin at 0: a start_time of 1,400,000 us gives 14,000,000 units, taken off
  // packet times and added back for a seek.
  zero_ = fmt->start_time != AV_NOPTS_VALUE ? av_rescale_q(fmt->start_time, AV_TIME_BASE_Q, kHundredNs) : 0;
  // Lets the first run from 0 go without a seek, so sources that can only be read forward play as
  // well.
  fresh_ = true;
  start_ = 0;
  stop_ = dshow::MAX_TIME;
  return com::S_OK;
}

void TFFmpegSplitter::CloseInput() {
  // The thread uses both the pins and avio_, so it must end before either is taken away.
  StopReader();
  for (auto& pin : outputs_) {
    if (auto peer = pin->GetConnected()) {
      peer->Disconnect();
      pin->Disconnect();
    }
  }
  // Callers may still hold the pins (a graph disconnecting all pins of the
  // filter in turn): they live on, hidden, as long as the filter.
  for (auto& pin : outputs_) retired_.push_back(std::move(pin));
  outputs_.clear();
  avio_.Close();
  title_.clear();
  author_.clear();
  description_.clear();
  copyright_.clear();
}

dshow::HRESULT TFFmpegSplitter::Pause() {
  std::lock_guard seek(seekLock_);
  // Read before the base class changes the state: only the step from stopped starts a reader,
  // while pausing a running filter leaves the present one at work.
  const bool wasStopped = IsStopped();
  const dshow::HRESULT hr = TBCBaseFilter::Pause();
  if (com::SUCCEEDED(hr) && wasStopped) StartReader();
  return hr;
}

dshow::HRESULT TFFmpegSplitter::Stop() {
  std::lock_guard seek(seekLock_);
  StopReader();
  return TBCBaseFilter::Stop();
}

void TFFmpegSplitter::StartReader() {
  // joinable() stays true after ReadLoop has returned, until StopReader joins the thread; a reader
  // that reached the end is therefore not started again here.
  if (!avio_.Format() || reader_.joinable()) return;
  stopReading_ = false;
  packets_ = 0;
  reader_ = std::thread([this] { ReadLoop(); });
}

void TFFmpegSplitter::StopReader() {
  // Set before the join: ReadLoop tests the flag before each read, and once it is set also leaves
  // out the final end-of-stream calls.
  stopReading_ = true;
  for (auto& pin : outputs_) pin->Abort();
  if (reader_.joinable()) reader_.join();
}

void TFFmpegSplitter::ReadLoop() {
  AVFormatContext* fmt = avio_.Format();
  char text[128];
  // The container stands where the last run left it, so every run but a first one from 0 has to
  // seek.
  if (!fresh_ || start_ > 0) {
    const int64_t target = av_rescale_q(start_ + zero_, kHundredNs, AV_TIME_BASE_Q);
    // With stream -1 the target is in microseconds: start_ 50,000,000 and zero_ 14,000,000 give
    // 6,400,000. BACKWARD asks for a point at or before it, so that decoding can begin at a key
    // frame.
    int ret = av_seek_frame(fmt, -1, target, AVSEEK_FLAG_BACKWARD);
    // The second try accepts a point on either side of the target. If it fails too, reading goes
    // on from where the container stands.
    if (ret < 0) ret = avformat_seek_file(fmt, -1, INT64_MIN, target, INT64_MAX, 0);
    if (ret < 0) MediaLog(std::string("Splitter: seek failed: ") + std::string(FFmpegError(ret, text)));
  }
  fresh_ = false;
  // Which output pin each stream goes to, and whether it has had its first sample.
  std::vector<TSplitterOutputPin*> pins(fmt->nb_streams, nullptr);
  std::vector<bool> started(fmt->nb_streams, false), ended(fmt->nb_streams, false);
  size_t open = 0;
  for (auto& pin : outputs_) {
    if (!pin->IsConnected()) continue;
    pins[size_t(pin->Stream())] = pin.get();
    pin->QueueNewSegment(start_, stop_, 1.0);
    ++open;
  }
  TPacketPtr packet(av_packet_alloc());
  int errors = 0;
  while (!stopReading_ && open > 0 && packet) {
    const int ret = av_read_frame(fmt, packet.get());
    if (ret == AVERROR(EAGAIN)) continue;
    if (ret < 0) {
      // A failed read at the end of the bytes counts as the end of the stream, not as an error.
      if (ret == AVERROR_EOF || avio_feof(fmt->pb)) break;
      MediaLog(std::string("Splitter: read error: ") + std::string(FFmpegError(ret, text)));
      if (++errors >= kMaxReadErrors) break;
      continue;
    }
    errors = 0;
    const size_t index = size_t(packet->stream_index);
    TSplitterOutputPin* pin = index < pins.size() ? pins[index] : nullptr;
    if (!pin || ended[index] || packet->size <= 0) {
      av_packet_unref(packet.get());
      continue;
    }
    const AVStream& s = *fmt->streams[index];
    TSplitterPacket p;
    // The decoding time stands in for a missing presentation time. With neither, the sample goes
    // out without a time and skips the stop check.
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE) {
      const dshow::REFERENCE_TIME at = av_rescale_q(ts, s.time_base, kHundredNs) - zero_;
      if (stop_ != dshow::MAX_TIME && at >= stop_) {
        // Past the stop position: this stream is done.
        ended[index] = true;
        pin->QueueEndOfStream();
        --open;
        av_packet_unref(packet.get());
        continue;
      }
      p.HasTime = true;
      // Times count from the segment start: a key frame at 48,000,000 ahead of a start of
      // 50,000,000 gets -2,000,000.
      p.Start = at - start_;
      p.Stop = p.Start + std::max<dshow::REFERENCE_TIME>(1, av_rescale_q(packet->duration, s.time_base, kHundredNs));
    }
    p.Discontinuity = !started[index];
    started[index] = true;
    p.Packet.reset(av_packet_alloc());
    if (!p.Packet) break;
    // Hands the data over without a copy and leaves packet blank for the next read.
    av_packet_move_ref(p.Packet.get(), packet.get());
    if (pin->Queue(std::move(p))) ++packets_;
  }
  if (stopReading_) return;
  if (errors >= kMaxReadErrors) MediaLog("Splitter: giving up after repeated read errors");
  // Streams that passed the stop position had their end of stream in the loop and must not get a
  // second one.
  for (size_t i = 0; i < pins.size(); ++i)
    if (pins[i] && !ended[i]) pins[i]->QueueEndOfStream();
}

bool TFFmpegSplitter::Seekable() {
  AVFormatContext* fmt = avio_.Format();
  return fmt && fmt->pb && (fmt->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

dshow::HRESULT TFFmpegSplitter::GetCapabilities(uint32_t* caps) {
  if (!caps) return com::E_POINTER;
  *caps = dshow::AM_SEEKING_CanGetCurrentPos | dshow::AM_SEEKING_CanGetStopPos | dshow::AM_SEEKING_CanGetDuration;
  if (Seekable())
    *caps |= dshow::AM_SEEKING_CanSeekAbsolute | dshow::AM_SEEKING_CanSeekForwards | dshow::AM_SEEKING_CanSeekBackwards;
  return com::S_OK;
}

// Leaves in *caps the wanted bits that are present: S_OK if that is all of them (also when none
// were wanted), S_FALSE for some, E_FAIL for none.
dshow::HRESULT TFFmpegSplitter::CheckCapabilities(uint32_t* caps) {
  if (!caps) return com::E_POINTER;
  uint32_t have = 0;
  GetCapabilities(&have);
  const uint32_t wanted = *caps;
  *caps &= have;
  if (*caps == wanted) return com::S_OK;
  return *caps ? com::S_FALSE : com::E_FAIL;
}

dshow::HRESULT TFFmpegSplitter::IsFormatSupported(const dshow::GUID* format) {
  if (!format) return com::E_POINTER;
  return *format == dshow::TIME_FORMAT_MEDIA_TIME ? com::S_OK : com::S_FALSE;
}

dshow::HRESULT TFFmpegSplitter::QueryPreferredFormat(dshow::GUID* format) {
  if (!format) return com::E_POINTER;
  *format = dshow::TIME_FORMAT_MEDIA_TIME;
  return com::S_OK;
}

dshow::HRESULT TFFmpegSplitter::GetTimeFormat(dshow::GUID* format) { return QueryPreferredFormat(format); }

dshow::HRESULT TFFmpegSplitter::IsUsingTimeFormat(const dshow::GUID* format) { return IsFormatSupported(format); }

dshow::HRESULT TFFmpegSplitter::SetTimeFormat(const dshow::GUID* format) {
  if (!format) return com::E_POINTER;
  return *format == dshow::TIME_FORMAT_MEDIA_TIME ? com::S_OK : com::E_INVALIDARG;
}

dshow::HRESULT TFFmpegSplitter::GetDuration(int64_t* duration) {
  if (!duration) return com::E_POINTER;
  std::lock_guard lock(lock_);
  AVFormatContext* fmt = avio_.Format();
  if (!fmt || fmt->duration == AV_NOPTS_VALUE || fmt->duration < 0) return com::E_NOTIMPL;
  *duration = av_rescale_q(fmt->duration, AV_TIME_BASE_Q, kHundredNs);
  return com::S_OK;
}

// Without a stop position the duration answers. GetDuration takes lock_ again while it is held
// here, so lock_ has to be recursive.
dshow::HRESULT TFFmpegSplitter::GetStopPosition(int64_t* stop) {
  if (!stop) return com::E_POINTER;
  std::lock_guard lock(lock_);
  if (stop_ != dshow::MAX_TIME) {
    *stop = stop_;
    return com::S_OK;
  }
  return GetDuration(stop);
}

// The start of the segment last set, not the progress of play; it changes only in SetPositions and
// OpenInput.
dshow::HRESULT TFFmpegSplitter::GetCurrentPosition(int64_t* current) {
  if (!current) return com::E_POINTER;
  std::lock_guard lock(lock_);
  *current = start_;
  return com::S_OK;
}

dshow::HRESULT TFFmpegSplitter::ConvertTimeFormat(int64_t* target, const dshow::GUID* targetFormat, int64_t source,
                                                  const dshow::GUID* sourceFormat) {
  if (!target) return com::E_POINTER;
  const auto isMediaTime = [](const dshow::GUID* f) { return !f || *f == dshow::TIME_FORMAT_MEDIA_TIME; };
  if (!isMediaTime(targetFormat) || !isMediaTime(sourceFormat)) return com::E_INVALIDARG;
  *target = source;
  return com::S_OK;
}

// With a reader present, a new start follows a fixed order: begin the flush, join the reader,
// change the positions, end the flush, restart delivery and reader. Without one the positions are
// just stored, and the next start from Pause uses them.
dshow::HRESULT TFFmpegSplitter::SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                                             uint32_t stopFlags) {
  std::lock_guard seek(seekLock_);
  if (!avio_.Format()) return com::VFW_E_WRONG_STATE;
  const uint32_t how = currentFlags & dshow::AM_SEEKING_PositioningBitsMask;
  const uint32_t stopHow = stopFlags & dshow::AM_SEEKING_PositioningBitsMask;
  dshow::REFERENCE_TIME newStart = start_, newStop = stop_;
  if (current && how == dshow::AM_SEEKING_AbsolutePositioning) newStart = *current;
  // Relative to the stored start, not to the play position: start_ 50,000,000 with +20,000,000
  // gives 70,000,000.
  if (current && how == dshow::AM_SEEKING_RelativePositioning) newStart = start_ + *current;
  if (stop && stopHow == dshow::AM_SEEKING_AbsolutePositioning) newStop = *stop;
  // MAX_TIME means no stop position; a relative stop then changes nothing, since adding to it
  // could overflow.
  if (stop && stopHow == dshow::AM_SEEKING_RelativePositioning && stop_ != dshow::MAX_TIME) newStop = stop_ + *stop;
  const bool moves = current && how != dshow::AM_SEEKING_NoPositioning;
  if (moves && !Seekable()) return com::E_FAIL;
  newStart = std::max<dshow::REFERENCE_TIME>(0, newStart);
  if (!moves) {
    // A new stop alone applies from the next segment.
    std::lock_guard lock(lock_);
    stop_ = newStop;
    return com::S_OK;
  }
  // Also true for a reader that has run to the end, so a seek after the end starts reading again.
  const bool active = reader_.joinable();
  if (active) {
    // Beginning the flush downstream first releases a pin blocked in delivering a sample;
    // otherwise the join could wait on it.
    for (auto& pin : outputs_)
      if (pin->IsConnected()) pin->DeliverBeginFlush();
    StopReader();
    for (auto& pin : outputs_)
      if (pin->IsConnected()) pin->StopDelivery();
  }
  {
    std::lock_guard lock(lock_);
    start_ = newStart;
    stop_ = newStop;
    // Makes the next ReadLoop seek even when the new start is 0.
    fresh_ = false;
  }
  if (active) {
    for (auto& pin : outputs_)
      if (pin->IsConnected()) {
        // The flush has to end before new samples arrive, as downstream refuses them while
        // flushing.
        pin->DeliverEndFlush();
        pin->StartDelivery();
      }
    StartReader();
  }
  return com::S_OK;
}

dshow::HRESULT TFFmpegSplitter::GetPositions(int64_t* current, int64_t* stop) {
  dshow::HRESULT hr = com::S_OK;
  if (current) hr = GetCurrentPosition(current);
  if (stop && com::SUCCEEDED(hr)) hr = GetStopPosition(stop);
  return hr;
}

dshow::HRESULT TFFmpegSplitter::GetAvailable(int64_t* earliest, int64_t* latest) {
  if (earliest) *earliest = 0;
  if (latest) return GetDuration(latest);
  return com::S_OK;
}

dshow::HRESULT TFFmpegSplitter::SetRate(double rate) { return rate == 1.0 ? com::S_OK : com::E_INVALIDARG; }

dshow::HRESULT TFFmpegSplitter::GetRate(double* rate) {
  if (!rate) return com::E_POINTER;
  *rate = 1.0;
  return com::S_OK;
}

dshow::HRESULT TFFmpegSplitter::GetPreroll(int64_t* preroll) {
  if (!preroll) return com::E_POINTER;
  *preroll = 0;
  return com::S_OK;
}

// Empty text is reported as not found, which is also the answer of the getters that pass {}. On
// success the caller owns the string and frees it.
dshow::HRESULT TFFmpegSplitter::Text(const std::u16string& text, com::BSTR* value) {
  if (!value) return com::E_POINTER;
  *value = nullptr;
  std::lock_guard lock(lock_);
  if (text.empty()) return com::VFW_E_NOT_FOUND;
  *value = com::SysAllocString(text.c_str());
  return *value ? com::S_OK : com::E_OUTOFMEMORY;
}

}  // namespace media
