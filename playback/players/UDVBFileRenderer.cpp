/*
 * Plays a media file by probing it for a service and pushing its bytes into the source filter. The
 * constructor probes, derives the tuning record, builds the graph and opens the reader; Play,
 * Pause, Stop and SetPosition then pair a graph state change with attaching or detaching the
 * reader's callback. Two functions turn probed elements into media types, which SetSourcePids
 * hands to the filter. service_ is shared by nearly all of this: its Selected flags steer the
 * choice of element, and its ByteRate converts between seconds and file offsets.
 */
#include "playback/players/UDVBFileRenderer.h"

#include <cmath>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "playback/players/UFileRenderer.h"
#include "streamengine/probes/UAudioESReader.h"
#include "streamengine/probes/UPSReader.h"
#include "streamengine/probes/UTSReader.h"

namespace playback::players {

namespace {

using streamengine::TElement;
using streamengine::TService;

// The first element of the given kinds, replaced by a later selected one.
const TElement* FileElementOf(const TService& service, uint8_t lowKind, uint8_t highKind) {
  const TElement* found = nullptr;
  for (const TElement& e : service.Elements) {
    if (e.Kind < lowKind || e.Kind > highKind) continue;
    // With three matching elements of which the second is selected, the second is returned; with
    // two selected ones the later wins. The pointer refers into service.Elements, so it must not
    // outlive a change to that list.
    if (!found || e.Selected) found = &e;
  }
  return found;
}

void FileFillVideoHeader(dshow::VideoInfoHeader2& h, const TElement& e) {
  h.Source.Right = e.Width;
  h.Source.Bottom = e.Height;
  h.Bmi.Width = e.Width;
  h.Bmi.Height = e.Height;
  h.PictAspectRatioX = uint32_t(e.AspectX);
  h.PictAspectRatioY = uint32_t(e.AspectY);
  h.InterlaceFlags = e.Interlaced ? 1 : 0;
  // FrameRate counts thousandths of a frame per second and the result is in 100 ns units: 25000
  // gives 400000, or 40 ms. A rate of zero keeps the caller's preset and avoids the division.
  if (e.FrameRate > 0) h.AvgTimePerFrame = int64_t(10000000000LL / e.FrameRate);
}

}  // namespace

// Both outputs stay untouched when false is returned. The position belongs to the chosen format
// and must reach SetMediaType together with it: 4 for H.264, 0 for MPEG-2.
bool FileVideoMediaType(const TService& service, dshow::MediaType& mt, int32_t& position) {
  const TElement* e = FileElementOf(service, streamengine::ekMpeg2Video, streamengine::ekH264Video);
  if (!e) return false;
  if (e->Kind == streamengine::ekH264Video) {
    dshow::VideoInfoHeader2 h;
    h.Source = h.Target = {0, 0, 1920, 1080};
    h.BitRate = 10000000;
    h.AvgTimePerFrame = 400000;
    h.InterlaceFlags = 1;
    h.PictAspectRatioX = 16;
    h.PictAspectRatioY = 9;
    h.Bmi.Width = 1920;
    h.Bmi.Height = 1080;
    h.Bmi.Compression = com::MakeFourCC('H', '2', '6', '4');
    // Has to follow the presets, because it replaces size, aspect and interlacing with the probed
    // values.
    FileFillVideoHeader(h, *e);
    mt = dshow::MediaType(dshow::MEDIATYPE_Video, dshow::MEDIASUBTYPE_H264, dshow::FORMAT_VideoInfo2,
                          dshow::BuildVideoInfoHeader2(h));
    position = 4;
    return true;
  }
  dshow::Mpeg2VideoInfo v;
  v.Hdr.Source = v.Hdr.Target = {0, 0, 720, 576};
  v.Hdr.BitRate = 4000000;
  v.Hdr.AvgTimePerFrame = 400000;
  v.Hdr.PictAspectRatioX = 4;
  v.Hdr.PictAspectRatioY = 3;
  v.Hdr.Bmi.Width = 720;
  v.Hdr.Bmi.Height = 576;
  v.Hdr.Bmi.BitCount = 24;
  v.Profile = e->Profile > 0 ? uint32_t(e->Profile) : 2;
  v.Level = e->Level > 0 ? uint32_t(e->Level) : 2;
  v.SequenceHeader = e->HeaderData;
  FileFillVideoHeader(v.Hdr, *e);
  auto block = dshow::BuildMpeg2VideoInfo(v);
  // The fixed part and the header rounded up to whole 32-bit words, at least one.
  const size_t headerRoom = std::max<size_t>(4, (e->HeaderData.size() + 3) / 4 * 4);
  // The 4 is taken off because the structure already counts the first word of the sequence header.
  // A 10-byte header gets (10 + 3) / 4 * 4 = 12 bytes of room, an empty one 4, and the padding is
  // zero.
  block.resize(dshow::MPEG2VIDEOINFO_SIZE - 4 + headerRoom, 0);
  mt = dshow::MediaType(dshow::MEDIATYPE_Video, dshow::MEDIASUBTYPE_MPEG2_VIDEO, dshow::FORMAT_MPEG2Video, block);
  position = 0;
  return true;
}

bool FileAudioMediaType(const TService& service, dshow::MediaType& mt, int32_t& position) {
  const TElement* e = FileElementOf(service, streamengine::ekMpegAudio, streamengine::ekAacAudio);
  if (!e) return false;
  const uint32_t rate = e->SampleRate > 0 ? uint32_t(e->SampleRate) : 48000;
  // AudioMode, not Kind, picks the format from here on; a mode that is neither AC-3 nor AAC ends
  // in the MPEG layer 2 block at the bottom.
  if (e->AudioMode == streamengine::kMpgAudioModeAc3) {
    dshow::DolbyAc3WaveFormat w;
    // The numbers agree with each other at 48 kHz: an AC-3 frame of 1536 samples lasts 32 ms, and
    // 56000 bytes per second times 0.032 is 1792.
    w.Wfx = {0x2000, 6, rate, 56000, 1792, 0, 5};
    w.BigEndian = 1;
    mt = dshow::MediaType(dshow::MEDIATYPE_Audio, dshow::MEDIASUBTYPE_DOLBY_AC3, dshow::FORMAT_WaveFormatEx,
                          dshow::BuildDolbyAc3WaveFormat(w));
    position = 2;
    return true;
  }
  if (e->AudioMode == streamengine::kMpgAudioModeAac) {
    const auto& config = e->HeaderData;
    // The extra-data size in the wave format is a 16-bit field, so the configuration is cut to
    // what it can express, and the same n bounds the bytes appended.
    const size_t n = std::min<size_t>(config.size(), 0xFFFF);
    dshow::WaveFormatEx w{0x00FF, 2, rate, 8000, 0, 0, uint16_t(n)};
    mt = dshow::MediaType(dshow::MEDIATYPE_Audio, dshow::FourCCGUID(0x00FF), dshow::FORMAT_WaveFormatEx,
                          dshow::BuildWaveFormatEx(w, std::span<const uint8_t>(config.data(), n)));
    position = 5;
    return true;
  }
  dshow::Mpeg1WaveFormat w;
  // Mode 3 is single channel, anything else counts as two. 24000 bytes per second is the 192000
  // bit/s set below, and a 1152-sample frame at 48 kHz then takes 576 bytes.
  w.Wfx = {0x0050, uint16_t(e->AudioMode == 3 ? 1 : 2), rate, 24000, 576, 0, 22};
  w.HeadLayer = 2;        // ACM_MPEG_LAYER2
  w.HeadBitrate = 192000;
  w.HeadMode = 1;         // ACM_MPEG_STEREO
  w.HeadModeExt = 1;
  w.HeadEmphasis = 1;
  w.HeadFlags = 0x10;     // ACM_MPEG_ID_MPEG1
  mt = dshow::MediaType(dshow::MEDIATYPE_Audio, dshow::MEDIASUBTYPE_MPEG2_AUDIO, dshow::FORMAT_WaveFormatEx,
                        dshow::BuildMpeg1WaveFormat(w));
  position = 1;
  return true;
}

std::string FileAudioName(const TElement& element, int32_t index) {
  std::string name;
  // Zero characters are dropped, so a language field holding nothing but zeros counts as empty and
  // gets the numbered name.
  for (char c : element.Language)
    if (c) name += c;
  if (name.empty()) name = "Audio " + std::to_string(index);
  if (element.Kind == streamengine::ekAc3Audio) name += " ac3";
  return name;
}

TDVBFileRenderer::TDVBFileRenderer(const std::string& fileName, win::HWND notifyWindow, rtl::IFileSystem& files)
    : fileName_(fileName) {
  NotifyWindow = notifyWindow;
  fileKind_ = GetMediaFileKind(fileName_);
  switch (fileKind_) {
    case 1: probe_ = std::make_unique<streamengine::TTSReader>(fileName_, files); break;
    case 2: probe_ = std::make_unique<streamengine::TPSReader>(fileName_, files); break;
    case 3: probe_ = std::make_unique<streamengine::TAudioESReader>(fileName_, streamengine::ekMpegAudio, files); break;
    case 4: probe_ = std::make_unique<streamengine::TAudioESReader>(fileName_, streamengine::ekAc3Audio, files); break;
    default: break;
  }
  // On this path reader_ is not created. The playback and seek methods test it first, so a file
  // without a service leaves an idle object instead of raising an error.
  if (!probe_ || probe_->Found() <= 0 || !probe_->GetService(0, service_)) {
    std::string why = probe_ ? probe_->ErrorText() : std::string("not an MPEG file");
    Log("DVB file player: no service in " + fileName_ + (why.empty() ? "" : ": " + why));
    return;
  }
  tuning_ = streamengine::ServiceToTuningRec(service_);
  ResetStreams();
  BuildGraph(false);
  chunkSize_ = fileKind_ == 2 ? kFileChunkPS : kFileChunkTS;
  reader_ = std::make_unique<streamengine::TAsyncFileReader>(fileName_, chunkSize_, files);
  // The list stores indexes into service_.Elements, not PIDs: video, MPEG audio and AC-3 in that
  // order give 1 and 2. Other audio kinds are not offered as tracks.
  for (size_t i = 0; i < service_.Elements.size() && audioCount_ < kMaxFileAudioItems; ++i) {
    const uint8_t kind = service_.Elements[i].Kind;
    if (kind == streamengine::ekMpegAudio || kind == streamengine::ekAc3Audio)
      audioItems_[size_t(audioCount_++)] = int32_t(i);
  }
}

TDVBFileRenderer::~TDVBFileRenderer() {
  // Deliveries must end first, because the callback uses this object and sourceSet_. Stop still
  // rewinds through reader_, so the reader is freed after it and the filter interface last.
  DetachReader();
  Stop();
  reader_.reset();
  probe_.reset();
  sourceSet_.Reset();
}

void TDVBFileRenderer::DetachReader() {
  if (reader_) reader_->SetCallback({});
}

void TDVBFileRenderer::AttachReader() {
  if (!reader_) return;
  if (fileKind_ == 1) {
    reader_->SetCallback(hardware::BufferMethod<&TDVBBaseRenderer::ProcessPackets>(static_cast<TDVBBaseRenderer*>(this)));
    return;
  }
  // Program and audio streams are no packets: the bytes only go to the filter.
  reader_->SetCallback({[](void* o, const uint8_t* data, int32_t length) {
                          // o is the this pointer registered beside the function, as the lambda
                          // captures nothing.
                          auto* self = static_cast<TDVBFileRenderer*>(o);
                          if (self->sourceSet_ && length > 0) self->sourceSet_->AddData(data, uint32_t(length));
                        },
                        this});
}

bool TDVBFileRenderer::SetSourcePids() {
  if (!sourceSet_) return false;
  streamengine::TSourcePids pids;
  pids.VideoPid = SourceVideoWord(tuning_);
  pids.AudioPid = SourceAudioWord(tuning_);
  pids.Flags = fileKind_ == 2 ? uint32_t(streamengine::spProgramStream) : AudioElementFile() ? uint32_t(streamengine::spAudioES) : 0u;
  // Saved before the call, since SetPids gets the record by address and the upper half of Flags is
  // read afterwards as the filter version: 0x02060000 yields 0x0206.
  sourceFlags_ = pids.Flags;
  if (com::FAILED(sourceSet_->SetPids(&pids))) return false;
  filterVersion_ = uint16_t(pids.Flags >> 16);
  dshow::MediaType mt;
  int32_t position = 0;
  if (core::IsValidPid(tuning_.VPID) && FileVideoMediaType(service_, mt, position))
    sourceSet_->SetMediaType(&mt, position);
  if (core::IsValidPid(tuning_.APID) && FileAudioMediaType(service_, mt, position))
    sourceSet_->SetMediaType(&mt, position);
  sourceSet_->SetFileMode(true);
  if (filterVersion_ > 0x0205) sourceSet_->SetNotifyWindow(NotifyWindow, WM_DVBSOURCE, 0xFFFF, 0);
  // Bare audio files need a filter newer than 0x0202; with an older one the result is false
  // although the settings above were already made.
  return !(AudioElementFile() && filterVersion_ <= 0x0202);
}

void TDVBFileRenderer::Play() {
  if (!reader_) return;
  // The graph runs before data is let in; Pause goes the opposite way and cuts the data off first.
  TRenderer::SetState(kStateRunning, true);
  AttachReader();
}

void TDVBFileRenderer::Pause() {
  if (!reader_) return;
  DetachReader();
  TRenderer::SetState(kStatePaused, true);
}

void TDVBFileRenderer::Stop() {
  if (State == kStateStopped) return;
  DetachReader();
  TRenderer::SetState(kStateStopped, true);
  // Comes after the state change, so SetPosition finds nothing running to resume and merely
  // rewinds.
  SetPosition(0);
}

double TDVBFileRenderer::GetPosition() {
  if (!reader_ || service_.ByteRate <= 0) return 0;
  // Asking for the position also ends playback: once the reader has reached the file size, Stop
  // rewinds it and the value returned below is that of the new position.
  if (reader_->Position() >= reader_->GetFileSize()) Stop();
  return double(reader_->Position()) / service_.ByteRate;
}

void TDVBFileRenderer::SetPosition(double seconds) {
  if (!reader_) return;
  const uint8_t state = State;
  DetachReader();
  TRenderer::SetState(kStateStopped, true);
  // Negative times clamp to the start. At 500000 bytes per second, 2.5 seconds lands on offset
  // 1250000.
  reader_->Seek(int64_t(std::llround(service_.ByteRate * std::max(seconds, 0.0))));
  // Only a running player starts again; a paused one is left stopped.
  if (state == kStateRunning) Play();
}

double TDVBFileRenderer::GetDuration() {
  if (!reader_ || service_.ByteRate <= 0) return 0;
  return double(reader_->GetFileSize()) / service_.ByteRate;
}

void TDVBFileRenderer::GetTimeshiftRange(double& total, double& current) {
  total = current = 0;
  if (!reader_ || service_.ByteRate <= 0) return;
  // The whole file counts as the timeshift buffer, so the total equals GetDuration. Unlike
  // GetPosition, reading this never stops playback.
  total = double(reader_->GetFileSize()) / service_.ByteRate;
  current = double(reader_->Position()) / service_.ByteRate;
}

void TDVBFileRenderer::SeekTimeshift(double seconds) {
  if (reader_) reader_->Seek(int64_t(std::llround(service_.ByteRate * std::max(seconds, 0.0))));
}

std::string TDVBFileRenderer::GetAudioName(int32_t index) {
  const int32_t item = AudioItem(index);
  if (item < 0) return {};
  return FileAudioName(service_.Elements[size_t(item)], index);
}

void TDVBFileRenderer::SelectAudio(int32_t index) {
  if (index == audioIndex_ || index < 0 || index >= audioCount_) return;
  const uint8_t state = State;
  if (state != kStateStopped) {
    DetachReader();
    TRenderer::SetState(kStateStopped, true);
  }
  // The old flag has to go, because FileElementOf takes the last selected element and would
  // otherwise keep an old track that lies behind the new one.
  if (audioIndex_ >= 0 && audioIndex_ < audioCount_) service_.Elements[size_t(audioItems_[size_t(audioIndex_)])].Selected = false;
  service_.Elements[size_t(audioItems_[size_t(index)])].Selected = true;
  // The tuning record is derived from the Selected flags, so it is rebuilt after they change and
  // before the PIDs are published.
  tuning_ = streamengine::ServiceToTuningRec(service_);
  PublishPids();
  audioIndex_ = index;
  if (SwitchAudioKind() && SetSourcePids() && state == kStateRunning) Play();
}

}  // namespace playback::players
