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
  // Starts exe with args; env holds variables set for the child only, unset
  // the names the child must not inherit.
  TPeerProcess(const std::string& exe, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {},
               const std::vector<std::string>& unset = {});
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  // Sends a command; its answer line, or "<no answer>" after timeoutMs.
  std::string Ask(const std::string& cmd, int timeoutMs = 10000);
  // Ends the process at once, as a crash would.
  void Kill();
  // Asks it to "quit" and waits for its end.
  void Quit();
  // Waits for its end: the exit status (1000 + the wait status when it did
  // not exit); -1 when it still runs after timeoutMs.
  int Wait(int timeoutMs);
  uint32_t Pid() const { return uint32_t(pid_); }

private:
  void Reap();
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

}  // namespace testing_support
