#include "testing/PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

TPeerProcess::TPeerProcess(const std::string& exe, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
}

TPeerProcess::~TPeerProcess() {
  if (pid_ > 0) Kill();
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
}

std::string TPeerProcess::Ask(const std::string& cmd) {
  const std::string line = cmd + "\n";
  if (write(to_, line.data(), line.size()) != ssize_t(line.size())) return "<no answer>";
  std::string answer;
  for (;;) {
    pollfd p{from_, POLLIN, 0};
    char c;
    if (poll(&p, 1, 10000) <= 0 || read(from_, &c, 1) != 1) return "<no answer>";
    if (c == '\n') return answer;
    answer += c;
  }
}

void TPeerProcess::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
  Reap();
}

void TPeerProcess::Quit() {
  Ask("quit");
  Reap();
}

void TPeerProcess::Reap() {
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace testing_support
