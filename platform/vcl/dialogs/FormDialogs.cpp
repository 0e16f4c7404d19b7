// Dialogs drawn with the program's own forms: a message box with icon and
// buttons, and one file-and-folder chooser for open, save and browse.
#include <algorithm>
#include <filesystem>
#include <fnmatch.h>

#include "platform/rtl/Strings.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/controls/StdCtrls.h"

namespace vcl {

namespace fs = std::filesystem;

namespace {

// An id outside the seven answers gives "?" and not null, so the result can always be assigned to
// a Caption.
const char* ButtonCaption(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    default: return "?";
  }
}

// The message box icon: a coloured disc with its sign.
class TMessageIcon final : public TGraphicControl {
public:
  TMessageIcon(TComponent* owner, uint32_t kind) : TGraphicControl(owner), kind_(kind) {
    ParentColor = true;
    Width = Height = 32;
  }

protected:
  void Paint(gdi::TCanvas& canvas) override {
    gdi::Bitmap& bmp = canvas.Target();
    gdi::TColor disc = gdi::RGB(0, 70, 200);
    const char* sign = "i";
    // The comma puts both assignments under one if. A question keeps the blue disc and changes the
    // sign; a kind not tested here shows the blue "i".
    if (kind_ == MB_ICONERROR) disc = gdi::RGB(200, 0, 0), sign = "X";
    if (kind_ == MB_ICONWARNING) disc = gdi::RGB(230, 180, 0), sign = "!";
    if (kind_ == MB_ICONQUESTION) sign = "?";
    // The centre 15.5 lies midway between pixels 0 and 31, which keeps the disc symmetrical. Pixel
    // (0, 15) gives 240.25 + 0.25, just over the limit of 240.25, so the disc spans 1 to 30 both
    // ways.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if ((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) <= 15.5 * 15.5) bmp.SetColor(x, y, disc);
    // A copy, so the larger white bold type does not alter the control's own Font.
    gdi::TFont f = Font;
    f.Height = 20;
    f.Style = gdi::fsBold;
    f.Color = gdi::clWhite;
    DrawTextIn(bmp, ClientRect(), sign, f, {THAlign::Center, TVAlign::Center, false});
  }

private:
  uint32_t kind_;
};

// The form owns the new control and frees it, whatever the parent is; callers keep the pointer but
// must not delete it.
template <class T>
T* Place(TForm& form, TWinControl* parent, int l, int t, int w, int h) {
  T* c = form.Create<T>();
  c->SetParent(parent);
  c->SetBounds(l, t, w, h);
  return c;
}

}  // namespace

// Measures the text first, since the form's size, the label and the button row all follow from it.
// Each button's ModalResult is its ID* number, so what ShowModal returns is already the answer.
int TFormDialogs::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  TForm form(nullptr);
  form.Caption = caption;
  form.BorderStyle = TFormBorderStyle::bsDialog;
  form.Position = TPosition::poMainFormCenter;
  // The icon is the second hex digit of the flags: 0x124 (Yes/No, question, second button default)
  // gives 0x20.
  const uint32_t icon = flags & 0xF0;
  const int textLeft = icon ? 64 : 16;
  const gdi::TSize size = MeasureText(form.Font, text, {THAlign::Left, TVAlign::Top, false, true}, 400);
  const auto buttons = MessageBoxButtons(flags);
  // Buttons are 75 wide at a pitch of 81, less the gap after the last one: three take 3 * 81 - 6 =
  // 237.
  const int buttonsWidth = int(buttons.size()) * 81 - 6;
  const int width = std::max(textLeft + size.cx + 16, buttonsWidth + 32);
  const int textHeight = std::max(size.cy, icon ? 32 : 0);
  // Top margin, text or icon, gap, button row, bottom margin; one short line beside an icon gives
  // 16 + 32 + 16 + 25 + 12 = 101.
  form.SetBounds(0, 0, width, 16 + textHeight + 16 + 25 + 12);
  if (icon) {
    auto* i = form.Create<TMessageIcon>(icon);
    i->SetParent(&form);
    i->SetBounds(16, 16, 32, 32);
  }
  // Text lower than the icon is centred against it: 16 high beside 32 starts at 16 + 8 = 24.
  auto* label = Place<TLabel>(form, &form, textLeft, 16 + (textHeight - size.cy) / 2, size.cx + 1, size.cy);
  label->ShowAccelChar = false;
  label->WordWrap = true;
  label->Caption = text;
  int x = (width - buttonsWidth) / 2;
  const int def = MessageBoxDefault(flags);
  const bool canCancel = std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end();
  TButton* defButton = nullptr;
  for (int id : buttons) {
    auto* b = Place<TButton>(form, &form, x, 16 + textHeight + 16, 75, 25);
    b->Caption = ButtonCaption(id);
    b->ModalResult = id;
    b->Default = id == def;
    // A lone OK button also serves as Cancel. In a Yes/No box neither button does.
    b->Cancel = id == IDCANCEL || (!canCancel && buttons.size() == 1);
    if (id == def) defButton = b;
    x += 81;
  }
  form.OnShow = [&] { form.SetActiveControl(defButton); };
  const int result = form.ShowModal();
  // A box that ends without a button's result answers IDCANCEL, even when it offers no Cancel, so
  // a Yes/No caller must expect a third answer.
  return result == mrNone ? IDCANCEL : result;
}

namespace {

enum class TChooserKind { Open, Save, Folder };

// Patterns of the first filter entry ("Text|*.txt;*.log|All|*.*" gives *.txt and *.log).
std::vector<std::string> FirstPatterns(const std::string& filter) {
  std::vector<std::string> out;
  const size_t bar = filter.find('|');
  // A filter without a bar, the empty one included, matches every name.
  if (bar == std::string::npos) return {"*"};
  const size_t end = filter.find('|', bar + 1);
  std::string patterns = filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
  size_t start = 0;
  // The <= lets a trailing semicolon through: after "*.txt;" start equals the size, the last piece
  // is empty and dropped, and the loop ends.
  while (start <= patterns.size()) {
    size_t semi = patterns.find(';', start);
    std::string p = rtl::Trim(patterns.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    // fnmatch would want a real dot for "*.*" and so miss a name like README.
    if (p == "*.*") p = "*";
    if (!p.empty()) out.push_back(p);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out.empty() ? std::vector<std::string>{"*"} : out;
}

// Builds one form for all three kinds. The handlers share folder, patterns and result by
// reference, which holds because ShowModal returns before these locals go. Only the OK handler
// sets result, so any other way out returns nothing.
std::optional<std::string> RunChooser(TChooserKind kind, const std::string& title, const TFileDialogOptions& o) {
  TForm form(nullptr);
  form.Caption = title.empty() ? (kind == TChooserKind::Save ? "Save As" : kind == TChooserKind::Open ? "Open" : "Browse for Folder") : title;
  form.BorderStyle = TFormBorderStyle::bsDialog;
  form.Position = TPosition::poMainFormCenter;
  form.SetBounds(0, 0, 420, 330);
  auto* folderLabel = Place<TLabel>(form, &form, 12, 12, 396, 16);
  folderLabel->ShowAccelChar = false;
  auto* list = Place<TListBox>(form, &form, 12, 32, 396, 200);
  auto* name = Place<TEdit>(form, &form, 12, 242, 396, 21);
  auto* ok = Place<TButton>(form, &form, 252, 280, 75, 25);
  ok->Caption = kind == TChooserKind::Save ? "&Save" : kind == TChooserKind::Open ? "&Open" : "OK";
  ok->Default = true;
  auto* cancel = Place<TButton>(form, &form, 333, 280, 75, 25);
  cancel->Caption = "Cancel";
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  name->SetVisible(kind != TChooserKind::Folder);
  name->SetText(o.FileName);

  // Passed to the filesystem calls so that a missing or unreadable folder gives an error code and
  // no exception.
  std::error_code ec;
  fs::path folder = o.InitialDir.empty() ? fs::current_path(ec) : fs::path(o.InitialDir);
  const auto patterns = FirstPatterns(o.Filter);
  std::optional<std::string> result;

  // Rebuilds label and list from folder, so it must run after every change of folder. A folder
  // that can't be read shows no entries beyond "../".
  std::function<void()> fill = [&] {
    folderLabel->SetCaption(folder.string());
    std::vector<std::string> dirs, files;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string n = it->path().filename().string();
      // The trailing slash marks a folder for the click handlers; a file name can't contain one.
      if (it->is_directory(ec)) dirs.push_back(n + "/");
      else if (kind != TChooserKind::Folder &&
               std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return fnmatch(p.c_str(), n.c_str(), FNM_CASEFOLD) == 0; }))
        files.push_back(n);
    }
    auto byName = [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    rtl::TStringList items;
    // Added after sorting so that it stays on top; the root has no way up.
    if (folder.has_parent_path() && folder != folder.root_path()) items.Add("../");
    for (auto& d : dirs) items.Add(d);
    for (auto& f : files) items.Add(f);
    list->SetItems(std::move(items));
  };
  auto enter = [&](const std::string& entry) {
    // Dropping the slash matters for going up later: parent_path() of "/a/b/" is "/a/b", but of
    // "/a/b" it is "/a". The entry is read before fill() replaces the list's items.
    folder = entry == "../" ? folder.parent_path() : folder / entry.substr(0, entry.size() - 1);
    fill();
  };
  list->OnClick = [&] {
    const int i = list->ItemIndex();
    if (i >= 0 && list->Items()[i].back() != '/') name->SetText(list->Items()[i]);
  };
  list->OnDblClick = [&] {
    const int i = list->ItemIndex();
    // A folder is entered; a file goes through the OK handler, which reads the name field and not
    // the list.
    if (i >= 0 && list->Items()[i].back() == '/') enter(list->Items()[i]);
    else if (i >= 0) ok->Click();
  };
  ok->OnClick = [&] {
    if (kind == TChooserKind::Folder) {
      // The answer is the folder shown above the list; a row that is merely selected does not
      // count.
      result = folder.string();
      form.ModalResult = mrOk;
      return;
    }
    std::string typed = rtl::Trim(name->Text);
    if (typed.empty()) return;
    fs::path chosen = fs::path(typed).is_absolute() ? fs::path(typed) : folder / typed;
    // Typing a folder's name moves there and keeps the chooser open. This comes before the
    // extension step, which would otherwise alter the folder's name.
    if (fs::is_directory(chosen, ec)) {
      folder = chosen;
      name->SetText("");
      fill();
      return;
    }
    // DefaultExt comes without its dot: with "log", "run" becomes "run.log" while "run.txt" stays.
    if (kind == TChooserKind::Save && !chosen.has_extension() && !o.DefaultExt.empty())
      chosen += "." + o.DefaultExt;
    // A name that doesn't exist leaves the chooser open for another try.
    if (kind == TChooserKind::Open && !fs::exists(chosen, ec)) return;
    result = chosen.string();
    form.ModalResult = mrOk;
  };
  fill();
  // The name field takes the typing; a folder is chosen in the list.
  form.OnShow = [&] {
    if (kind == TChooserKind::Folder) form.SetActiveControl(list);
    else form.SetActiveControl(name);
  };
  // The modal result only closes the form; result alone tells whether something was chosen.
  form.ShowModal();
  return result;
}

}  // namespace

std::optional<std::string> TFormDialogs::OpenFile(const TFileDialogOptions& o) { return RunChooser(TChooserKind::Open, o.Title, o); }
std::optional<std::string> TFormDialogs::SaveFile(const TFileDialogOptions& o) { return RunChooser(TChooserKind::Save, o.Title, o); }
std::optional<std::string> TFormDialogs::BrowseFolder(const std::string& title, const std::string& initialDir) {
  TFileDialogOptions o;
  o.InitialDir = initialDir;
  return RunChooser(TChooserKind::Folder, title, o);
}

}  // namespace vcl
