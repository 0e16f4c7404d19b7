#pragma once
// The update tool's one window: the list of available updates with their
// check marks, the description of the selected one, and the install run.
#include <string>
#include <vector>

#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "updater/UDatabase.h"
#include "updater/UInstaller.h"
#include "updater/UUpdateList.h"

namespace updater {

// Where the update list comes from when no "update.ini" lies beside the tool.
struct TUpdateSource {
  std::string ListUrl;  // empty: the vendor's server (UpdateListUrl())
};

// "http://" + the server of the [Update] Server setting (a default when not
// set) + "/download/lumivarta/updates/update.ini".
std::string UpdateListUrl();
// The largest download an install takes: [Update] MaxDownloadMB (512 when not
// set or not a positive number).
uint64_t MaxDownloadBytes();

class TfrmMain : public vcl::TForm {
public:
  explicit TfrmMain(vcl::TComponent* owner, TUpdateSource source = {});
  ~TfrmMain() override;

  // Start-up: caption, database, update list, the wait loop while the main
  // program runs for the same configuration folder.
  void FormCreate();
  void FormDestroy();
  void LoadDatabase();
  void LoadUpdateList(const rtl::TMemIniFile& list);
  void lvUpdateListChange(vcl::TListItem* item);
  void lvUpdateListCustomDrawItem(gdi::TCanvas& canvas, vcl::TListItem* item, const gdi::TRect& rect,
                                  vcl::TOwnerDrawState state, bool& defaultDraw);
  void btnInstallClick();
  void btnCancelClick();

  vcl::TPanel* pnlHeader = nullptr;
  vcl::TLabel* lblHeader = nullptr;
  vcl::TListView* lvUpdateList = nullptr;
  vcl::TPanel* pnlDescription = nullptr;
  vcl::TRichEdit* mmoInfo = nullptr;
  vcl::TPanel* pnlBottom = nullptr;
  vcl::TLabel* lblInstall = nullptr;
  vcl::TProgressBar* pgInstall = nullptr;
  vcl::TButton* btnInstall = nullptr;
  vcl::TButton* btnCancel = nullptr;

  const std::vector<TDatabaseEntry>& Database() const { return database_; }
  // Folders the run installs into; the program's own folders unless a test sets them.
  TInstallFolders Folders;
  // The download bound (from the settings at FormCreate) and the disk.
  TInstallOptions InstallOptions;
  // Why the row was not installed in the last run; empty when it was, or was not tried.
  std::string FailureOf(const vcl::TListItem* item) const;

private:
  const TUpdateRow* RowOf(const vcl::TListItem* item) const;

  TUpdateSource source_;
  std::vector<TUpdateRow> rows_;
  std::vector<std::string> failures_;  // per row of rows_
  std::vector<TDatabaseEntry> database_;
  size_t loadedRecords_ = 0;
  bool databaseUnreadable_ = false;
  bool running_ = false;
};

}  // namespace updater
