#pragma once
// "Channel Info": the names, PIDs, transponder and network values of one
// channel, shown only (every group is disabled). Nothing in the program opens
// it but the channel list's hidden "Info" entry. User-interface thread only.
#include <string>

#include "core/uChannelDef.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/controls/Tabs.h"
#include "platform/vcl/forms/Forms.h"

namespace ui {

class TfrmInfo : public vcl::TForm {
 public:
  explicit TfrmInfo(vcl::TComponent* owner);

  vcl::TImage* imgHeader;
  vcl::TLabel* lblHeader;
  vcl::TPanel* pnlBottom;
  vcl::TButton* btnOK;
  vcl::TTabControl* tcInfo;  // made at creation; the controls move onto it
  vcl::TGroupBox *gbChannel, *gbTransponder, *gbNetwork;
  vcl::TEdit *edName, *edCategory, *edVPid, *edAPID, *edTelePID, *edPCR, *edPMT, *edSID;
  vcl::TComboBox *cbVideoType, *cbAudioType;
  vcl::TEdit *edFrequency, *edSymbolrate, *edTID;
  vcl::TComboBox *cbPolarity, *cbFEC, *cbSatModulation, *cbRollOff;
  vcl::TCheckBox *cbDVB_S2, *cbPilot;
  vcl::TEdit *edRoot, *edLOF, *edNetworkID;
  vcl::TComboBox *cbTunerType, *cbDiseqC;
  vcl::TCheckBox* cbTone;
  vcl::TLabel *lblFrequency, *lblPolarity, *lblSymbolrate, *lblFEC, *lblSatModulation, *lblRollOff, *lblLOF, *lblDiseqC;

  void ShowChannel(const core::TBaseChannel& channel);
  void btnOKClick() { Close(); }

 private:
  void FormCreate();
  int shownType_ = -1;
};

// Made on the first call, with no owner; freed at program end.
TfrmInfo& GetInfoDialog();
void FreeInfoDialog();

}  // namespace ui
