/*
 * Hands documents and mails to the desktop's helper programs, or to a recorder in tests. Callers
 * go through Shell(), which makes the desktop version when none is installed. That version builds
 * an argument list, starts the helper and returns at once, so true means started, not succeeded.
 */
#include "platform/vcl/dialogs/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "platform/rtl/DebugOutput.h"

extern char** environ;

namespace vcl {

namespace {

bool StartHelper(const std::vector<std::string>& args) {
  // The pointers refer into args, which must stay unchanged until the spawn call returns; the list
  // needs its closing null.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns the error number itself and does not set errno, hence strerror(rc). The helper is
  // looked up in PATH.
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    rtl::OutputDebugStringA(args[0] + " could not be started: " + std::strerror(rc));
    return false;
  }
  // Reaped in the background: the helper may take its time handing over.
  std::thread([pid, name = args[0]] {
    // The thread outlives this call, so it holds its own copies of pid and name.
    int status = 0;
    // A helper ended by a signal has no exit code and is logged as -1.
    if (waitpid(pid, &status, 0) == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      rtl::OutputDebugStringA(name + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }).detach();
  return true;
}

// A file name starting with '-' would be read as an option.
std::string NotAnOption(const std::string& s) { return !s.empty() && s[0] == '-' ? "./" + s : s; }

std::unique_ptr<IShell>& CurrentShell() {
  static std::unique_ptr<IShell> shell;
  return shell;
}

}  // namespace

std::vector<std::string> TDesktopShell::OpenCommand(const std::string& target) {
  return {"xdg-open", NotAnOption(target)};
}

std::vector<std::string> TDesktopShell::MailCommand(const TMailMessage& mail) {
  std::vector<std::string> args{"xdg-email"};
  if (!mail.Subject.empty()) args.insert(args.end(), {"--subject", mail.Subject});
  if (!mail.Body.empty()) args.insert(args.end(), {"--body", mail.Body});
  for (const auto& a : mail.Attachments) args.insert(args.end(), {"--attach", a});
  // The address stands alone without an option before it, so it needs the "-" guard.
  if (!mail.To.empty()) args.push_back(NotAnOption(mail.To));
  return args;
}

bool TDesktopShell::OpenDocument(const std::string& target) {
  if (target.empty()) return false;
  return StartHelper(OpenCommand(target));
}

bool TDesktopShell::ComposeMail(const TMailMessage& mail) { return StartHelper(MailCommand(mail)); }

bool THeadlessShell::Next() {
  if (Answers.empty()) return true;
  const bool a = Answers.front();
  Answers.pop_front();
  return a;
}

bool THeadlessShell::OpenDocument(const std::string& target) {
  Requests.push_back({"open", target, {}});
  return Next();
}

bool THeadlessShell::ComposeMail(const TMailMessage& mail) {
  Requests.push_back({"mail", mail.To, mail});
  return Next();
}

IShell& Shell() {
  auto& s = CurrentShell();
  if (!s) s = std::make_unique<TDesktopShell>();
  return *s;
}

// Destroys the previous shell, so references obtained from Shell() earlier must not be used
// afterwards.
void SetShell(std::unique_ptr<IShell> shell) { CurrentShell() = std::move(shell); }

}  // namespace vcl
