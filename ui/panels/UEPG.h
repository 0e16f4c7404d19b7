#pragma once
// The programme guide window ("EPG"): the channels on the left, every stored
// event of the chosen one on the right, the chosen event's details below, and
// "Send to &PVR", which turns the event into a timer and brings up the
// recorder window. Rows hold copies of the store's events, so nothing here
// reads the store outside its lock; the shown channel is kept by id, so a
// channel deleted meanwhile is simply no longer found.
#include <functional>
#include <string>
#include <vector>

#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/GroupBox.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Forms.h"
#include "streamengine/recording/UVCR.h"

namespace ui {

// A rich edit whose links are found by themselves; a left click on one
// selects it and hands its text to OnURLClick.
class TRichEditURL : public vcl::TRichEdit {
public:
  using TURLClickEvent = std::function<void(vcl::TComponent* sender, const std::string& url)>;
  explicit TRichEditURL(vcl::TComponent* owner);
  TURLClickEvent OnURLClick;

protected:
  void DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
};

// A panel that lets OnPaint draw it when assigned.
class TTranspPanel : public vcl::TPanel {
public:
  explicit TTranspPanel(vcl::TComponent* owner);
  std::function<void(gdi::TCanvas& canvas)> OnPaint;

protected:
  void Paint(gdi::TCanvas& canvas) override;
};

// A window edge within this many pixels of a work-area edge snaps to it.
constexpr int EPGSnapDistance = 16;
void EPGSnapToWorkArea(gdi::TRect& bounds, const gdi::TRect& workArea);
// The timer for an event with before/after minutes around it; the date and
// the time of day both come from the start less before.
streamengine::tVCREntry EPGTimerEntry(const dvb::TEPGClass& ev, const core::TBaseChannel& channel, int before,
                                      int after);
// Background of a list row: running event, odd row, or none (0xFFFFFFFF).
constexpr gdi::TColor EPGRunningColor = 0xA6CAF0, EPGOddRowColor = 0xF7F7F7, EPGNoRowColor = 0xFFFFFFFF;
gdi::TColor EPGRowColor(int index, bool running);
// The details pane's text for an event of channelName.
std::string EPGDetailsText(const dvb::TEPGClass& ev, const std::string& channelName);

class TfrmEPG : public vcl::TForm {
public:
  explicit TfrmEPG(vcl::TComponent* owner);

  // What the window works with; null members stand for the program's own.
  core::TChannelList* Channels = nullptr;
  dvb::TEPGBuffer* Guide = nullptr;
  streamengine::TVCR* Vcr = nullptr;
  // The main window: the recorder request goes there (default: the
  // application's main form), and its channel is focused when shown.
  std::function<win::HWND()> MainWindow;
  std::function<const core::TBaseChannel*()> CurrentChannel;

  // ---- Controls
  vcl::TImage* imgTop;
  vcl::TLabel* lblTop;
  vcl::TPanel* pnlChannels;
  TTranspPanel* pnlSender;
  // Stands in for the channel list panel until that is embedded here.
  vcl::TListBox* tvchannels;
  vcl::TSplitter* splSender;
  vcl::TListView* lvEvents;
  vcl::TGroupBox* gbDetails;
  TRichEditURL* reDetails;
  vcl::TSplitter* splDetails;
  vcl::TPanel* pnlButtons;
  vcl::TButton* Button1;
  vcl::TButton* btnEPGSave;
  vcl::TButton* btnOK;
  vcl::TTimer* tmrUpdate;
  vcl::TPanel* pnlTimeline;
  vcl::TImage* imgEPG;

  // ---- Behaviour
  void FormShow();
  void FormHide();
  void RefreshEventList();
  void ShowEventDetails(const core::TBaseChannel* channel, const dvb::TEPGClass* ev);
  void actPVRUpdate();
  void Button1Click();
  void btnEPGSaveClick();
  void actTimelineExecute() { pnlTimeline->Hide(); }
  // The channels the panel offers, from the channel list.
  void FillChannels();
  core::TBaseChannel* SelectedChannel() const;
  const dvb::TEPGClass* ShownEvent() const { return shownValid_ ? &shownEvent_ : nullptr; }
  core::TBaseChannel* ShownChannel() const;
  const dvb::TEPGClass* RowEvent(int index) const;

private:
  core::TChannelList& ChannelList() const;
  dvb::TEPGBuffer& EPG() const;
  streamengine::TVCR& Scheduler() const;
  void ChannelChange();
  void lvEventsChange();
  void lvEventsCustomDrawItem(gdi::TCanvas& canvas, vcl::TListItem* item, const gdi::TRect& rect);
  void pnlSenderPaint(gdi::TCanvas& canvas);

  std::vector<std::string> channelIds_;  // the panel's rows
  std::vector<dvb::TEPGClass> rows_;     // the list's events, by row
  dvb::TEPGClass shownEvent_;
  bool shownValid_ = false;
  std::string shownChannelId_;
  bool filling_ = false;
};

}  // namespace ui
