// libavcodec's DVB subtitle decoder as an oracle: a real stream made by
// ffmpeg's encoder (tools/make_dvbsub_fixture.sh) and hand-built segments for
// what that encoder never writes. Compared: region positions and pixel codes,
// palette alpha exactly, palette colours within the luma-range difference
// (libavcodec expands studio-range Y to 0..255, the receiver keeps Y as it
// is), and the presentation time of every display set.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "dvbdata/subtitles/DVBSubDecoder.h"
#include "testing/DvbSubBuilder.h"
#include "testing/TsBuilder.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace dvb_sub_decoder_crosscheck {

using namespace dvb;
using namespace testing_support::dvbsub;

namespace {

constexpr int kColourTolerance = 24;

struct TRect {
  int x, y, w, h;
  std::vector<uint8_t> codes;
  std::vector<uint32_t> palette;  // 0xAARRGGBB
};
struct TDisplaySet {
  int64_t ptsUs;
  std::vector<TRect> rects;
};

// Ours: what every rendering shows, region by region.
struct OurDecoder {
  TDVBSubDecoder dec;
  std::vector<TDisplaySet> sets;
  OurDecoder() {
    dec.OnRender = [this](TDVBSubDecoder& d, const gdi::Bitmap&, int64_t pts) {
      TDisplaySet set{pts == TDVBSubDecoder::NoPts ? -1 : pts * 100 / 9, {}};
      const auto regions = d.Regions();
      const auto cluts = d.Cluts();
      for (uint8_t id : d.DisplayedRegionIds()) {
        for (const TRegion& r : regions) {
          if (r.Id != id || r.Pixels.empty()) continue;
          TRect rect{r.X, r.Y, r.Width, r.Height, r.Pixels, {}};
          TClut clut = DefaultSubtitleClut();
          for (const TClut& c : cluts)
            if (c.Id == r.ClutId) clut = c;
          for (int i = 0; i < (1 << (2 << r.Depth)); ++i) rect.palette.push_back(clut.ColorOf(r.Depth, uint8_t(i)));
          set.rects.push_back(std::move(rect));
        }
      }
      sets.push_back(std::move(set));
    };
  }
};

struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// libavcodec's view of subtitle packets (PES payloads from data_identifier on).
class AvDecoder {
public:
  AvDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVB_SUBTITLE);
    ctx_.reset(avcodec_alloc_context3(codec));
    ctx_->pkt_timebase = AVRational{1, 90000};
    // Without this libavcodec replaces a default CLUT by one guessed from the pixels.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "compute_clut", "0", 0);
    ok_ = codec && avcodec_open2(ctx_.get(), codec, &opts) == 0;
    av_dict_free(&opts);
  }
  bool ok() const { return ok_; }

  void Decode(const uint8_t* data, int size, int64_t pts90k) {
    AVPacket* pkt = av_packet_alloc();
    pkt->data = const_cast<uint8_t*>(data);
    pkt->size = size;
    pkt->pts = pts90k;
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(ctx_.get(), &sub, &got, pkt) >= 0 && got) {
      TDisplaySet set{sub.pts, {}};
      for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect* r = sub.rects[i];
        TRect rect{r->x, r->y, r->w, r->h, {}, {}};
        for (int y = 0; y < r->h; ++y)
          rect.codes.insert(rect.codes.end(), r->data[0] + y * r->linesize[0], r->data[0] + y * r->linesize[0] + r->w);
        const uint32_t* pal = reinterpret_cast<const uint32_t*>(r->data[1]);
        rect.palette.assign(pal, pal + r->nb_colors);
        set.rects.push_back(std::move(rect));
      }
      sets.push_back(std::move(set));
      avsubtitle_free(&sub);
    }
    av_packet_free(&pkt);
  }

  std::vector<TDisplaySet> sets;

private:
  std::unique_ptr<AVCodecContext, CodecCloser> ctx_;
  bool ok_ = false;
};

bool SameColour(uint32_t a, uint32_t b) {
  if ((a >> 24) != (b >> 24)) return false;
  if ((a >> 24) == 0) return true;  // fully transparent: the colour is not seen
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > kColourTolerance) return false;
  return true;
}

// Each of libavcodec's rectangles must be one of our displayed regions, same
// place, same codes, and the colours those codes select must agree.
void ExpectSameRects(const TDisplaySet& ours, const TDisplaySet& theirs, const std::string& what) {
  for (const TRect& t : theirs.rects) {
    const TRect* o = nullptr;
    for (const TRect& r : ours.rects)
      if (r.x == t.x && r.y == t.y) o = &r;
    ASSERT_NE(o, nullptr) << what << ": no region at " << t.x << "," << t.y;
    ASSERT_EQ(o->w, t.w) << what;
    ASSERT_EQ(o->h, t.h) << what;
    if (o->codes != t.codes) {
      size_t i = 0;
      while (o->codes[i] == t.codes[i]) ++i;
      ADD_FAILURE() << what << " at " << t.x << "," << t.y << ": first different code at row " << i / size_t(t.w)
                    << " column " << i % size_t(t.w) << ": ours " << int(o->codes[i]) << ", libavcodec "
                    << int(t.codes[i]);
    }
    for (uint8_t code : t.codes) {
      ASSERT_LT(code, t.palette.size());
      ASSERT_LT(code, o->palette.size());
      if (!SameColour(o->palette[code], t.palette[code])) {
        ADD_FAILURE() << what << ": code " << int(code) << " ours " << std::hex << o->palette[code] << " libavcodec "
                      << t.palette[code];
        break;
      }
    }
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(DVBSubCrosscheck, RealStreamMatchesLibavcodec) {
  const std::string path = std::string(DVBSUB_FIXTURES) + "/subs.ts";
  // libavformat finds the subtitle PID and cuts the PES packets on its own.
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  int index = -1;
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (fmt->streams[i]->codecpar->codec_id == AV_CODEC_ID_DVB_SUBTITLE) index = int(i);
  ASSERT_GE(index, 0);
  const uint16_t pid = uint16_t(fmt->streams[index]->id);
  AvDecoder av;
  ASSERT_TRUE(av.ok());
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == index) av.Decode(pkt->data, pkt->size, pkt->pts);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);

  OurDecoder ours;
  ours.dec.SetPid(pid);
  ours.sets.clear();  // the PID change's empty rendering
  const auto ts = ReadFile(path);
  ASSERT_EQ(ts.size() % 188, 0u);
  for (size_t off = 0; off < ts.size(); off += 188) ours.dec.ProcessPacket(std::span(ts).subspan(off, 188));

  ASSERT_EQ(ours.sets.size(), av.sets.size());
  ASSERT_EQ(ours.sets.size(), 4u) << "two subtitles, each followed by a clear";
  int drawn = 0;
  for (size_t i = 0; i < av.sets.size(); ++i) {
    const std::string what = "display set " + std::to_string(i);
    EXPECT_EQ(ours.sets[i].ptsUs, av.sets[i].ptsUs) << what;
    EXPECT_EQ(ours.sets[i].rects.size(), av.sets[i].rects.size()) << what;
    ExpectSameRects(ours.sets[i], av.sets[i], what);
    drawn += int(av.sets[i].rects.size());
  }
  EXPECT_GE(drawn, 2);
}

namespace {

Bytes Codes4(std::initializer_list<uint8_t> codes) {
  BitWriter w;
  w.Put(0x11, 8);
  for (uint8_t c : codes) w.Put(c, 4);
  w.Put(0, 8);
  return w.Take();
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A field of many rows mixing every string type the region's depth allows.
Bytes MixedField(uint8_t depth, int rows) {
  Bytes out;
  for (int y = 0; y < rows; ++y) {
    BitWriter w;
    w.Put(0x10, 8).Put(1, 2).Put(2, 2).Put(0, 2).Put(1, 1).Put(uint32_t(y % 8), 3).Put(3, 2)  // run of 3
        .Put(0, 4).Put(2, 2).Put(uint32_t(y % 16), 4).Put(1, 2).Put(0, 6);
    out = Cat({out, w.Take(), Codes4({uint8_t(y % 15 + 1), 9})});
    BitWriter l;
    l.Put(0x11, 8).Put(0, 4).Put(2, 2).Put(2, 2).Put(uint32_t(y % 16), 4)   // 6 x code
        .Put(0, 4).Put(3, 2).Put(3, 2).Put(uint32_t(y * 3), 8).Put(7, 4)     // long run
        .Put(0, 4).Put(0, 1).Put(3, 3).Put(0, 8);
    out = Cat({out, l.Take()});
    if (depth == 3) out = Cat({out, Bytes{0x12, uint8_t(y + 1), 0x00, 0x8A, uint8_t(0x30 + y), 0x00, 0x07, 0x44, 0x00, 0x00}});
    if (y == rows / 2) out = Cat({out, Bytes{0x20, 0x3C, 0x5A, 0x21, 0x10, 0x60, 0xA0, 0xE0}});
    out.push_back(0xF0);
  }
  return out;
}

}  // namespace

TEST(DVBSubCrosscheck, HandBuiltSegmentsMatchLibavcodec) {
  AvDecoder av;
  ASSERT_TRUE(av.ok());
  OurDecoder ours;
  const std::vector<std::vector<Bytes>> sets = {
      // 4-bit region on the default CLUT, strings of all kinds, map tables in the middle.
      {PageComposition(2, {{1, 40, 400}}, 1),
       RegionComposition({.id = 1, .fill = true, .width = 200, .height = 40, .depth = 2, .clutId = 7, .code4 = 3,
                          .objects = {{.id = 1, .x = 5, .y = 2}}}),
       ObjectPixels(1, MixedField(2, 18), {}), EndOfDisplaySet()},
      // 8-bit and 2-bit regions with CLUT definitions in both entry forms; bottom field of its own.
      {PageComposition(2, {{2, 100, 100}, {3, 100, 300}}, 2),
       // libavcodec stores an entry only in the first table its flags name, so each entry names one here.
       ClutDefinition(4, {{.entry = 1, .tables = 0x80, .fullRange = false, .y = 0xA0, .cr = 0x60, .cb = 0xB0, .t = 0x40},
                          {.entry = 2, .tables = 0x20, .y = 200, .cr = 30, .cb = 220, .t = 0},
                          {.entry = 0x77, .tables = 0x20, .fullRange = false, .y = 0x60, .cr = 0xC0, .cb = 0x20, .t = 0},
                          {.entry = 0x44, .tables = 0x20, .y = 90, .cr = 180, .cb = 100, .t = 128},
                          {.entry = 3, .tables = 0x80, .y = 0, .cr = 10, .cb = 10, .t = 0},
                          {.entry = 5, .tables = 0x40, .y = 120, .cr = 100, .cb = 150, .t = 10}}),
       RegionComposition({.id = 2, .width = 300, .height = 30, .depth = 3, .clutId = 4, .code8 = 0,
                          .objects = {{.id = 2, .x = 0, .y = 0}}}),
       RegionComposition({.id = 3, .fill = true, .width = 64, .height = 8, .depth = 1, .clutId = 4, .code2 = 0,
                          .objects = {{.id = 3, .x = 3, .y = 1}}}),
       ObjectPixels(2, MixedField(3, 14), MixedField(3, 13)),
       ObjectPixels(3, BitWriter().Put(0x10, 8).Put(1, 2).Put(2, 2).Put(3, 2).Put(0, 2).Put(1, 1).Put(5, 3).Put(1, 2)
                          .Put(0, 4).Put(3, 2).Put(20, 8).Put(2, 2).Put(0, 6).Take(), {}),
       EndOfDisplaySet()},
      // A page update: normal case, a new region beside the old ones.
      {PageComposition(0, {{2, 100, 100}, {5, 10, 10}}, 3),
       RegionComposition({.id = 5, .width = 16, .height = 4, .depth = 2, .clutId = 4, .objects = {{.id = 9}}}),
       ObjectPixels(9, Codes4({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), {}), EndOfDisplaySet()},
  };
  int64_t pts = 9000;
  for (const auto& segs : sets) {
    const Bytes pes = SubtitlePes(pts, segs);
    ours.dec.DecodePes(pes);
    const size_t data = 9 + pes[8] + 2;  // as libavformat hands it over: after data_identifier and stream id
    av.Decode(pes.data() + data, int(pes.size() - data), pts);
    pts += 45000;
  }
  ASSERT_EQ(av.sets.size(), sets.size());
  ASSERT_EQ(ours.sets.size(), sets.size());
  for (size_t i = 0; i < sets.size(); ++i) {
    const std::string what = "hand-built set " + std::to_string(i);
    EXPECT_EQ(ours.sets[i].ptsUs, av.sets[i].ptsUs) << what;
    EXPECT_FALSE(av.sets[i].rects.empty()) << what;
    ExpectSameRects(ours.sets[i], av.sets[i], what);
  }
}

}  // namespace dvb_sub_decoder_crosscheck
