/*
 * Turns stored elementary streams into a running decode that tests can compare with reference
 * checksums. LoadPes reads the packets, ToAvc1 and AdtsToRaw optionally rewrite them in place, and
 * a type builder describes them to the decoder. TDecodeGraph then wraps packets and type in a
 * TPesSource, whose TPesStream pushes one packet per sample. Connect has to succeed before
 * RunToEnd, Decoder or RecorderType give anything useful. Rewriting must come before the graph is
 * built, because the source keeps its own packet list.
 */
#pragma once
// What the decoder tests share: the PES fixtures (see tools/media), a push
// source that delivers them as the DVB Source does, the input types the DVB
// Source offers, and a graph from that source through intelligent connect
// into a sample recorder.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/dshow/Source.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/SampleRecorder.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/Clock.h"

namespace media::testing {

using namespace dshow;
using com::ComPtr;

struct TPes {
  // Without this flag Pts is not used, and FillBuffer delivers the sample untimed.
  bool HasPts = false;
  int64_t Pts = 0;  // 90 kHz
  std::vector<uint8_t> Data;
  bool Discontinuity = false;  // besides the first sample
};

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
  // A file that cannot be opened gives an empty vector, not an error. LoadPes turns that into a
  // test failure, while LoadMd5 passes it on as an empty list.
  std::ifstream f(std::string(MEDIA_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::vector<TPes> LoadPes(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadFixture(name + ".pes");
  std::vector<TPes> out;
  rtl::ByteReader r(bytes);
  while (!r.atEnd() && r.ok()) {
    TPes p;
    // A record is a 13-byte header and its payload: size (4 bytes), flags (1, bit 0 for a time
    // stamp) and time stamp (8), little-endian. The size counts the payload alone, so 100 bytes of
    // data take up 113.
    const uint32_t size = r.u32le();
    p.HasPts = r.u8() & 1;
    p.Pts = int64_t(r.u64le());
    const auto data = r.bytes(size);
    // A record cut short by the end of the file is dropped, and the whole ones before it are kept.
    if (!r.ok()) break;
    p.Data.assign(data.begin(), data.end());
    out.push_back(std::move(p));
  }
  EXPECT_FALSE(out.empty()) << name;
  return out;
}

inline std::vector<std::string> LoadMd5(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadFixture(name + ".md5");
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t c : bytes) {
    if (c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += char(c);
    }
  }
  // Keeps a last line that has no newline after it.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The MPEG-2 sequence header (and its extension) at the start of the first picture.
inline std::vector<uint8_t> SequenceHeaderOf(const std::vector<uint8_t>& es) {
  for (size_t i = 0; i + 4 <= es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1 || es[i + 3] != 0xB3) continue;
    size_t end = i + 4;
    // The scan runs on over extension start codes (0xB5) and stops at any other. With B3, B5 and
    // B8 units in a row, the result holds the first two and ends just before the B8 start code.
    while (end + 4 <= es.size() &&
           !(es[end] == 0 && es[end + 1] == 0 && es[end + 2] == 1 && es[end + 3] != 0xB5))
      ++end;
    return {es.begin() + long(i), es.begin() + long(end)};
  }
  return {};
}

inline MediaType Mpeg2VideoType(int width, int height, uint32_t ax, uint32_t ay, std::vector<uint8_t> seq) {
  Mpeg2VideoInfo v;
  v.Hdr.Source = v.Hdr.Target = Rect{0, 0, width, height};
  v.Hdr.AvgTimePerFrame = 400000;
  v.Hdr.PictAspectRatioX = ax;
  v.Hdr.PictAspectRatioY = ay;
  v.Hdr.Bmi.Width = width;
  v.Hdr.Bmi.Height = height;
  v.Hdr.Bmi.SizeImage = uint32_t(width * height * 3);
  v.SequenceHeader = std::move(seq);
  return MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, BuildMpeg2VideoInfo(v));
}

inline MediaType H264VideoType(int width, int height, const GUID& sub = MEDIASUBTYPE_H264) {
  Mpeg2VideoInfo v;
  v.Hdr.Source = v.Hdr.Target = Rect{0, 0, width, height};
  v.Hdr.AvgTimePerFrame = 400000;
  // The picture's own size serves as its aspect ratio, which amounts to square pixels. No sequence
  // header is set, so the parameter sets have to come in the stream.
  v.Hdr.PictAspectRatioX = uint32_t(width);
  v.Hdr.PictAspectRatioY = uint32_t(height);
  v.Hdr.Bmi.Width = width;
  v.Hdr.Bmi.Height = height;
  return MediaType(MEDIATYPE_Video, sub, FORMAT_MPEG2Video, BuildMpeg2VideoInfo(v));
}

// The NAL units of an Annex B buffer, without their start codes.
inline std::vector<std::vector<uint8_t>> NalUnits(const std::vector<uint8_t>& es) {
  std::vector<std::vector<uint8_t>> units;
  size_t start = std::string::npos;
  // A unit is closed when the next start code turns up, and bytes before the first one are
  // dropped. For example 00 00 01 67 64 00 00 00 01 68 gives the units 67 64 and 68.
  for (size_t i = 0; i + 3 <= es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    if (start != std::string::npos) {
      size_t end = i;
      while (end > start && es[end - 1] == 0) --end;  // a four-byte start code's zero
      units.emplace_back(es.begin() + long(start), es.begin() + long(end));
    }
    start = i + 3;
    // Together with the loop's own step this moves past the three bytes of the start code.
    i += 2;
  }
  // The last unit has no start code after it and runs to the end of the buffer, trailing zeros
  // included.
  if (start != std::string::npos) units.emplace_back(es.begin() + long(start), es.end());
  return units;
}

// The same stream as AVC1: access units with four-byte lengths, the parameter
// sets moved into the type's sequence header with two-byte lengths.
inline MediaType ToAvc1(std::vector<TPes>& pes, int width, int height) {
  std::vector<uint8_t> sets;
  for (TPes& p : pes) {
    std::vector<uint8_t> au;
    for (const auto& nal : NalUnits(p.Data)) {
      // The low five bits of the first byte are the NAL unit type: 7 is an SPS, 8 a PPS.
      const uint8_t type = nal.empty() ? 0 : nal[0] & 0x1F;
      // Parameter sets are copied here and also stay in the access unit below. Streams repeat
      // them, so collecting stops once 512 bytes are reached; the limit is tested before adding,
      // so the last set may run over it.
      if ((type == 7 || type == 8) && sets.size() < 512) {
        sets.push_back(uint8_t(nal.size() >> 8));
        sets.push_back(uint8_t(nal.size()));
        sets.insert(sets.end(), nal.begin(), nal.end());
      }
      const uint32_t n = uint32_t(nal.size());
      // The length is big-endian: a unit of 300 bytes is preceded by 00 00 01 2C.
      au.insert(au.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
      au.insert(au.end(), nal.begin(), nal.end());
    }
    p.Data = std::move(au);
  }
  Mpeg2VideoInfo v;
  v.Hdr.Source = v.Hdr.Target = Rect{0, 0, width, height};
  v.Hdr.Bmi.Width = width;
  v.Hdr.Bmi.Height = height;
  // For AVC1 this field gives the size of the length prefixes, so it must match the four bytes
  // written above.
  v.Flags = 4;
  v.SequenceHeader = std::move(sets);
  return MediaType(MEDIATYPE_Video, com::FourCCGUID(com::MakeFourCC('A', 'V', 'C', '1')), FORMAT_MPEG2Video,
                   BuildMpeg2VideoInfo(v));
}

// The same AAC as raw frames, one per sample, and the AudioSpecificConfig
// of the first ADTS header; nullopt when a header does not parse.
inline std::optional<std::vector<uint8_t>> AdtsToRaw(std::vector<TPes>& pes) {
  std::vector<TPes> frames;
  std::vector<uint8_t> config;
  for (const TPes& p : pes) {
    bool first = true;
    for (size_t i = 0; i + 7 <= p.Data.size();) {
      const uint8_t* h = p.Data.data() + i;
      // Checks the twelve sync bits and the two layer bits, which are zero in ADTS. The mask
      // leaves out the MPEG version and CRC bits, so 0xF1 and 0xF9 both pass.
      if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return std::nullopt;
      const size_t header = (h[1] & 1) ? 7 : 9;  // without or with CRC
      // Thirteen bits spread over three bytes, counting the header too: 0, 0x20 and 0x1F in these
      // fields give 256.
      const size_t length = size_t(h[3] & 3) << 11 | size_t(h[4]) << 3 | h[5] >> 5;
      // A frame must lie whole within its packet, so one continued in the next packet ends the
      // conversion. A length shorter than the header is refused as well, which also guarantees
      // that the loop advances.
      if (length < header || i + length > p.Data.size()) return std::nullopt;
      if (config.empty()) {
        // ADTS stores the object type less one. AAC LC (profile 1) at 48 kHz (index 3) in stereo
        // gives object 2, and the config bytes 0x11 0x90.
        const unsigned object = (h[2] >> 6) + 1, rate = (h[2] >> 2) & 15, channels = (h[2] & 1) << 2 | h[3] >> 6;
        config = {uint8_t(object << 3 | rate >> 1), uint8_t((rate & 1) << 7 | channels << 3)};
      }
      TPes f;
      // A packet's time stamp belongs to the first frame that starts in it, so the frames after it
      // go untimed.
      f.HasPts = first && p.HasPts;
      f.Pts = p.Pts;
      f.Data.assign(h + header, h + length);
      frames.push_back(std::move(f));
      first = false;
      i += length;
    }
  }
  // The caller's packets are replaced only after every header has parsed; a nullopt return leaves
  // them as they were.
  pes = std::move(frames);
  return config;
}

inline WaveFormatEx Wave(uint16_t tag, uint32_t rate, uint16_t channels) {
  WaveFormatEx w;
  w.FormatTag = tag;
  w.SamplesPerSec = rate;
  w.Channels = channels;
  return w;
}

inline MediaType MpegAudioType(uint32_t rate, uint16_t channels) {
  Mpeg1WaveFormat m;
  m.Wfx = Wave(WAVE_FORMAT_MPEG, rate, channels);
  // The MPEG-1 audio fields that follow the 18-byte wave header take 22 bytes.
  m.Wfx.ExtraSize = 22;
  m.HeadLayer = ACM_MPEG_LAYER2;
  return MediaType(MEDIATYPE_Audio, com::FourCCGUID(WAVE_FORMAT_MPEG), FORMAT_WaveFormatEx, BuildMpeg1WaveFormat(m));
}

inline MediaType Ac3Type(uint32_t rate, uint16_t channels) {
  DolbyAc3WaveFormat a;
  a.Wfx = Wave(WAVE_FORMAT_DOLBY_AC3, rate, channels);
  a.Wfx.ExtraSize = 5;
  a.Bsid = 8;
  a.Lfeon = 1;
  return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx, BuildDolbyAc3WaveFormat(a));
}

inline MediaType WaveType(const GUID& sub, uint16_t tag, uint32_t rate, uint16_t channels) {
  return MediaType(MEDIATYPE_Audio, sub, FORMAT_WaveFormatEx, BuildWaveFormatEx(Wave(tag, rate, channels)));
}

// Changes the samples it delivers (damage tests); index, bytes.
using TDamage = std::function<void(size_t index, std::vector<uint8_t>& data)>;

// Delivers the PES payloads, timed from the first time stamp as the DVB
// Source times them; the first sample is a discontinuity.
class TPesStream final : public TBCSourceStream {
public:
  TPesStream(TBCSource* filter, std::vector<TPes> pes, MediaType type, TDamage damage)
      : TBCSourceStream("PES stream", filter, u"Out"), pes_(std::move(pes)), type_(std::move(type)),
        damage_(std::move(damage)) {
    // The largest payload sets the buffer size for the whole run. maxSize_ starts at 1, so the
    // allocator is not asked for empty buffers even if there is no data.
    for (const TPes& p : pes_) maxSize_ = std::max(maxSize_, p.Data.size());
    for (const TPes& p : pes_)
      if (p.HasPts) {
        // The first time stamp present becomes time zero for the stream.
        base_ = p.Pts;
        break;
      }
  }
  HRESULT GetMediaType(MediaType* mt) override {
    *mt = type_;
    return com::S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    ALLOCATOR_PROPERTIES want{4, int32_t(maxSize_), 1, 0}, got{};
    return allocator->SetProperties(&want, &got);
  }
  HRESULT OnThreadStartPlay() override {
    // Each start of the streaming thread rewinds, so a graph that is stopped and run again plays
    // from the first packet.
    next_ = 0;
    DeliverNewSegment(0, MAX_TIME, 1.0);
    return com::S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE tells the base class that the stream is over.
    if (next_ >= pes_.size()) return com::S_FALSE;
    // The damage callback works on a copy, so pes_ stays intact for another run.
    std::vector<uint8_t> data = pes_[next_].Data;
    if (damage_) damage_(next_, data);
    uint8_t* p = nullptr;
    sample->GetPointer(&p);
    // Damage may lengthen the data, but the buffer was sized from the original payloads, so the
    // excess is cut off.
    const size_t n = std::min(data.size(), size_t(sample->GetSize()));
    std::copy(data.begin(), data.begin() + long(n), p);
    sample->SetActualDataLength(int32_t(n));
    if (pes_[next_].HasPts) {
      // Converts 90 kHz ticks to units of 100 ns: 3600 ticks become 400000, or 40 ms. The stop
      // time is only a token one unit later. A picture stamped earlier than the first one gets a
      // negative start.
      REFERENCE_TIME start = (pes_[next_].Pts - base_) * 1000 / 9, stop = start + 1;
      sample->SetTime(&start, &stop);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    sample->SetDiscontinuity(next_ == 0 || pes_[next_].Discontinuity);
    sample->SetSyncPoint(false);
    ++next_;
    return com::S_OK;
  }

private:
  std::vector<TPes> pes_;
  MediaType type_;
  TDamage damage_;
  size_t maxSize_ = 1;
  int64_t base_ = 0;
  size_t next_ = 0;
};

inline constexpr CLSID kPesSourceClass = {0x5C0000E1, 0, 0, {1, 1, 1, 1, 1, 1, 1, 2}};

class TPesSource final : public TBCSource {
public:
  TPesSource(std::vector<TPes> pes, MediaType type, TDamage damage = {})
      : TBCSource("PES source", kPesSourceClass),
        stream_(std::make_unique<TPesStream>(this, std::move(pes), std::move(type), std::move(damage))) {}
  // Destroys the pin before the TBCSource base, to which the pin was given a pointer.
  ~TPesSource() override { stream_.reset(); }
  IPin* Pin() { return stream_.get(); }

private:
  std::unique_ptr<TPesStream> stream_;
};

// Source -> (a decoder found by intelligent connect) -> recorder.
class TDecodeGraph {
public:
  TDecodeGraph(std::vector<TPes> pes, MediaType type, TSampleRecorder::TAccept accept = {}, TDamage damage = {}) {
    // The decoders must be registered before Connect, which searches the registered filters for
    // one that fits.
    RegisterMediaFilters();
    graph_ = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    source_ = com::Make<TPesSource>(std::move(pes), std::move(type), std::move(damage));
    recorder_ = com::Make<TSampleRecorder>(std::move(accept));
    graph_->AddFilter(source_.Get(), u"DVB Source");
    graph_->AddFilter(recorder_.Get(), u"Recorder");
  }
  HRESULT Connect() { return graph_->Connect(source_->Pin(), PinsOf(recorder_.Get(), PINDIR_INPUT).at(0).Get()); }
  // Runs without a clock (as fast as it decodes) to the end of the stream.
  std::vector<TRecordedSample> RunToEnd(IReferenceClock* clock = nullptr) {
    auto mf = com::QueryAs<IMediaFilter>(graph_.Get(), IID_IMediaFilter);
    // A null clock removes the waiting for presentation times; passing one makes the run keep its
    // pace.
    EXPECT_EQ(com::S_OK, mf->SetSyncSource(clock));
    auto control = com::QueryAs<IMediaControl>(graph_.Get(), IID_IMediaControl);
    auto events = com::QueryAs<IMediaEventEx>(graph_.Get(), IID_IMediaEventEx);
    EXPECT_TRUE(com::SUCCEEDED(control->Run()));
    int32_t code = 0;
    // -1 waits without a time limit, so the source has to reach its end for this call to return.
    EXPECT_EQ(com::S_OK, events->WaitForCompletion(-1, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    // Stopping first ends delivery, so the recorder's list no longer changes when it is read.
    control->Stop();
    return recorder_->Samples();
  }
  // The filter intelligent connect put between source and recorder.
  ComPtr<IBaseFilter> Decoder() {
    // Gives null while the source is unconnected. If the recorder took the source's type directly,
    // the filter found here is the recorder itself.
    auto pin = ConnectedPin(source_->Pin());
    return pin ? FilterOf(pin.Get()) : ComPtr<IBaseFilter>();
  }
  std::u16string DecoderName() {
    auto f = Decoder();
    FILTER_INFO info{};
    if (!f || com::FAILED(f->QueryFilterInfo(&info))) return u"";
    // The reported graph pointer carries a reference that the caller has to give back.
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
  }
  MediaType RecorderType() {
    MediaType mt;
    PinsOf(recorder_.Get(), PINDIR_INPUT).at(0)->ConnectionMediaType(&mt);
    return mt;
  }
  IGraphBuilder* Graph() { return graph_.Get(); }
  TSampleRecorder* Recorder() { return recorder_.Get(); }
  TPesSource* Source() { return source_.Get(); }

private:
  ComPtr<IGraphBuilder> graph_;
  ComPtr<TPesSource> source_;
  ComPtr<TSampleRecorder> recorder_;
};

inline std::vector<std::string> Md5s(const std::vector<TRecordedSample>& samples) {
  std::vector<std::string> out;
  // Keeps the delivery order, so the list lines up entry by entry with the one from LoadMd5.
  for (const auto& s : samples) out.push_back(s.Md5);
  return out;
}

inline TSampleRecorder::TAccept AcceptSubtype(const GUID& sub) {
  // The GUID is captured by value because the predicate is stored in the recorder and can outlive
  // the argument. Asking for VideoInfo2 as well turns down the same layout offered with the older
  // header.
  return [sub](const MediaType& mt) { return mt.subtype == sub && mt.formattype == FORMAT_VideoInfo2; };
}

}  // namespace media::testing
