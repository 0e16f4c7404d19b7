#pragma once
// The "CAM Interface" dialog: the menus, lists and enquiries of the CAM in
// the common-interface slot of the main window's tuner, and the user's
// choices and answers back to it. User-interface thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/cam/UDVBCIModule.h"
#include "hardware/cam/UMMIObject.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/Messages.h"

namespace ui {

// Drops the DVB text control codes: $00..$1F, $8C, $8E and $96..$98.
std::string CleanMMIText(std::string_view text);

// What the dialog needs of the main window, which fills it in.
struct TCIMenuHost {
  // The CI module of the tuner the main window holds, or null.
  std::function<hardware::TDVBCIModule*()> CIModule;
  // Text on the video's info band for a number of milliseconds.
  std::function<void(const std::string& text, int milliseconds)> ShowInfoText;
  // Where DVBN_SHOW_CAM_MENU is posted.
  std::function<win::HWND()> MainWindow;
};

class TfrmCIMenu : public vcl::TForm {
public:
  enum TMenuKind : int32_t { kindNothing = 0, kindMenu = 1, kindList = 2, kindEnquiry = 3 };

  explicit TfrmCIMenu(vcl::TComponent* owner);

  vcl::TImage* Image1;
  vcl::TLabel* Label1;
  vcl::TGroupBox* gbCam;
  vcl::TLabel* lblHeader;
  vcl::TLabel* lblSubheader;
  vcl::TLabel* Label2;
  vcl::TLabel* lblBottomline;
  vcl::TListBox* lbMain;
  vcl::TEdit* btnEdit;
  vcl::TButton* btnSend;
  vcl::TButton* btnBack;
  vcl::TButton* btnMenu;
  vcl::TButton* btOK;
  vcl::TButton* Button1;

  TCIMenuHost Host;

  // The CI module's MMI event.
  void CamEvent(hardware::TDVBCIModule& module);
  void ShowMMIObject();

  void FormShow();
  void FormClose(vcl::TCloseAction& action);
  void lbMainClick();
  void lbMainDblClick();
  void btnEditChange();
  void btnSendClick();
  void btnBackClick();
  void btnMenuClick();

  int32_t Kind() const { return kind_; }
  const hardware::TMMIObject& Object() const { return mmi_; }
  const std::string& CamName() const { return camName_; }

private:
  hardware::TDVBCIModule* Module() const { return Host.CIModule ? Host.CIModule() : nullptr; }
  // The item count the dialog trusts: the CAM's, within the 32 slots.
  int32_t ItemCount() const;
  void ClearDisplay();

  hardware::TMMIObject mmi_{};
  int32_t kind_ = kindNothing;
  std::string camName_;
  // The menu number each list line shows (empty items are skipped).
  std::vector<int32_t> lineNumbers_;
};

}  // namespace ui
