#include "platform/win/Process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace win {

namespace {

// Fields of /proc/<pid>/stat after the command name, which may hold spaces and
// parentheses itself; field 3 is the state, field 22 the start time.
bool ReadStat(uint32_t pid, char& state, uint64_t& startTime) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  for (int n = 3; rest >> field; ++n) {
    if (n == 3) state = field.empty() ? '?' : field[0];
    if (n == 22) {
      startTime = std::strtoull(field.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t GetCurrentProcessId() { return uint32_t(getpid()); }

uint64_t ProcessStartTime(uint32_t pid) {
  char state = 0;
  uint64_t start = 0;
  if (pid == 0 || !ReadStat(pid, state, start) || state == 'Z' || state == 'X') return 0;
  return start;
}

bool IsProcessAlive(uint32_t pid, uint64_t startTime) {
  const uint64_t now = ProcessStartTime(pid);
  return now != 0 && (startTime == 0 || now == startTime);
}

}  // namespace win
