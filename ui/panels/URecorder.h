#pragma once
// The "Recorder" window: the timer scheduler's list with check boxes that
// enable timers, an editor for date, start, end, channel and description, and
// the channel list panel to pick channels from. It follows the timer list
// through the notifier; the timers stay the scheduler's.
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "core/uNotify.h"
#include "platform/rtl/DateTime.h"
#include "platform/vcl/actions/ActnList.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/DateTimePicker.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/ImgList.h"
#include "platform/vcl/controls/MaskEdit.h"
#include "platform/vcl/controls/Splitter.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/controls/UpDown.h"
#include "platform/vcl/controls/VirtualTrees.h"
#include "platform/vcl/forms/Forms.h"

namespace core {
class TBaseChannel;
class TChannelList;
}  // namespace core
namespace streamengine {
class TVCR;
class TRecording;
}  // namespace streamengine

namespace ui {

class TframeDVBChannelList;

// "hh:mm" with hours 0..23 and minutes 0..59, no blank.
bool IsValidTimeText(const std::string& text);

// One row of the timer list.
struct TRecorderNode {
  int32_t Id = -1;     // the timer's id
  int32_t Row = -1;    // its position in the timer list at the last refresh
  uint8_t Status = 0;  // 0 disabled, 1 enabled and recording, 2 enabled and waiting
  uint8_t Kind = 0;    // 0 instant recording, 1 one-shot timer
};

class TfrmRecorder : public vcl::TForm {
public:
  // The program's timer list and notifier unless given (tests give their own).
  explicit TfrmRecorder(vcl::TComponent* owner, streamengine::TVCR* vcr = nullptr,
                        uNotify::TNotifier* notifier = nullptr);
  ~TfrmRecorder() override;

  // ---- Controls
  vcl::TPanel* pnlHeader;
  vcl::TImage* imgTop;
  vcl::TLabel* lblHeader;
  vcl::TPanel* pnlChannels;
  TframeDVBChannelList* tvchannels;
  vcl::TSplitter* splChannels;
  vcl::TPanel* pnlClient;
  vcl::TVirtualStringTree* lstRecorder;
  vcl::TGroupBox* gbEditor;
  vcl::TLabel* lblDate;
  vcl::TDateTimePicker* dtDate;
  vcl::TLabel* lblStart;
  vcl::TMaskEdit* edStart;
  vcl::TUpDown* udStart;
  vcl::TLabel* lblEnd;
  vcl::TMaskEdit* edEnd;
  vcl::TUpDown* udEnd;
  vcl::TLabel* lblChannel;
  vcl::TEdit* edChannel;
  vcl::TLabel* lblDescription;
  vcl::TEdit* edDescription;
  vcl::TCheckBox* cbShutdown;
  vcl::TButton* btnUpdateButton;
  vcl::TButton* btnAddButton;
  vcl::TButton* btnRemoveButton;
  vcl::TButton* btnClose;
  vcl::TImageList* ilTuners;
  vcl::TActionList* alRecorder;
  vcl::TAction* acChannelsVisible;
  vcl::TAction* btnSave;
  vcl::TAction* btnUpdate;
  vcl::TAction* btnAdd;
  vcl::TAction* btnRemove;

  // ---- Operations (the actions and buttons run these)
  void Add();
  void Update();
  void Remove();
  void Save();
  void CloseWindow();
  void ClearEditor();
  // Rebuilds the list from the timer list (only while shown).
  void RebuildList();
  // The channel panel's choice: the channel edit takes it with the panel's text.
  void ChannelChosen(const core::TBaseChannel* channel, const std::string& text);
  void SetChannelsVisible(bool visible);
  void LoadLayout();
  void SaveLayout();

  // Time editing as the up-down buttons and the Up and Down keys do it.
  void StepStart(int minutes);
  void StepEnd(int minutes);

  bool Refreshing() const { return refreshing_; }
  // The id of the chosen channel, empty when none.
  const std::string& ChosenChannelId() const { return chosenChannelId_; }
  // The row showing the timer with that id, or null.
  vcl::PVirtualNode FindRow(int32_t id);
  // The timer of a row, or null when it left the timer list.
  streamengine::TRecording* TimerOf(vcl::PVirtualNode node);
  // Row text as drawn.
  std::string CellText(vcl::PVirtualNode node, int column);

  void Notify(uint8_t kind, int32_t code, int32_t data, bool& cancel);

private:
  void BuildControls();
  void BuildList();
  void BuildEditor();
  void BuildActions();
  streamengine::TVCR& Vcr() const;
  core::TChannelList& Channels() const;
  core::TBaseChannel* ChosenChannel() const;
  void SelectRow(vcl::PVirtualNode node);
  void RowChanged(vcl::PVirtualNode node);
  void FillEditor(streamengine::TRecording& timer);
  void SortList();
  int CompareRows(vcl::PVirtualNode a, vcl::PVirtualNode b, int column);
  bool ReadTimes(rtl::TDateTime& start, rtl::TDateTime& end) const;
  void TimeEditExit(vcl::TMaskEdit& edit);
  void ListDblClick();
  void ListMouseDown(int x, int y);
  void FormShow();
  void FormHide();

  streamengine::TVCR* vcr_;
  uNotify::TNotifier& notifier_;
  std::shared_ptr<uNotify::TNotifyLink> notifyLink_;
  std::string chosenChannelId_;
  bool refreshing_ = false;
};

}  // namespace ui
