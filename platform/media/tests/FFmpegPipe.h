#pragma once
// The ffmpeg command line as the oracle of the picture cross-checks: its
// decode of an elementary stream as raw BGRA pictures, and how close a texture
// read back from the scene comes to one of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/tests/MediaTestSupport.h"

namespace media::testing {

// ffmpeg's decode of the stream read with the given demuxer ("h264",
// "mpegvideo" ...), options (a "-vf" filter, "-sws_flags" ...) applied, as
// 4-byte BGRA pictures one after the other.
inline std::vector<uint8_t> FFmpegPipeBgra(const std::vector<TPes>& pes, const std::string& demuxer,
                                           const std::string& options) {
  const std::filesystem::path es =
      std::filesystem::temp_directory_path() / ("orvanta_ffpipe_" + std::to_string(getpid()) + ".es");
  {
    std::ofstream f(es, std::ios::binary);
    for (const TPes& p : pes) f.write(reinterpret_cast<const char*>(p.Data.data()), std::streamsize(p.Data.size()));
  }
  const std::string cmd = "ffmpeg -hide_banner -loglevel error -f " + demuxer + " -i '" + es.string() + "' " +
                          options + " -pix_fmt bgra -f rawvideo -";
  std::vector<uint8_t> out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::vector<uint8_t> buffer(1 << 20);
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.insert(out.end(), buffer.data(), buffer.data() + n);
    EXPECT_EQ(0, pclose(p)) << cmd;
  }
  std::filesystem::remove(es);
  return out;
}

// PSNR of the RGB channels of a w x h picture in a texture (pixels 0xRRGGBB,
// rows textureWidth apart) against BGRA bytes.
inline double TexturePsnr(const std::vector<uint32_t>& texture, int textureWidth, const uint8_t* bgra, int w, int h) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t t = texture[size_t(y) * size_t(textureWidth) + size_t(x)];
      const uint8_t* r = bgra + (size_t(y) * size_t(w) + size_t(x)) * 4;
      for (int c = 0; c < 3; ++c) {
        const double d = double((t >> (8 * c)) & 0xFF) - double(r[c]);
        sum += d * d;
      }
    }
  const double mse = sum / (double(w) * h * 3);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace media::testing
