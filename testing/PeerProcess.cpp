/*
 * Starts a child with fork and execve, its stdin and stdout joined to the parent by two pipes, and
 * talks to it one line at a time. pid_ is above 0 only while there is a child left to reap; Wait,
 * Kill and Quit set it back to -1 once that is done, so the destructor kills only a child not yet
 * reaped.
 */
#include "testing/PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

TPeerProcess::TPeerProcess(const std::string& exe, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env,
                           const std::vector<std::string>& unset) {
  // Everything the child needs is made before fork: between fork and exec only
  // async-signal-safe calls, as another thread may hold the heap's lock.
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    bool dropped = false;
    for (const auto& u : unset) dropped = dropped || u == name;
    for (const auto& kv : env) dropped = dropped || kv.first == name;
    if (!dropped) vars.push_back(var);
  }
  for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into the strings of vars, which must not grow from here on.
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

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
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop the child's ends: while it held out[1], reading from_ would never report
  // that the child has gone.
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

std::string TPeerProcess::Ask(const std::string& cmd, int timeoutMs) {
  const std::string line = cmd + "\n";
  if (write(to_, line.data(), line.size()) != ssize_t(line.size())) return "<no answer>";
  std::string answer;
  for (;;) {
    // The time-out starts anew for each byte of the answer.
    pollfd p{from_, POLLIN, 0};
    char c;
    if (poll(&p, 1, timeoutMs) <= 0 || read(from_, &c, 1) != 1) return "<no answer>";
    if (c == '\n') return answer;
    answer += c;
  }
}

void TPeerProcess::Kill() {
  // kill with pid -1 would signal every process it may reach, so a child already reaped is
  // skipped.
  if (pid_ > 0) kill(pid_, SIGKILL);
  Reap();
}

void TPeerProcess::Quit() {
  Ask("quit");
  Reap();
}

int TPeerProcess::Wait(int timeoutMs) {
  for (int waited = 0; pid_ > 0 && waited <= timeoutMs; waited += 10) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // An exit status of 127 can also mean that execve failed; a child ended by SIGKILL has wait
      // status 9 and gives 1009.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
    }
    usleep(10000);
  }
  return -1;
}

void TPeerProcess::Reap() {
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace testing_support
