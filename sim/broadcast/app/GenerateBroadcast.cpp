// Writes the demo multiplexes into a folder:
//
//   orv_broadcast_gen [--hd] OUTPUT_FOLDER
//
// Video and audio come from ffmpeg; everything else from our own builders.
// The same input gives the same bytes on every run.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "sim/broadcast/app/AtscTables.h"
#include "sim/broadcast/app/Encoder.h"
#include "sim/broadcast/app/Lineup.h"
#include "sim/broadcast/app/Multiplexer.h"
#include "sim/broadcast/app/SiTables.h"
#include "sim/broadcast/app/TeletextPages.h"
#include "testing/CaptionBuilder.h"
#include "testing/DvbSubBuilder.h"

namespace broadcast {

namespace {

// Times here are 90 kHz ticks, the unit of PES timestamps, so one second is 90000.
constexpr int64_t kSecond = 90000;
constexpr int64_t kDecodeDelay = kSecond / 2;  // data arrives this long before it is decoded
// The clock starts at 10 s. A picture with decode time 0 therefore gets PTS 900000 + 45000 =
// 945000 while the PCR stands near 900000.
constexpr uint64_t kPcrBase = 10 * kSecond;

// 0xE0 is returned for the two video codecs alone, and AddStream relies on that to tell video from
// audio. AC-3 takes the default, private stream 1.
uint8_t StreamId(Codec c) {
  switch (c) {
    case Codec::Mpeg2Video:
    case Codec::H264: return 0xE0;
    case Codec::Mp2:
    case Codec::Aac: return 0xC0;
    default: return 0xBD;
  }
}

// Any language other than English or French, an empty one included, gets 440 Hz.
int ToneHz(const std::string& language) { return language == "eng" ? 660 : language == "fra" ? 880 : 440; }

// One Generator serves all multiplexes of a run. Each Write starts a fresh Multiplexer but shares
// the cache of encoded streams, so a stream that several services have in common is encoded once.
class Generator {
public:
  explicit Generator(std::string workDir) : work_(std::move(workDir)) {}

  bool Write(const Multiplex& mux, const std::string& file, std::string* error) {
    // Has to come first: the cache key, the encoders and every table loop below read seconds_.
    seconds_ = mux.loopSeconds;
    Multiplexer m;
    for (const Service& s : mux.services)
      for (const Elementary& e : s.streams)
        if (!AddStream(m, s, e, error)) return false;
    // Finish sorts by time and keeps the order of equal times, so at tick 0 the streams added
    // above go out ahead of the PAT.
    AddTables(m, mux);
    // A loop of 4 s is passed as 360000 ticks.
    const auto bytes = m.Finish(uint64_t(seconds_ * kSecond), kPcrBase);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file that could not be opened leaves the stream in a failed state as well, so this one
    // check also covers the open.
    if (!out) {
      if (error) *error = "cannot write " + file;
      return false;
    }
    return true;
  }

private:
  // Returns the encoded stream from the cache or encodes it now; null when the encoder yields
  // nothing, with the message left in `error`. The pointer stays good while more streams are
  // added, because a std::map does not move its entries.
  const std::vector<AccessUnit>* Units(const Service& s, const Elementary& e, std::string* error) {
    const bool video = e.codec == Codec::Mpeg2Video || e.codec == Codec::H264;
    // Video is keyed by service name because the name is drawn into the picture, audio by language
    // because that sets the tone. German MP2 of 4 s has the key "24deu", whichever service asks.
    const std::string key = std::to_string(int(e.codec)) + std::to_string(seconds_) + (video ? s.name : e.language);
    auto found = cache_.find(key);
    if (found != cache_.end()) return &found->second;
    // The cache grows by one with each stream encoded, so the stems run es0, es1 and so on without
    // a clash.
    const std::string stem = work_ + "/es" + std::to_string(cache_.size());
    auto units = video ? EncodeVideo(e.codec, s.name, stem, error, {s.width, s.height}, seconds_)
                       : EncodeAudio(e.codec, ToneHz(e.language), stem, error, seconds_);
    if (units.empty()) return nullptr;
    return &cache_.emplace(key, std::move(units)).first->second;
  }

  // False only when encoding fails, which ends the whole Write.
  bool AddStream(Multiplexer& m, const Service& s, const Elementary& e, std::string* error) {
    // Teletext and subtitles are built here without ffmpeg. The comma runs the void call and then
    // yields true.
    if (e.codec == Codec::Teletext) return AddTeletext(m, e.pid), true;
    if (e.codec == Codec::DvbSub) return AddSubtitles(m, e.pid), true;
    const std::vector<AccessUnit>* units = Units(s, e, error);
    if (!units) return false;
    const bool video = StreamId(e.codec) == 0xE0;
    // Captions: one pair a picture, the caption shown again each second.
    const bool captions = s.captions && e.codec == Codec::Mpeg2Video;
    const auto caption = testing_cc::PopOn(s.name);
    for (size_t n = 0; n < units->size(); ++n) {
      const AccessUnit& u = (*units)[n];
      // At 25 pictures a second, pictures 0, 25 and 50 each start the caption anew. Once its pairs
      // are used up, the rest of the second carries null pairs; pairs past the 25th would not be
      // sent.
      const size_t slot = n % kFrameRate;
      const auto pair = slot < caption.size() ? caption[slot] : testing_cc::NullPair();
      const auto payload = captions ? testing_cc::InsertBeforeFirstSlice(u.bytes, testing_cc::Ga94UserData(pair)) : u.bytes;
      // The second picture, with decode time 3600, gets 900000 + 3600 + 45000 = 948600.
      const uint64_t pts = kPcrBase + u.dts + kDecodeDelay;
      // Video leaves the PES length open, since a coded picture may exceed what the 16-bit field
      // can hold; a transport stream permits this for video only.
      auto pes = testing_support::BuildPesPacket(
          {.streamId = StreamId(e.codec), .pts = pts, .unboundedLength = video, .payload = payload});
      // Queued at the bare decode time, half a second ahead of the PTS. Only the service's first
      // stream carries the PCR. The value 2 sets the scrambling bits in the packet headers; the
      // payload is passed on as built.
      m.AddPes(e.pid, int64_t(u.dts), std::move(pes), e.pid == s.PcrPid(), s.scrambled ? 2 : 0);
    }
    return true;
  }

  // The pages in turn, one with every video frame (a receiver takes longer
  // gaps for lost frames and drops the pages in progress); the last PES is lengthened so the PID
  // loops with whole counter cycles (teletext PES are whole packets, no adaptation).
  void AddTeletext(Multiplexer& m, uint16_t pid) {
    const auto& pages = DemoTeletextPages();
    // A step is 3600 ticks, so a 4 s loop has 100 sends.
    const int64_t step = kSecond / kFrameRate, loop = seconds_ * kSecond;
    std::vector<std::pair<int64_t, const TeletextPage*>> sends;
    // The index is worked out before the push, so send 0 takes page 0, and the pages wrap round
    // when the list ends.
    for (int64_t t = 0; t < loop; t += step) sends.push_back({t, &pages[sends.size() % pages.size()]});
    // Builds a PES on request, because the last one is needed twice: first to measure it, then at
    // its final length. Subtitle pages use data unit id 0x03, other pages 0x02.
    auto pes = [&](size_t i, size_t minPackets) {
      const TeletextPage& p = *sends[i].second;
      return testing_ttx::TeletextPes(PageLines(p), kPcrBase + uint64_t(sends[i].first + kDecodeDelay),
                                      p.subtitle ? 0x03 : 0x02, minPackets);
    };
    size_t packets = 0;
    for (size_t i = 0; i + 1 < sends.size(); ++i) {
      auto bytes = pes(i, 0);
      // Exact division: each packet takes 184 payload bytes and the PES fills whole packets.
      packets += bytes.size() / 184;
      m.AddPes(pid, sends[i].first, std::move(bytes), false);
    }
    // With 99 packets sent and a last PES of 1, the total of 100 is 12 short of 112, so the PES is
    // rebuilt with 13. The outer % 16 adds nothing when the total already fits. Finish then finds
    // a multiple of 16 and leaves this PID alone; its own filling would use adaptation fields.
    const size_t last = pes(sends.size() - 1, 0).size() / 184;
    m.AddPes(pid, sends.back().first, pes(sends.size() - 1, last + (16 - (packets + last) % 16) % 16), false);
  }

  // A display set once a second: a bar in a region at the foot of the picture.
  void AddSubtitles(Multiplexer& m, uint16_t pid) {
    using namespace testing_support::dvbsub;
    // The region is centred on the 720-wide display: (720 - 200) / 2 gives the x of 260 below.
    constexpr uint16_t width = 200, height = 20;
    auto line = [] {
      BitWriter w;
      // One run of colour 1 across the region, as a 4-bit pixel string. This form of run holds 25
      // to 280 pixels and stores the length less 25, so 200 is sent as 175. The closing zero byte
      // ends the string.
      w.Put(0x11, 8).Put(0x0F, 8).Put(width - 25, 8).Put(1, 4).Put(0x00, 8);
      Bytes b = w.Take();
      b.push_back(0xF0);  // end of object line
      return b;
    }();
    Bytes pixels;
    // Ten lines make one field; the same bytes serve as both fields of the 20-line object.
    for (int i = 0; i < height / 2; ++i) pixels.insert(pixels.end(), line.begin(), line.end());
    // For 4 s the sets go out at 45000, 135000, 225000 and 315000.
    for (int64_t t = kSecond / 2; t < seconds_ * kSecond; t += kSecond) {
      const std::vector<Bytes> segments = {
          DisplayDefinition(720, 576),
          PageComposition(1, {{1, 260, 500}}, 0, 2),
          RegionComposition({.id = 1, .width = width, .height = height, .depth = 2,
                             .objects = {{.id = 1}}}),
          ClutDefinition(0, {{.entry = 1, .tables = 0x40, .y = 235}}),
          ObjectPixels(1, pixels, pixels),
          EndOfDisplaySet()};
      m.AddPes(pid, t, SubtitlePes(kPcrBase + uint64_t(t + kDecodeDelay), segments), false);
    }
  }

  // PAT and PMTs repeat every 100 ms in every kind of multiplex; after that, either the ATSC or
  // the DVB tables follow, never both.
  void AddTables(Multiplexer& m, const Multiplex& mux) {
    const int64_t loop = seconds_ * kSecond;
    const bool atsc = mux.delivery == Delivery::Atsc;
    for (int64_t t = 0; t < loop; t += kSecond / 10) {
      m.AddSections(kPatPid, t, {Pat(mux)});
      for (const Service& s : mux.services) m.AddSections(s.pmtPid, t, {Pmt(s, atsc)});
    }
    if (atsc) AddPsip(m, mux);
    else AddDvbSi(m, mux);
  }

  void AddPsip(Multiplexer& m, const Multiplex& mux) {
    const int64_t loop = seconds_ * kSecond;
    for (int64_t t = kSecond / 20; t < loop; t += kSecond / 4) m.AddSections(kPsipBasePid, t, {Mgt(mux), Tvct(mux)});
    for (int64_t t = kSecond / 3; t < loop; t += kSecond) {
      // The whole seconds of `t` are added, so the time sent advances by one with each pass of
      // this loop.
      m.AddSections(kPsipBasePid, t, {Stt(kDemoTime + t / kSecond)});
      for (const Service& s : mux.services) {
        m.AddSections(kAtscEitPid, t, AtscEit(s));
        // Texts follow half a second behind their events; the last batch of a 4 s loop is due at
        // 345000, still inside it.
        m.AddSections(kAtscEttPid, t + kSecond / 2, AtscEtt(s));
      }
    }
  }

  void AddDvbSi(Multiplexer& m, const Multiplex& mux) {
    const int64_t loop = seconds_ * kSecond;
    bool scrambled = false;
    for (const Service& s : mux.services) scrambled = scrambled || s.scrambled;
    // The multiplex's own SDT comes first, then one for each neighbour in the network. None
    // depends on the time, so they are built once and sent repeatedly.
    std::vector<std::vector<uint8_t>> sdt{Sdt(mux, true)};
    for (const Multiplex* other : SameNetwork(mux)) sdt.push_back(Sdt(*other, false));
    for (int64_t t = kSecond / 20; t < loop; t += kSecond / 2) {
      m.AddSections(kSdtPid, t, sdt);
      if (scrambled) {
        m.AddSections(kCatPid, t, {Cat()});
        // ECMs alternate between the odd and even table as keys change.
        const uint8_t table = uint8_t(0x80 | (t / (kSecond / 2) & 1));
        // The body is a computed pattern that includes the table id, so it changes whenever the
        // table does: byte 0 is 0x80 in one and 0x81 in the other.
        std::vector<uint8_t> ecm(32);
        for (size_t i = 0; i < ecm.size(); ++i) ecm[i] = uint8_t(i * 37 + table);
        m.AddSections(kDemoEcmPid, t, {testing_support::BuildShortSection(table, ecm)});
      }
    }
    for (int64_t t = kSecond / 4; t < loop; t += kSecond) {
      // TDT and present/following share this time, so the event marked as running matches the
      // clock just sent.
      const int64_t utc = kDemoTime + t / kSecond;
      m.AddSections(kNitPid, t, {Nit(mux)});
      m.AddSections(kTdtPid, t, {Tdt(utc)});
      for (const Service& s : mux.services) m.AddSections(kEitPid, t, EitPresentFollowing(mux, s, utc));
    }
    // For 4 s this falls at 191250, in the third second, and the time given is accordingly
    // kDemoTime + 2.
    m.AddSections(kTdtPid, loop / 2 + kSecond / 8, {Tot(kDemoTime + seconds_ / 2)});
    // The schedule once a pass, spread over it.
    std::vector<std::vector<uint8_t>> schedule;
    for (const Service& s : mux.services)
      for (auto& section : EitSchedule(mux, s)) schedule.push_back(std::move(section));
    // Three services with 48 events each make 144 sections, 2500 ticks apart in a 4 s loop. Finish
    // uses these times only for the order.
    for (size_t i = 0; i < schedule.size(); ++i)
      m.AddSections(kEitPid, int64_t(i) * loop / int64_t(schedule.size()) + kSecond / 7, {schedule[i]});
  }

  std::string work_;
  // Encoded streams under the key made in Units, kept from one Write to the next.
  std::map<std::string, std::vector<AccessUnit>> cache_;
  // Loop length of the multiplex being written; set by Write.
  int seconds_ = kLoopSeconds;
};

}  // namespace

}  // namespace broadcast

int main(int argc, char** argv) {
  // The option counts only as the first of two arguments; a lone argument is taken as the folder
  // whatever it says.
  const bool hd = argc == 3 && std::string(argv[1]) == "--hd";
  if (argc != 2 && !hd) {
    std::cerr << "usage: orv_broadcast_gen [--hd] OUTPUT_FOLDER\n"
                 "  --hd: the 1920 x 1080 benchmark multiplex instead of the demo ones\n";
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[argc - 1];
  const fs::path work = out / "es";
  std::error_code ec;
  // With an error code passed in, a failure here does not throw; the run goes on to the encoder.
  fs::create_directories(work, ec);
  broadcast::Generator generator(work.string());
  std::vector<const broadcast::Multiplex*> muxes;
  // The pointers refer to static objects in the line-up and stay good for the whole run.
  if (hd) muxes.push_back(&broadcast::HdMultiplex());
  else
    for (const broadcast::Multiplex& mux : broadcast::DemoLineup()) muxes.push_back(&mux);
  for (const broadcast::Multiplex* mux : muxes) {
    std::string error;
    // The first failure ends the run: later multiplexes are not written and the work folder stays
    // in place.
    if (!generator.Write(*mux, (out / mux->file).string(), &error)) {
      std::cerr << "orv_broadcast_gen: " << error << "\n";
      return 1;
    }
  }
  fs::remove_all(work, ec);
  return 0;
}
