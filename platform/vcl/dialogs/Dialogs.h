#pragma once
// The system's dialogs as an interface: message boxes, open and save file,
// folder browser. The program asks Dialogs(); tests install a headless
// responder that records each request and answers from a script, and real
// windows get dialogs built from the program's own forms.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vcl {

// Message box buttons, icons and default button, and its answers, by the platform's numbers.
constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
                   MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// The answers a message box of these flags offers, left to right, and the one Enter gives.
std::vector<int> MessageBoxButtons(uint32_t flags);
int MessageBoxDefault(uint32_t flags);

struct TFileDialogOptions {
  std::string Title;
  std::string InitialDir;
  std::string FileName;
  // "Description|*.ext;*.ext2|All files|*.*"
  std::string Filter;
  std::string DefaultExt;  // added to a typed name without one (save)
};

class IDialogs {
public:
  virtual ~IDialogs() = default;
  // One of the ID* answers.
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;
  // The chosen path; nothing when cancelled.
  virtual std::optional<std::string> OpenFile(const TFileDialogOptions& options) = 0;
  virtual std::optional<std::string> SaveFile(const TFileDialogOptions& options) = 0;
  virtual std::optional<std::string> BrowseFolder(const std::string& title, const std::string& initialDir) = 0;
};

// Answers from a script, recording every request. An unscripted message box
// is cancelled where it has a Cancel button and otherwise gets its default
// button; an unscripted file or folder dialog is cancelled.
class THeadlessDialogs : public IDialogs {
public:
  struct TRequest {
    std::string Kind;  // "message", "open", "save", "folder"
    std::string Text, Caption;
    uint32_t Flags = 0;
    TFileDialogOptions File;
  };
  std::vector<TRequest> Requests;
  std::deque<int> MessageBoxAnswers;
  std::deque<std::optional<std::string>> PathAnswers;

  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  std::optional<std::string> OpenFile(const TFileDialogOptions& options) override;
  std::optional<std::string> SaveFile(const TFileDialogOptions& options) override;
  std::optional<std::string> BrowseFolder(const std::string& title, const std::string& initialDir) override;

private:
  std::optional<std::string> NextPath();
};

// Dialogs made of the program's own modal forms (any back-end).
class TFormDialogs : public IDialogs {
public:
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  std::optional<std::string> OpenFile(const TFileDialogOptions& options) override;
  std::optional<std::string> SaveFile(const TFileDialogOptions& options) override;
  std::optional<std::string> BrowseFolder(const std::string& title, const std::string& initialDir) override;
};

// The dialogs in use: form dialogs with real windows, the headless responder otherwise.
IDialogs& Dialogs();
void SetDialogs(std::unique_ptr<IDialogs> dialogs);  // null restores the default

inline int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  return Dialogs().MessageBox(text, caption, flags);
}

}  // namespace vcl
