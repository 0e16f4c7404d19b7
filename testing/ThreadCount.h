#pragma once
// The threads this process runs now, for tests that check a library joined
// every thread it started.
#include <cstddef>
#include <filesystem>

namespace testing_support {

inline size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace testing_support
