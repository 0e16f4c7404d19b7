#pragma once
// Another process for multi-process tests, spoken to line by line: each
// command written to its stdin is answered by one line on its stdout.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class TPeerProcess {
public:
  // Starts exe with args; env holds variables set for the child only.
  TPeerProcess(const std::string& exe, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {});
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  // Sends a command; its answer line, or "<no answer>" after 10 s.
  std::string Ask(const std::string& cmd);
  // Ends the process at once, as a crash would.
  void Kill();
  // Asks it to "quit" and waits for its end.
  void Quit();
  uint32_t Pid() const { return uint32_t(pid_); }

private:
  void Reap();
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

}  // namespace testing_support
