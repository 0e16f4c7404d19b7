/*
 * Makes test pictures and tones by running ffmpeg as a child process, then cuts the resulting
 * elementary stream into access units stamped on a 90 kHz clock from zero. Both encoders build an
 * argument list and pass it with a matching splitter to one helper, which runs the command, reads
 * the output file back and splits it. The splitters accept just what these encoder settings
 * produce, so options and parsers must change together. An empty result means failure throughout,
 * and the calls block until ffmpeg ends.
 */
#include "sim/broadcast/app/Encoder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>

namespace broadcast {

namespace {

// Integer division: 25 frames a second would give 3600 ticks, and a rate that does not divide
// 90000 would make the stamps drift.
constexpr uint64_t kVideoFrameTicks = 90000 / kFrameRate;

bool Run(const std::vector<std::string>& args, std::string* error) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the child has
  // called execvp. No shell is involved, so spaces and quotes in an argument need no escaping.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    // Reached only if execvp fails. _exit skips the exit handlers and stdio flushing copied from
    // the parent, and the nonzero status makes the parent report failure.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = "ffmpeg failed for " + args.back();
    return false;
  }
  return true;
}

// A file that cannot be opened reads as empty, which the splitters turn into no units and Encoded
// into a parse error.
std::vector<uint8_t> ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Ffmpeg(const std::string& input) {
  // One thread and bit-exact flags: the same bytes on every build machine.
  return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", input,
          "-threads", "1", "-fflags", "+bitexact", "-flags", "+bitexact"};
}

std::vector<AccessUnit> Encoded(std::vector<std::string> args, const std::string& out,
                                std::vector<AccessUnit> (*split)(std::span<const uint8_t>), std::string* error) {
  // The output name goes last because ffmpeg applies the options before it to that file, and Run
  // names the last argument in its error.
  args.push_back(out);
  if (!Run(args, error)) return {};
  auto units = split(ReadAll(out));
  if (units.empty() && error) *error = "cannot parse " + out;
  return units;
}

// Offsets of 00 00 01 start codes.
std::vector<size_t> StartCodes(std::span<const uint8_t> es) {
  std::vector<size_t> at;
  // The bound leaves one byte after each start code, so callers can read es[at + 3] unchecked.
  for (size_t i = 0; i + 3 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) at.push_back(i);
  return at;
}

// Each unit runs to the next cut and the last to the end: cuts 0, 900 and 1500 in 2000 bytes give
// units of 900, 600 and 500 bytes at 0, 1 and 2 times ticks. Bytes before the first cut would be
// lost, so callers insist that it is 0.
std::vector<AccessUnit> CutAt(std::span<const uint8_t> es, const std::vector<size_t>& cuts, uint64_t ticks) {
  std::vector<AccessUnit> units;
  for (size_t k = 0; k < cuts.size(); ++k) {
    const size_t end = k + 1 < cuts.size() ? cuts[k + 1] : es.size();
    units.push_back({{es.begin() + cuts[k], es.begin() + end}, k * ticks});
  }
  return units;
}

// Frames of a stream whose headers give each frame's length; empty on a
// header that does not read or a frame running past the end.
template <class FrameLength>
std::vector<AccessUnit> Frames(std::span<const uint8_t> es, uint64_t ticks, FrameLength length) {
  std::vector<AccessUnit> units;
  size_t at = 0;
  while (at < es.size()) {
    const std::optional<size_t> n = length(es.subspan(at));
    // A zero length would loop forever. One bad frame discards the whole stream, including the
    // units already found.
    if (!n || *n == 0 || *n > es.size() - at) return {};
    units.push_back({{es.begin() + at, es.begin() + at + *n}, units.size() * ticks});
    at += *n;
  }
  return units;
}

}  // namespace

std::vector<AccessUnit> SplitMpeg2Video(std::span<const uint8_t> es) {
  // A unit starts at the sequence, GOP or picture header that precedes a picture.
  std::vector<size_t> cuts;
  // True means the next header opens a new unit. For sequence, GOP, picture, picture, the cuts
  // fall at the sequence header and the second picture; the GOP and first picture stay with the
  // sequence header.
  bool picture = true;
  for (size_t at : StartCodes(es)) {
    const uint8_t code = es[at + 3];
    if (code != 0xB3 && code != 0xB8 && code != 0x00) continue;
    if (picture) cuts.push_back(at);
    picture = code == 0x00;
  }
  if (cuts.empty() || cuts.front() != 0) return {};
  return CutAt(es, cuts, kVideoFrameTicks);
}

std::vector<AccessUnit> SplitH264(std::span<const uint8_t> es) {
  std::vector<size_t> cuts;
  for (size_t at : StartCodes(es)) {
    // NAL type 9 is the access unit delimiter. Without aud=1 in EncodeVideo there would be no cuts
    // and the split would come back empty.
    if ((es[at + 3] & 0x1F) != 9) continue;
    cuts.push_back(at > 0 && es[at - 1] == 0 ? at - 1 : at);  // keep the four-byte start code whole
  }
  if (cuts.empty() || cuts.front() != 0) return {};
  return CutAt(es, cuts, kVideoFrameTicks);
}

std::vector<AccessUnit> SplitMpegAudio(std::span<const uint8_t> es) {
  // MPEG-1 layer II at 48 kHz: 1152 samples a frame.
  return Frames(es, 1152 * 90000 / 48000, [](std::span<const uint8_t> h) -> std::optional<size_t> {
    static constexpr std::array<int, 15> kKbps = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    if (h.size() < 4 || h[0] != 0xFF || (h[1] & 0xFE) != 0xFC) return std::nullopt;
    const int index = h[2] >> 4;
    if (index == 0 || index >= 15 || (h[2] >> 2 & 3) != 1) return std::nullopt;  // 48 kHz only
    // At 128 kbit/s this is 384 bytes, plus one if the padding bit is set.
    return size_t(144 * kKbps[size_t(index)] * 1000 / 48000 + (h[2] >> 1 & 1));
  });
}

std::vector<AccessUnit> SplitAc3(std::span<const uint8_t> es) {
  return Frames(es, 1536 * 90000 / 48000, [](std::span<const uint8_t> h) -> std::optional<size_t> {
    static constexpr std::array<int, 19> kKbps = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                  192, 224, 256, 320, 384, 448, 512, 576, 640};
    if (h.size() < 5 || h[0] != 0x0B || h[1] != 0x77 || (h[4] >> 6) != 0) return std::nullopt;  // 48 kHz only
    const size_t code = h[4] & 0x3F;
    // Two neighbouring size codes share a bit rate: codes 20 and 21 both mean 192 kbit/s, or 768
    // bytes. The six-bit code can go beyond the table, hence the check before the lookup.
    if (code / 2 >= kKbps.size()) return std::nullopt;
    return size_t(4 * kKbps[code / 2]);  // 2 words per kbit/s at 48 kHz
  });
}

std::vector<AccessUnit> SplitAdts(std::span<const uint8_t> es) {
  return Frames(es, 1024 * 90000 / 48000, [](std::span<const uint8_t> h) -> std::optional<size_t> {
    if (h.size() < 7 || h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return std::nullopt;
    // The 13-bit length spans three bytes and includes the header. The sample rate is not checked
    // here; the stamps rely on EncodeAudio asking for 48 kHz.
    return size_t((h[3] & 3) << 11 | h[4] << 3 | h[5] >> 5);
  });
}

std::vector<AccessUnit> EncodeVideo(Codec codec, const std::string& label, const std::string& base,
                                    std::string* error, VideoSize size, int seconds) {
  {
    // drawtext reads the label from a file: no escaping of names with quotes or colons.
    std::ofstream(base + ".txt", std::ios::binary) << label;
  }
  // The demo's 320 x 180 is the unit: text and bit rate scale with the picture.
  const int scale = size.height / 180 > 0 ? size.height / 180 : 1;
  // 64-bit because kbps multiplies it by the bit rate before dividing, which keeps the precision:
  // 1280 x 720 turns 250 into 4000.
  const int64_t area = int64_t(size.width) * size.height;
  const std::string font = "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontcolor=white:box=1:boxcolor=black";
  const std::string fontSize = ":fontsize=" + std::to_string(22 * scale);
  // base goes into the filter text unescaped, so the path must not contain characters the filter
  // syntax uses, such as colons, commas or quotes.
  const std::string input = "testsrc2=size=" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                            ":rate=" + std::to_string(kFrameRate) + ":duration=" + std::to_string(seconds) +
                            ",drawtext=" + font + fontSize + ":x=" + std::to_string(10 * scale) +
                            ":y=" + std::to_string(10 * scale) + ":textfile=" + base + ".txt,drawtext=" + font +
                            fontSize + ":x=" + std::to_string(10 * scale) +
                            ":y=" + std::to_string(size.height - 34 * scale) + ":text='%{pts\\:hms}'";
  const auto kbps = [&](int64_t demoKbps) { return std::to_string(demoKbps * area / (320 * 180)) + "k"; };
  auto args = Ffmpeg(input);
  if (codec == Codec::H264) {
    // Without B-frames the coded order is the display order, so numbering the units in stream
    // order gives correct times.
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                             "-x264-params", "aud=1:bframes=0:sliced-threads=0", "-b:v", kbps(250), "-f", "h264"});
    return Encoded(args, base + ".h264", SplitH264, error);
  }
  args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:v", "mpeg2video", "-g", "25", "-bf", "0", "-b:v", kbps(300),
                           "-f", "mpeg2video"});
  return Encoded(args, base + ".m2v", SplitMpeg2Video, error);
}

std::vector<AccessUnit> EncodeAudio(Codec codec, int hz, const std::string& base, std::string* error,
                                    int seconds) {
  auto args = Ffmpeg("sine=frequency=" + std::to_string(hz) + ":sample_rate=48000:duration=" +
                     std::to_string(seconds));
  args.insert(args.end(), {"-ac", "2"});
  switch (codec) {
    case Codec::Ac3:
      args.insert(args.end(), {"-c:a", "ac3", "-b:a", "192k", "-f", "ac3"});
      return Encoded(args, base + ".ac3", SplitAc3, error);
    case Codec::Aac:
      args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k", "-f", "adts"});
      return Encoded(args, base + ".aac", SplitAdts, error);
    // Any codec other than AC-3 and AAC ends up as MPEG layer II.
    default:
      args.insert(args.end(), {"-c:a", "mp2", "-b:a", "128k", "-f", "mp2"});
      return Encoded(args, base + ".mp2", SplitMpegAudio, error);
  }
}

}  // namespace broadcast
