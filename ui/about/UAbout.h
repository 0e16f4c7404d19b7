#pragma once
// The about box: the program's name and version, a credit line that opens
// the project's page, OK. A click on the logo with Ctrl and Shift held opens
// the hidden game. The Support button (the support report by mail) is
// hidden whenever the box is made.
#include <string>

#include "platform/vcl/controls/Bevel.h"
#include "platform/vcl/controls/Button.h"
#include "platform/vcl/controls/GroupBox.h"
#include "platform/vcl/controls/Image.h"
#include "platform/vcl/controls/Label.h"
#include "platform/vcl/forms/Forms.h"

namespace ui {

// Settings of the credit line: section [About], keys CreditText and CreditURL.
inline constexpr char kAboutSection[] = "About";
inline constexpr char kDefaultCreditText[] = "Orvanta is made by its project team. Click here to visit the project's page.";
inline constexpr char kDefaultCreditURL[] = "https://orvanta.example.org/";

class TfrmAbout : public vcl::TForm {
public:
  // programFile: the file whose version the box shows (the running program when empty).
  explicit TfrmAbout(vcl::TComponent* owner, const std::string& programFile = {});

  vcl::TImage* imgTop;
  vcl::TLabel* lblDescription;
  vcl::TGroupBox* GroupBox1;
  vcl::TImage* Image1;
  vcl::TLabel* lblAppname;
  vcl::TLabel* Label5;
  vcl::TBevel* Bevel1;
  vcl::TBevel* Bevel2;
  vcl::TButton* Button1;
  vcl::TButton* btnSupport;

  bool CtrlShift() const { return ctrlShift_; }
  std::string CreditURL() const;
  // Games opened by the logo so far.
  int GamesShown() const { return gamesShown_; }

  void FormCreate(const std::string& programFile);
  void FormKeyDown(win::WORD& key, vcl::TShiftState shift);
  void FormKeyUp(win::WORD& key, vcl::TShiftState shift);
  void Image1Click();
  void Label5Click();
  void Label5MouseEnter();
  void Label5MouseLeave();
  void btnSupportClick();
  void FormClose(vcl::TCloseAction& action);

private:
  bool ctrlShift_ = false;
  int gamesShown_ = 0;
};

}  // namespace ui
