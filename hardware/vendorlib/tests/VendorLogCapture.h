#pragma once
// A logger that keeps its lines, for tests of what the vendor code logs.
#include <mutex>
#include <string>
#include <vector>

#include "core/ULog.h"

namespace hardware_test {

class TLogCapture : public core::TBaseLogger {
public:
  void LogText(int32_t, std::string_view source, std::string_view text) override {
    std::lock_guard g(m_);
    lines.emplace_back(text);
    entries.push_back(std::string(source) + ": " + std::string(text));
  }
  // Every entry, "source: text" a line.
  std::string Text() {
    std::lock_guard g(m_);
    std::string all;
    for (const auto& e : entries) all += e + "\n";
    return all;
  }
  std::vector<std::string> lines, entries;

private:
  std::mutex m_;
};

}  // namespace hardware_test
