/*
 * Provides the message box and file dialogs behind one replaceable IDialogs object. Dialogs()
 * picks an implementation by backend on first use, and SetDialogs swaps it. The headless version
 * shows nothing: it records each request, then takes the next queued answer or falls back to a
 * fixed reply.
 */
#include "platform/vcl/dialogs/Dialogs.h"

#include <algorithm>

#include "platform/vcl/backends/Backend.h"

namespace vcl {

std::vector<int> MessageBoxButtons(uint32_t flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int MessageBoxDefault(uint32_t flags) {
  const auto buttons = MessageBoxButtons(flags);
  // A default beyond the last button falls back to the first: MB_OKCANCEL with MB_DEFBUTTON3 asks
  // for index 2 of two buttons and gives IDOK.
  const size_t which = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
  return buttons[which < buttons.size() ? which : 0];
}

int THeadlessDialogs::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  Requests.push_back({"message", text, caption, flags, {}});
  if (MessageBoxAnswers.empty()) {
    // Nobody can answer: cancel where the box allows it, so no question loops for ever.
    const auto buttons = MessageBoxButtons(flags);
    // MB_YESNO has no cancel button, so it gets its default: IDNO with MB_DEFBUTTON2, otherwise
    // IDYES.
    const bool cancel = std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end();
    return cancel ? IDCANCEL : MessageBoxDefault(flags);
  }
  const int answer = MessageBoxAnswers.front();
  MessageBoxAnswers.pop_front();
  return answer;
}

// Open, save and folder requests share this one queue, so answers must be queued in call order. An
// empty queue reads as a cancelled dialog.
std::optional<std::string> THeadlessDialogs::NextPath() {
  if (PathAnswers.empty()) return std::nullopt;
  auto answer = PathAnswers.front();
  PathAnswers.pop_front();
  return answer;
}

std::optional<std::string> THeadlessDialogs::OpenFile(const TFileDialogOptions& options) {
  Requests.push_back({"open", "", options.Title, 0, options});
  return NextPath();
}

std::optional<std::string> THeadlessDialogs::SaveFile(const TFileDialogOptions& options) {
  Requests.push_back({"save", "", options.Title, 0, options});
  return NextPath();
}

std::optional<std::string> THeadlessDialogs::BrowseFolder(const std::string& title, const std::string& initialDir) {
  Requests.push_back({"folder", initialDir, title, 0, {}});
  return NextPath();
}

namespace {
std::unique_ptr<IDialogs>& Current() {
  static std::unique_ptr<IDialogs> dialogs;
  return dialogs;
}
}  // namespace

IDialogs& Dialogs() {
  auto& d = Current();
  if (!d) {
    if (Backend().Name() == "headless") d = std::make_unique<THeadlessDialogs>();
    else d = std::make_unique<TFormDialogs>();
  }
  return *d;
}

// Destroys the previous object, so references obtained from Dialogs() become invalid. Passing null
// makes the next Dialogs() call choose by backend again.
void SetDialogs(std::unique_ptr<IDialogs> dialogs) { Current() = std::move(dialogs); }

}  // namespace vcl
