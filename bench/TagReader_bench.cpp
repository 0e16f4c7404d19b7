// TTagReader.ReadTags over 1,000 MP3 files that carry an ID3v2.4 and an
// APEv2 tag, against libavformat's avformat_open_input (which parses the
// ID3v2 tag) on the same files in the same run; both must find the same
// title in every file. Also the memory the reader takes over files whose
// tags declare and hold 8 MB pictures, beside files with small tags: the
// growth of the high-water mark should not follow the tag sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "bench/BenchRounds.h"
#include "playback/media/UTags.h"

namespace {

namespace fs = std::filesystem;

// Each byte carries seven bits, highest group first, with its top bit clear, so 300 becomes 00 00
// 02 2C (2 * 128 + 44). Four bytes hold 28 bits; higher bits of v would be dropped.
void TbSyncsafe(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 21; s >= 0; s -= 7) b.push_back(uint8_t((v >> s) & 0x7F));
}
// APEv2 numbers are little-endian, unlike the ID3v2 sizes: 2000 is written as D0 07 00 00.
void TbLe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}
// The size counts the body alone, not the ten header bytes before it, and the two zeros are the
// frame flags. The id must hold at least four characters, as exactly four are copied.
void TbFrame(std::vector<uint8_t>& tag, const char* id, const std::vector<uint8_t>& body) {
  tag.insert(tag.end(), id, id + 4);
  TbSyncsafe(tag, uint32_t(body.size()));
  tag.push_back(0), tag.push_back(0);
  tag.insert(tag.end(), body.begin(), body.end());
}
// The leading 3 marks the text as UTF-8. No terminator follows, because the frame's size ends the
// text.
std::vector<uint8_t> TbText(const std::string& s) {
  std::vector<uint8_t> b{3};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// MPEG audio frames of the fixture without its own tag.
std::vector<uint8_t> AudioFrames() {
  // A fixture that cannot be opened gives an empty vector, and the size test below then leaves it
  // alone.
  std::ifstream f(std::string(ORV_BENCH_MEDIA) + "/tagged.mp3", std::ios::binary);
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (b.size() > 10 && std::memcmp(b.data(), "ID3", 3) == 0) {
    // The reverse of TbSyncsafe. The size leaves out the ten-byte tag header, so bytes 00 00 02 2C
    // mean 300 and 310 bytes go. The clamp keeps the erase inside the buffer when the declared
    // size exceeds the file.
    const size_t size = size_t(b[6]) << 21 | size_t(b[7]) << 14 | size_t(b[8]) << 7 | b[9];
    b.erase(b.begin(), b.begin() + std::ptrdiff_t(std::min(b.size(), 10 + size)));
  }
  return b;
}

// Lays out the ID3v2.4 tag, then the audio, then the APEv2 items and their footer. The title goes
// into both tags, so a reader finds the same one whichever it prefers. The picture argument is a
// byte count, and 0 leaves the APIC frame out.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& audio, const std::string& title, size_t picture) {
  std::vector<uint8_t> frames;
  TbFrame(frames, "TIT2", TbText(title));
  TbFrame(frames, "TPE1", TbText("Bench Artist"));
  TbFrame(frames, "TALB", TbText("Bench Album"));
  TbFrame(frames, "TRCK", TbText("3/10"));
  TbFrame(frames, "TDRC", TbText("2026"));
  TbFrame(frames, "TCON", TbText("Electronic"));
  // Encoding, three-letter language, then the terminator of an empty description; the comment text
  // follows directly.
  std::vector<uint8_t> comm{3, 'e', 'n', 'g', 0};
  const std::string c = "A comment of some length to read through";
  comm.insert(comm.end(), c.begin(), c.end());
  TbFrame(frames, "COMM", comm);
  if (picture) {
    std::vector<uint8_t> apic{3};
    for (char ch : std::string("image/png")) apic.push_back(uint8_t(ch));
    // The first zero ends the MIME type, 3 is the front cover type, and the last zero ends an
    // empty description.
    apic.push_back(0), apic.push_back(3), apic.push_back(0);
    // Filler rather than a real PNG: only the size of the picture matters here.
    apic.resize(apic.size() + picture, 0x5A);
    TbFrame(frames, "APIC", apic);
  }
  // Added before the header is built, so the tag size below includes the padding and the audio
  // starts right after it.
  frames.resize(frames.size() + 512, 0);  // padding
  std::vector<uint8_t> out{'I', 'D', '3', 4, 0, 0};
  TbSyncsafe(out, uint32_t(frames.size()));
  out.insert(out.end(), frames.begin(), frames.end());
  out.insert(out.end(), audio.begin(), audio.end());
  // APEv2: the same title, an artist and a genre.
  std::vector<uint8_t> items;
  uint32_t count = 0;
  for (const auto& [k, v] : {std::pair<std::string, std::string>{"Title", title}, {"Artist", "Bench Artist"},
                             {"Genre", "Electronic"}}) {
    // An item is its value length, flags, zero-terminated key and unterminated value. "Title" with
    // "Bench Title 7" takes 4 + 4 + 6 + 13 = 27 bytes.
    TbLe32(items, uint32_t(v.size()));
    TbLe32(items, 0);
    items.insert(items.end(), k.begin(), k.end());
    items.push_back(0);
    items.insert(items.end(), v.begin(), v.end());
    ++count;
  }
  out.insert(out.end(), items.begin(), items.end());
  for (char ch : std::string("APETAGEX")) out.push_back(uint8_t(ch));
  TbLe32(out, 2000);
  // The size covers the items and this 32-byte footer: 8 bytes of name, four numbers and 8
  // reserved zeros. It must match the bytes written, since a reader steps back by it from the end
  // to find the first item.
  TbLe32(out, uint32_t(items.size() + 32));
  TbLe32(out, count);
  TbLe32(out, 0);
  out.resize(out.size() + 8, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// A file that already exists is kept whatever it holds, so a change to WriteFile or to the fixture
// shows only after the directory is emptied.
std::vector<std::string> MakeFiles(const fs::path& dir, int n, size_t picture) {
  fs::create_directories(dir);
  const std::vector<uint8_t> audio = AudioFrames();
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    const fs::path p = dir / ("track" + std::to_string(i) + ".mp3");
    if (!fs::exists(p)) WriteFile(p, audio, "Bench Title " + std::to_string(i), picture);
    names.push_back(p.string());
  }
  // Into the page cache.
  for (const auto& name : names) {
    std::ifstream f(name, std::ios::binary);
    std::vector<char> buf(1 << 16);
    // The last, partly filled block makes read fail but leaves gcount above zero, so the loop
    // takes it and stops at the next, empty read.
    while (f.read(buf.data(), std::streamsize(buf.size())) || f.gcount() > 0) {
    }
  }
  return names;
}

// Gives an empty string when the file does not open or has no title. The value is copied before
// the close, which frees the dictionary that owns it.
std::string PeerTitle(const std::string& name) {
  AVFormatContext* fmt = nullptr;
  std::string title;
  if (avformat_open_input(&fmt, name.c_str(), nullptr, nullptr) == 0) {
    if (const AVDictionaryEntry* e = av_dict_get(fmt->metadata, "title", nullptr, 0)) title = e->value;
    avformat_close_input(&fmt);
  }
  return title;
}

int64_t PeakKb() {
  std::ifstream f("/proc/self/status");
  // Skips the six characters of the label; stoll passes over the blanks before the number and
  // stops at the unit after it.
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

void BM_ReadTagsVsAvformatOpen(benchmark::State& state) {
  av_log_set_level(AV_LOG_QUIET);
  const int n = bench::Scaled(1000, 20);
  const auto files = MakeFiles(fs::temp_directory_path() / "orvanta_bench_tags" / "small", n, 0);
  bench::TPinnedToOneCore pinned;
  for (auto _ : state) {
    bench::TSpread ours, peer, ratio;
    for (int round = 0; round < bench::Rounds(); ++round) {
      playback::media::TTagReader reader;
      // Sized before the clock starts, so neither side's time includes allocating the lists.
      std::vector<std::string> ourTitles(files.size()), peerTitles(files.size());
      auto start = bench::Clock::now();
      for (size_t i = 0; i < files.size(); ++i) {
        playback::media::TMediaFileInfo info;
        reader.ReadTags(files[i], info);
        ourTitles[i] = info.Title;
      }
      const double oursSeconds = bench::Seconds(start);
      start = bench::Clock::now();
      for (size_t i = 0; i < files.size(); ++i) peerTitles[i] = PeerTitle(files[i]);
      const double peerSeconds = bench::Seconds(start);
      // Compared outside both timed stretches and position by position, so one differing title
      // ends the benchmark before the round is counted.
      if (ourTitles != peerTitles) {
        state.SkipWithError("the titles differ");
        return;
      }
      // Microseconds per file: 0.05 s over 1,000 files is 50. The ratio below is peer time over
      // ours, so above 1 means ours was faster.
      ours.Add(oursSeconds * 1e6 / double(files.size()));
      peer.Add(peerSeconds * 1e6 / double(files.size()));
      ratio.Add(peerSeconds / oursSeconds);
    }
    ours.Report(state, "ours_us_per_file");
    peer.Report(state, "avformat_us_per_file");
    ratio.Report(state, "x");
    state.counters["files"] = double(files.size());
  }
}

void BM_ReadTagsMemory(benchmark::State& state) {
  const int n = bench::Scaled(10, 2);
  const auto big = MakeFiles(fs::temp_directory_path() / "orvanta_bench_tags" / "big", n, 8u << 20);
  const auto small = MakeFiles(fs::temp_directory_path() / "orvanta_bench_tags" / "small", n, 0);
  const auto growth = [](const std::vector<std::string>& files) {
    // The temporary stream is flushed and closed at the end of the statement, so the reset takes
    // effect before the baseline is read.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
    const int64_t before = PeakKb();
    // One reader serves the whole group, so anything it retains between files counts towards the
    // growth.
    playback::media::TTagReader reader;
    for (const auto& f : files) {
      playback::media::TMediaFileInfo info;
      reader.ReadTags(f, info);
      benchmark::DoNotOptimize(info);
    }
    return double(PeakKb() - before);
  };
  for (auto _ : state) {
    bench::TSpread bigKb, smallKb;
    for (int round = 0; round < bench::Rounds(); ++round) {
      smallKb.Add(growth(small));
      bigKb.Add(growth(big));
    }
    smallKb.Report(state, "small_tags_peak_growth_kb");
    bigKb.Report(state, "8mb_tags_peak_growth_kb");
  }
}

}  // namespace

// A single iteration is enough because the rounds loop inside it; the counters hold the per-file
// results, while the reported time spans all rounds of both sides.
BENCHMARK(BM_ReadTagsVsAvformatOpen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTagsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
