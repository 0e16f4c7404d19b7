#pragma once
// The desktop's shell as an interface beside the dialogs: open an address or
// a file with the program the desktop chooses (xdg-open), compose a mail in
// the desktop's mail program (xdg-email). Tests install a recording responder.
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vcl {

struct TMailMessage {
  std::string To, Subject, Body;
  std::vector<std::string> Attachments;
};

class IShell {
public:
  virtual ~IShell() = default;
  // False (and a log line) when the helper could not be started.
  virtual bool OpenDocument(const std::string& addressOrFile) = 0;
  virtual bool ComposeMail(const TMailMessage& mail) = 0;
};

// Starts xdg-open and xdg-email directly (no shell), each text one argument,
// and reaps them in the background.
class TDesktopShell : public IShell {
public:
  bool OpenDocument(const std::string& addressOrFile) override;
  bool ComposeMail(const TMailMessage& mail) override;
  // The argument lists the two calls run (for tests and logs).
  static std::vector<std::string> OpenCommand(const std::string& addressOrFile);
  static std::vector<std::string> MailCommand(const TMailMessage& mail);
};

// Records every request and answers from a script (true when it runs out).
class THeadlessShell : public IShell {
public:
  struct TRequest {
    std::string Kind;  // "open", "mail"
    std::string Target;
    TMailMessage Mail;
  };
  std::vector<TRequest> Requests;
  std::deque<bool> Answers;
  bool OpenDocument(const std::string& addressOrFile) override;
  bool ComposeMail(const TMailMessage& mail) override;

private:
  bool Next();
};

// The shell in use: the desktop's unless replaced.
IShell& Shell();
void SetShell(std::unique_ptr<IShell> shell);  // null restores the desktop's

}  // namespace vcl
