/*
 * Runs the update window: it lists the available updates, installs the checked ones and records
 * them. FormCreate loads the database first, because BuildUpdateRows takes it together with the
 * update list to make the rows. List items point into rows_, and failures_ runs parallel to it, so
 * a row's address also gives the index of its failure text. btnInstallClick hands each checked
 * entry to InstallUpdate and adds successes to database_, which reaches the disk when the form is
 * destroyed.
 */
#include "updater/UMain.h"

#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "updater/UUpdateHttp.h"
#include "updater/UUpdateInstance.h"

namespace updater {

namespace {

constexpr const char* kDefaultServer = "download.qexmedia.com";
constexpr const char* kListPath = "/download/lumivarta/updates/update.ini";
// TColor holds blue, green and red from the high byte down, so this is red B2, green C1, blue E0:
// a light blue. The text colour below is a dark blue.
constexpr gdi::TColor kGroupLine = 0x00E0C1B2;
constexpr gdi::TColor kGroupText = 0x00993300;

std::string DatabaseFile() { return core::GetConfigFolder() + "update.db"; }

}  // namespace

std::string UpdateListUrl() {
  // The setting replaces only the host; the scheme and the path of the list are fixed.
  rtl::TMemIniFile settings(core::GetConfigFolder() + "dvboptions.ini");
  return "http://" + settings.ReadString("Update", "Server", kDefaultServer) + kListPath;
}

uint64_t MaxDownloadBytes() {
  rtl::TMemIniFile settings(core::GetConfigFolder() + "dvboptions.ini");
  // Counted in units of 2^20 bytes: 100 gives 104857600. Zero, a negative number or a missing
  // entry gives the default, so the bound cannot be switched off here. The value is widened before
  // the shift, as 4096 << 20 would not fit an int.
  const int mb = settings.ReadInteger("Update", "MaxDownloadMB", int(kDefaultMaxDownloadBytes >> 20));
  return mb > 0 ? uint64_t(mb) << 20 : kDefaultMaxDownloadBytes;
}

TfrmMain::TfrmMain(vcl::TComponent* owner, TUpdateSource source) : vcl::TForm(owner), source_(std::move(source)) {
  Caption = "Update Tool";
  SetBounds(0, 0, 672, 464);
  Position = vcl::TPosition::poScreenCenter;
  SetFont({"MS Sans Serif", 11, 0, gdi::DEFAULT_CHARSET, gdi::clBlack});
  // InstallUpdate appends relative paths straight to these, so both need a trailing separator.
  Folders = {core::GetProgramFolder(), core::GetConfigFolder()};

  pnlHeader = Create<vcl::TPanel>();
  pnlHeader->SetParent(this);
  pnlHeader->SetBounds(0, 0, 672, 60);
  pnlHeader->SetAlign(vcl::TAlign::alTop);
  pnlHeader->SetColor(gdi::clWhite);
  lblHeader = Create<vcl::TLabel>();
  lblHeader->SetParent(pnlHeader);
  lblHeader->SetFont({"Arial Narrow", 24, 0, gdi::DEFAULT_CHARSET, 0x00A15C0C});
  lblHeader->SetCaption("Choose the Updates you want to install");
  lblHeader->SetBounds(16, 16, 600, 30);

  pnlBottom = Create<vcl::TPanel>();
  pnlBottom->SetParent(this);
  pnlBottom->SetBounds(0, 404, 672, 60);
  pnlBottom->SetAlign(vcl::TAlign::alBottom);
  lblInstall = Create<vcl::TLabel>();
  lblInstall->SetParent(pnlBottom);
  lblInstall->Alignment = vcl::THAlign::Center;
  lblInstall->AutoSize = false;
  lblInstall->SetBounds(8, 6, 480, 16);
  lblInstall->SetVisible(false);
  pgInstall = Create<vcl::TProgressBar>();
  pgInstall->SetParent(pnlBottom);
  pgInstall->SetBounds(8, 28, 480, 18);
  pgInstall->SetVisible(false);
  btnInstall = Create<vcl::TButton>();
  btnInstall->SetParent(pnlBottom);
  btnInstall->SetCaption("&Install");
  btnInstall->SetBounds(500, 20, 75, 25);
  // Enter presses this button, and Esc presses the one marked Cancel below.
  btnInstall->Default = true;
  btnInstall->OnClick = [this]() { btnInstallClick(); };
  btnCancel = Create<vcl::TButton>();
  btnCancel->SetParent(pnlBottom);
  btnCancel->SetCaption("&Close");
  btnCancel->SetBounds(584, 20, 75, 25);
  btnCancel->Cancel = true;
  btnCancel->OnClick = [this]() { btnCancelClick(); };

  pnlDescription = Create<vcl::TPanel>();
  pnlDescription->SetParent(this);
  // 330 is 404, the top of pnlBottom, less the height of 74, so this panel sits directly above it.
  pnlDescription->SetBounds(0, 330, 672, 74);
  pnlDescription->SetAlign(vcl::TAlign::alBottom);
  pnlDescription->SetCaption("Description");
  mmoInfo = Create<vcl::TRichEdit>();
  mmoInfo->SetParent(pnlDescription);
  mmoInfo->SetBounds(0, 20, 672, 54);
  mmoInfo->SetAlign(vcl::TAlign::alBottom);
  mmoInfo->ReadOnly = true;
  mmoInfo->SetEnabled(false);

  lvUpdateList = Create<vcl::TListView>();
  lvUpdateList->SetParent(this);
  // Takes the space the aligned panels leave, from 60 to 330 at the initial size.
  lvUpdateList->SetAlign(vcl::TAlign::alClient);
  lvUpdateList->ViewStyle = vcl::TViewStyle::vsReport;
  lvUpdateList->Checkboxes = true;
  lvUpdateList->RowSelect = true;
  lvUpdateList->ReadOnly = true;
  lvUpdateList->BorderStyleSingle = false;
  lvUpdateList->Columns = {{"Name", 430}, {"Published", 100}, {"Priority", 100}};
  lvUpdateList->OnSelectItem = [this](vcl::TListItem* item, bool) { lvUpdateListChange(item); };
  lvUpdateList->OnCustomDrawItem = [this](gdi::TCanvas& c, vcl::TListItem* item, const gdi::TRect& r,
                                          vcl::TOwnerDrawState s, bool& d) { lvUpdateListCustomDrawItem(c, item, r, s, d); };
}

// Here rather than through OnDestroy, which the base class fires once this
// object's members are gone.
TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::FormCreate() {
  SetCaption("Qexmedia " + Caption);
  mmoInfo->Clear();
  InstallOptions.MaxDownloadBytes = MaxDownloadBytes();
  // A run that was killed leaves its download (up to the bound) and the
  // temporary files of an install beside their targets; old ones go now.
  rtl::RemoveStaleTempFiles(Folders.Program);
  // Both may be the same folder, which then needs no second sweep.
  if (Folders.Config != Folders.Program) rtl::RemoveStaleTempFiles(Folders.Config);
  // Must come before LoadUpdateList, which builds the rows from database_.
  LoadDatabase();
  rtl::TMemIniFile list;
  const std::string local = core::GetProgramFolder() + "update.ini";
  // A list lying in the program folder takes precedence, and nothing is fetched then.
  if (rtl::FileExists(local))
    list = rtl::TMemIniFile(local);
  else
    list.SetText(HttpGetText(source_.ListUrl.empty() ? UpdateListUrl() : source_.ListUrl));
  LoadUpdateList(list);
  // OK tries to register again; any other answer ends the loop.
  while (!RegisterInstance())
    if (vcl::MessageBox("In order to update quit the DAZ Idedezozadi!", Caption, vcl::MB_OKCANCEL | vcl::MB_ICONERROR) !=
        vcl::IDOK)
      break;
}

void TfrmMain::FormDestroy() {
  // An update.db that was there but could not be read (or set aside) is left
  // as it was; records are only ever added, so the file never shrinks.
  if (databaseUnreadable_ || database_.size() < loadedRecords_) return;
  // Writes the loaded records plus those added in this session. After a damaged load the old file
  // has been moved away, so the new one begins with the records that could be saved.
  SaveDatabase(DatabaseFile(), database_);
}

void TfrmMain::LoadDatabase() {
  database_.clear();
  // Qualified because this method hides the free function of the same name.
  databaseUnreadable_ = updater::LoadDatabase(DatabaseFile(), database_) == TDatabaseLoad::Unreadable;
  loadedRecords_ = database_.size();
}

void TfrmMain::LoadUpdateList(const rtl::TMemIniFile& list) {
  // The old items go first: their Data points into rows_, which the next line replaces.
  lvUpdateList->ClearItems();
  rows_ = BuildUpdateRows(list, database_);
  failures_.assign(rows_.size(), {});
  for (const TUpdateRow& row : rows_) {
    vcl::TListItem* item = lvUpdateList->AddItem();
    item->Caption = row.Caption;
    item->SubItems = row.SubItems;
    // Stays valid only while rows_ is neither resized nor reassigned. The const_cast is there just
    // to fit Data; RowOf gives the pointer back as const.
    item->Data = const_cast<TUpdateRow*>(&row);
    item->SetChecked(row.Checked);
  }
}

const TUpdateRow* TfrmMain::RowOf(const vcl::TListItem* item) const {
  return item ? static_cast<const TUpdateRow*>(item->Data) : nullptr;
}

std::string TfrmMain::FailureOf(const vcl::TListItem* item) const {
  const TUpdateRow* row = RowOf(item);
  if (!row || rows_.empty()) return {};
  // The distance from the start of rows_ is the index: a pointer to rows_[3] gives 3 and so
  // failures_[3].
  const size_t i = size_t(row - rows_.data());
  return i < failures_.size() ? failures_[i] : std::string();
}

void TfrmMain::lvUpdateListChange(vcl::TListItem* item) {
  const TUpdateRow* row = RowOf(item);
  std::string text = row ? DescriptionText(*row) : std::string();
  if (const std::string failure = FailureOf(item); !failure.empty())
    text += (text.empty() ? "" : "\r\n") + std::string("Not installed: ") + failure;
  mmoInfo->SetText(text);
}

void TfrmMain::lvUpdateListCustomDrawItem(gdi::TCanvas& canvas, vcl::TListItem* item, const gdi::TRect& r,
                                          vcl::TOwnerDrawState state, bool& defaultDraw) {
  const TUpdateRow* row = RowOf(item);
  // Entries keep the standard drawing; the rest of the method draws group headings.
  if (!row || row->IsEntry()) return;
  defaultDraw = false;
  const gdi::TColor back = (state & vcl::odSelected) ? vcl::clBtnFace : lvUpdateList->Color;
  canvas.Brush = {back, gdi::TBrushStyle::bsSolid};
  canvas.FillRect(r);
  canvas.Brush.Color = kGroupLine;
  // A line one pixel high across the row, painted before the caption so that the caption can
  // interrupt it.
  canvas.FillRect(gdi::Rect(r.Left + 2, r.Top + 9, r.Right - 2, r.Top + 10));
  canvas.Font = lvUpdateList->Font;
  canvas.Font.Color = kGroupText;
  const std::string text = " " + item->Caption + " ";
  canvas.Brush.Color = back;
  // Blanks the line behind the caption. With r.Left 0 and a text 60 wide, the gap runs from 25 to
  // 85. The spaces around the text keep the line off the letters.
  canvas.FillRect(gdi::Rect(r.Left + 25, r.Top, r.Left + 25 + canvas.TextWidth(text), r.Bottom));
  canvas.Brush.Style = gdi::TBrushStyle::bsClear;
  canvas.TextOut(r.Left + 25, r.Top + 2, text);
}

void TfrmMain::btnInstallClick() {
  if (running_) return;  // the run pumps messages: a second click must not start a second run
  running_ = true;
  // Counted beforehand, because installed items lose their check mark during the run and the
  // closing message still needs the full number.
  int total = 0;
  for (int i = 0; i < lvUpdateList->ItemCount(); ++i)
    if (lvUpdateList->Item(i)->Checked() && RowOf(lvUpdateList->Item(i))->IsEntry()) ++total;
  pgInstall->SetRange(0, total);
  pgInstall->SetVisible(true);
  lblInstall->SetCaption("");
  lblInstall->SetVisible(true);
  // Pumping messages lets the window repaint during an install, but it also means other handlers
  // of this form can run in the middle of InstallUpdate.
  auto status = [this](const std::string& text) {
    lblInstall->SetCaption(text);
    vcl::Application().ProcessMessages();
  };
  int done = 0, failed = 0;
  std::string firstFailure, report;
  for (int i = 0; i < lvUpdateList->ItemCount(); ++i) {
    vcl::TListItem* item = lvUpdateList->Item(i);
    const TUpdateRow* row = RowOf(item);
    if (!item->Checked() || !row->IsEntry()) continue;
    // Shows how many updates were tried before this one: 0, 1, 2 for a run of three.
    pgInstall->SetPosition(done++);
    const TInstallOutcome out = InstallUpdate(*row, Folders, status, InstallOptions);
    std::string& failure = failures_[size_t(row - rows_.data())];
    if (out.Result == TInstallResult::Installed) {
      failure.clear();
      // Kept in memory for now; FormDestroy writes it to the file.
      database_.push_back({row->Published(), row->URL()});
      // Keeps another click on Install from installing it again.
      item->SetChecked(false);
      core::GetLog().LogText(50, "Update", "Installed " + row->Caption + " (" + row->URL() + ")");
    } else {
      ++failed;  // stays checked, not recorded: it is offered again
      // Must not be empty, since an empty text in failures_ means that the row has not failed.
      failure = out.Detail.empty() ? std::string("failed") : out.Detail;
      if (firstFailure.empty()) firstFailure = failure;
      report += (report.empty() ? "" : "\r\n") + row->Caption + ": " + failure;
      core::GetLog().LogText(90, "Update", "Not installed " + row->Caption + " (" + row->URL() + "): " + failure);
    }
  }
  // Every failed row keeps its reason: all of them in the description box
  // now, and each in the row's description when it is selected.
  if (failed == 0) {
    lblInstall->SetCaption("Installation complete.");
  } else {
    // A single failure puts its reason in the label, as in "1 of 4 updates not installed. Download
    // failed: x"; with more, the label gives only the numbers.
    lblInstall->SetCaption(std::to_string(failed) + " of " + std::to_string(total) + " updates not installed." +
                           (failed == 1 ? " " + firstFailure : std::string()));
    mmoInfo->SetText(report);
  }
  running_ = false;
}

void TfrmMain::btnCancelClick() { Close(); }

}  // namespace updater
