#pragma once
// Test support for the file writer, reader and recorder: numbered packets,
// files read back as packets, and a log that keeps its lines.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "core/ULog.h"
#include "testing/TsBuilder.h"

namespace streamengine::test {

using testing_support::TsPacket;

// A packet on pid whose payload starts with its number, big-endian.
inline TsPacket NumberedPacket(uint16_t pid, uint32_t number) {
  TsPacket p{};
  p.fill(uint8_t(number * 7 + 1));
  p[0] = 0x47;
  p[1] = uint8_t(pid >> 8 & 0x1F);
  p[2] = uint8_t(pid);
  p[3] = uint8_t(0x10 | (number & 0x0F));
  p[4] = uint8_t(number >> 24);
  p[5] = uint8_t(number >> 16);
  p[6] = uint8_t(number >> 8);
  p[7] = uint8_t(number);
  return p;
}

inline uint32_t PacketNumber(const TsPacket& p) { return uint32_t(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7]; }

// count packets numbered from 0, cycling over pids.
inline std::vector<TsPacket> NumberedPackets(size_t count, const std::vector<uint16_t>& pids = {0x100}) {
  std::vector<TsPacket> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(NumberedPacket(pids[i % pids.size()], uint32_t(i)));
  return out;
}

// A file's bytes as packets (a partial packet at the end is left out).
inline std::vector<TsPacket> SplitPackets(const std::vector<uint8_t>& bytes) {
  std::vector<TsPacket> out(bytes.size() / 188);
  for (size_t i = 0; i < out.size(); ++i) std::copy_n(bytes.begin() + i * 188, 188, out[i].begin());
  return out;
}

// Waits in real time until cond holds, for the worker threads; false after 30 s.
template <class Cond>
bool Eventually(Cond cond) {
  for (int i = 0; i < 30000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

class TLogLines : public core::TBaseLogger {
public:
  void LogText(int32_t level, std::string_view source, std::string_view text) override {
    std::lock_guard g(m_);
    lines_.push_back(std::string(source) + ": " + std::string(text));
  }
  std::vector<std::string> Lines() {
    std::lock_guard g(m_);
    return lines_;
  }

private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace streamengine::test
