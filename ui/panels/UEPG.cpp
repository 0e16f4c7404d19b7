// The programme guide window.
#include "ui/panels/UEPG.h"

#include <algorithm>
#include <cmath>

#include "core/Globals.h"
#include "core/UDvbMessages.h"
#include "core/USettings.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "ui/dialogs/UPlaceControl.h"
#include "ui/panels/UEPGExport.h"

namespace ui {

namespace {

constexpr unsigned kEpgRefreshMs = 10000;
// Times are counted in days, so a minute is 1/1440.
constexpr double kEpgMinute = 1.0 / 1440.0;

// Identity by value, not by address: each refresh replaces the row copies, and the same event must
// be recognised among the new ones.
bool EpgSameEvent(const dvb::TEPGClass& a, const dvb::TEPGClass& b) {
  return a.EventId == b.EventId && a.ServiceKey == b.ServiceKey && a.Start == b.Start;
}

// The search goes on behind the inserted text, so a replacement is not itself replaced: three "\r"
// with "\r\r" to "\r" leave two. from must not be empty, or the loop would never end.
std::string EpgReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string EpgTrim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  // Text of nothing but blanks ends here, so the last search below is sure to find a character.
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The channel with exactly this id: the list's own lookup also takes near
// matches, which would put another channel's guide on show.
core::TBaseChannel* EpgExactChannel(const core::TChannelList& list, const std::string& id) {
  for (int i = 0; i < list.Count(); ++i)
    if (core::TBaseChannel* c = list.GetChannel(i); c && c->ChannelId() == id) return c;
  return nullptr;
}

}  // namespace

// ---- TRichEditURL

TRichEditURL::TRichEditURL(vcl::TComponent* owner) : vcl::TRichEdit(owner) { AutoURLDetect = true; }

// The memo handles the click first, then the line under the mouse is searched for links. The first
// link that contains the clicked column is selected and reported.
void TRichEditURL::DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  vcl::TCustomMemo::DoMouseDown(b, s, x, y);
  if (b != vcl::TMouseButton::mbLeft || !AutoURLDetect) return;
  try {
    const auto [line, col] = PosAt(x, y);
    if (line < 0 || size_t(line) >= RawLines().size()) return;
    for (const vcl::TUrlRange& r : vcl::FindUrls(RawLines()[size_t(line)])) {
      // The end is exclusive: a link at column 10 with length 5 is hit from 10 to 14.
      if (size_t(col) < r.Start || size_t(col) >= r.Start + r.Length) continue;
      // The caret goes to the link's start and is then extended to its end, which makes the link
      // the selection that SelText returns to the handler.
      SetCaret(line, int(r.Start));
      SetCaret(line, int(r.Start + r.Length), true);
      if (OnURLClick) OnURLClick(this, SelText());
      return;
    }
  } catch (...) {
    // A failing handler must not take the window down.
  }
}

// ---- TTranspPanel

TTranspPanel::TTranspPanel(vcl::TComponent* owner) : vcl::TPanel(owner) { Color = gdi::clBlack; }

void TTranspPanel::Paint(gdi::TCanvas& canvas) {
  if (OnPaint) OnPaint(canvas);
  else vcl::TPanel::Paint(canvas);
}

// ---- helpers

void EPGSnapToWorkArea(gdi::TRect& bounds, const gdi::TRect& wa) {
  // Only the position changes, never the size. In a work area from 0 to 1920, a 640 wide window at
  // 1270 has its right edge at 1910, 10 pixels off, and moves to 1280. Right and bottom are tested
  // last, so they win when both opposite edges are near.
  const int w = bounds.Width(), h = bounds.Height();
  int x = bounds.Left, y = bounds.Top;
  if (std::abs(x - wa.Left) <= EPGSnapDistance) x = wa.Left;
  if (std::abs(x + w - wa.Right) <= EPGSnapDistance) x = wa.Right - w;
  if (std::abs(y - wa.Top) <= EPGSnapDistance) y = wa.Top;
  if (std::abs(y + h - wa.Bottom) <= EPGSnapDistance) y = wa.Bottom - h;
  bounds = gdi::Rect(x, y, x + w, y + h);
}

streamengine::tVCREntry EPGTimerEntry(const dvb::TEPGClass& ev, const core::TBaseChannel& channel, int before,
                                      int after) {
  streamengine::tVCREntry e;
  // Text 1 is the one listed in the "Event" column and set as the heading of the details.
  e.Title = ev.GetText(1);
  e.Channel = channel.ChannelId();
  // Date and time of day from the same moment: a start before midnight
  // belongs to the day before.
  const rtl::TDateTime start = ev.Start - before * kEpgMinute;
  // Whole minutes, so that 23:59 does not come out as 23:58:59.999.
  const double startMinutes = std::round(start * 1440.0);
  // An event at 00:01 with 2 minutes before gives 23:59, and the whole days in startMinutes then
  // name the previous day.
  e.Date = std::floor(startMinutes / 1440.0);
  e.Start = (startMinutes - e.Date * 1440.0) * kEpgMinute;
  // The end keeps only its time of day. An event from 23:50 lasting 30 minutes, with 2 after, ends
  // at minute 1462 of its day, which becomes 22, or 00:22.
  const double endMinutes = std::round((ev.Start + ev.Duration) * 1440.0) + after;
  e.End = (endMinutes - std::floor(endMinutes / 1440.0) * 1440.0) * kEpgMinute;
  e.Enabled = true;
  e.Shutdown = false;
  return e;
}

// Running comes before the odd and even striping, so the current event stands out in either kind
// of row.
gdi::TColor EPGRowColor(int index, bool running) {
  if (running) return EPGRunningColor;
  return index % 2 == 1 ? EPGOddRowColor : EPGNoRowColor;
}

std::string EPGDetailsText(const dvb::TEPGClass& ev, const std::string& channelName) {
  std::string t = rtl::FormatDateTime("dddd, dd.mm.yyyy, ", ev.Start) + rtl::FormatDateTime("hh:nn - ", ev.Start) +
                  rtl::FormatDateTime("hh:nn  (", ev.EndTime()) + rtl::FormatDateTime("hh:nn)", ev.Duration) + "\n" +
                  channelName + "\n\n" + ev.GetText(1) + "\n";
  const std::string description = EpgReplaceAll(ev.GetText(2), "\r\r", "\r");
  std::string shortText = ev.GetText(0);
  // The short text is left out when the description already opens with it. An empty one counts as
  // such a beginning and is dropped too.
  if (!description.starts_with(shortText)) {
    // Line breaks become spaces so that the short text takes a single line.
    shortText = EpgReplaceAll(EpgReplaceAll(shortText, "\r\n", " "), "\n", " ");
    if (!EpgTrim(shortText).empty()) t += shortText + "\n";
  }
  // Pairs are converted before single "\r" characters. In the other order each "\r\n" would turn
  // into two line breaks.
  t += "\n" + EpgReplaceAll(EpgReplaceAll(description, "\r\n", "\n"), "\r", "\n");
  return t;
}

// ---- TfrmEPG

TfrmEPG::TfrmEPG(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("frmEPG");
  SetCaption("EPG");
  Position = vcl::TPosition::poScreenCenter;
  SetBounds(0, 0, 640, 480);

  auto* header = PlaceControl<vcl::TPanel>(this, this, "pnlTop", 0, 0, 640, 40);
  header->BevelOuter = vcl::TPanelBevel::bvNone;
  header->SetAlign(vcl::TAlign::alTop);
  imgTop = PlaceControl<vcl::TImage>(header, this, "imgTop", 0, 0, 640, 40);
  imgTop->Stretch = true;
  imgTop->SetAlign(vcl::TAlign::alClient);
  imgTop->SetPicture(core::Globals().DividerBitmap);
  lblTop = PlaceControl<vcl::TLabel>(header, this, "lblTop", 8, 6, 500, 28);
  lblTop->Transparent = true;
  lblTop->SetCaption("Electronic Programming Guide");
  gdi::TFont topFont = lblTop->Font;
  topFont.Name = "Arial Narrow";
  topFont.Height = 24;
  topFont.Color = core::Globals().DialogHeaderTextColor;
  lblTop->SetFont(topFont);

  pnlButtons = PlaceControl<vcl::TPanel>(this, this, "pnlButtons", 0, 440, 640, 40);
  pnlButtons->BevelOuter = vcl::TPanelBevel::bvNone;
  pnlButtons->SetAlign(vcl::TAlign::alBottom);
  Button1 = PlaceControl<vcl::TButton>(pnlButtons, this, "Button1", 8, 8, 100, 25);
  Button1->SetCaption("Send to &PVR");
  Button1->OnClick = [this] { Button1Click(); };
  btnEPGSave = PlaceControl<vcl::TButton>(pnlButtons, this, "btnEPGSave", 116, 8, 100, 25);
  btnEPGSave->SetCaption("Save &EPG");
  btnEPGSave->OnClick = [this] { btnEPGSaveClick(); };
  btnEPGSave->Hide();
  btnOK = PlaceControl<vcl::TButton>(pnlButtons, this, "btnOK", 556, 8, 75, 25);
  btnOK->SetCaption("OK");
  btnOK->Cancel = true;
  btnOK->Anchors = vcl::akRight | vcl::akTop;
  btnOK->OnClick = [this] { Close(); };

  gbDetails = PlaceControl<vcl::TGroupBox>(this, this, "gbDetails", 0, 300, 640, 140);
  gbDetails->SetCaption("Details ");
  gbDetails->SetAlign(vcl::TAlign::alBottom);
  reDetails = PlaceControl<TRichEditURL>(gbDetails, this, "reDetails", 6, 16, 628, 118);
  reDetails->SetAlign(vcl::TAlign::alClient);
  reDetails->ReadOnly = true;
  reDetails->ScrollBars = vcl::TScrollStyle::ssVertical;
  gdi::TFont detailsFont = reDetails->Font;
  detailsFont.Name = "Tahoma";
  reDetails->SetFont(detailsFont);
  splDetails = PlaceControl<vcl::TSplitter>(this, this, "splDetails", 0, 297, 640, 3);
  splDetails->SetAlign(vcl::TAlign::alBottom);
  // A splitter starts out on the left, full height: only now can it be thin.
  splDetails->SetBounds(0, 297, 640, 3);
  splDetails->Cursor = vcl::TCursor::crSizeNS;

  pnlChannels = PlaceControl<vcl::TPanel>(this, this, "pnlChannels", 0, 40, 159, 257);
  pnlChannels->BevelOuter = vcl::TPanelBevel::bvNone;
  pnlChannels->SetAlign(vcl::TAlign::alLeft);
  pnlSender = PlaceControl<TTranspPanel>(pnlChannels, this, "pnlSender", 0, 0, 159, 24);
  pnlSender->SetCaption("Station");
  pnlSender->SetAlign(vcl::TAlign::alTop);
  pnlSender->OnPaint = [this](gdi::TCanvas& c) { pnlSenderPaint(c); };
  tvchannels = PlaceControl<vcl::TListBox>(pnlChannels, this, "tvchannels", 0, 24, 159, 233);
  tvchannels->SetAlign(vcl::TAlign::alClient);
  tvchannels->OnClick = [this] { ChannelChange(); };
  // Hidden until FormShow has filled it; FormHide hides it again.
  tvchannels->Hide();
  splSender = PlaceControl<vcl::TSplitter>(this, this, "splSender", 159, 40, 3, 257);
  splSender->SetAlign(vcl::TAlign::alLeft);

  lvEvents = PlaceControl<vcl::TListView>(this, this, "lvEvents", 162, 40, 478, 257);
  lvEvents->SetAlign(vcl::TAlign::alClient);
  lvEvents->ViewStyle = vcl::TViewStyle::vsReport;
  lvEvents->ReadOnly = true;
  lvEvents->RowSelect = true;
  lvEvents->BorderStyleSingle = false;
  const int widths[5] = {35, 50, 55, 150, 150};
  const char* captions[5] = {"Day", "Time", "Duration", "Event", "Title"};
  // The first column is the item's Caption and the other four its SubItems, so this order must
  // match the one in RefreshEventList.
  for (int i = 0; i < 5; ++i) lvEvents->Columns.push_back({captions[i], widths[i]});
  lvEvents->OnChange = [this](vcl::TListItem*) { lvEventsChange(); };
  lvEvents->OnCustomDrawItem = [this](gdi::TCanvas& c, vcl::TListItem* item, const gdi::TRect& r,
                                      vcl::TOwnerDrawState, bool&) { lvEventsCustomDrawItem(c, item, r); };

  // The timeline view is kept hidden; nothing shows it.
  pnlTimeline = PlaceControl<vcl::TPanel>(this, this, "pnlTimeline", 162, 40, 478, 257);
  pnlTimeline->Hide();
  imgEPG = PlaceControl<vcl::TImage>(pnlTimeline, this, "imgEPG", 0, 0, 478, 257);

  tmrUpdate = Create<vcl::TTimer>();
  tmrUpdate->SetName("tmrUpdate");
  // Runs only while the window is in use: FormShow starts it, and FormHide and closing stop it.
  tmrUpdate->SetEnabled(false);
  tmrUpdate->SetInterval(kEpgRefreshMs);
  tmrUpdate->OnTimer = [this] { ChannelChange(); };

  KeyPreview = true;
  OnKeyDown = [this](win::WORD& key, vcl::TShiftState s) {
    // Ctrl+R works from any control because the form previews keys. It obeys the button's enabled
    // state, and clearing the key keeps the focused control from handling it as well.
    if (key == 'R' && (s & vcl::ssCtrl) && Button1->IsEnabled()) {
      key = 0;
      Button1Click();
    }
  };
  OnShow = [this] { FormShow(); };
  OnHide = [this] { FormHide(); };
  OnClose = [this](vcl::TCloseAction&) { tmrUpdate->SetEnabled(false); };
  OnBoundsChanging = [this](gdi::TRect& b) { EPGSnapToWorkArea(b, Monitor().WorkArea); };
  reDetails->Clear();
  // No event is shown yet, so this disables the button. It has to come after Button1 exists.
  actPVRUpdate();
}

core::TChannelList& TfrmEPG::ChannelList() const { return Channels ? *Channels : core::GlobalChannelList(); }
dvb::TEPGBuffer& TfrmEPG::EPG() const { return Guide ? *Guide : dvb::EPGBuffer(); }
streamengine::TVCR& TfrmEPG::Scheduler() const { return Vcr ? *Vcr : streamengine::VCR(); }

void TfrmEPG::FillChannels() {
  // Setting the items and the index may fire change events; while filling_ is set, ChannelChange
  // ignores them.
  filling_ = true;
  // Read before channelIds_ is cleared, since SelectedChannel translates the list index through
  // that vector.
  const std::string keep = SelectedChannel() ? SelectedChannel()->ChannelId() : "";
  channelIds_.clear();
  rtl::TStringList names;
  core::TChannelList& list = ChannelList();
  for (int i = 0; i < list.Count(); ++i)
    if (const core::TBaseChannel* c = list.GetChannel(i)) {
      // Ids and names are added together, and null channels are skipped in both, so a list index
      // is also an index into channelIds_.
      channelIds_.push_back(c->ChannelId());
      names.Add(c->Name);
    }
  tvchannels->SetItems(std::move(names));
  std::string want = keep;
  // The main window's channel takes precedence over the earlier selection. If the wanted id is not
  // in the list, nothing is selected.
  if (CurrentChannel)
    if (const core::TBaseChannel* c = CurrentChannel()) want = c->ChannelId();
  const auto at = std::find(channelIds_.begin(), channelIds_.end(), want);
  tvchannels->SetItemIndex(at == channelIds_.end() ? -1 : int(at - channelIds_.begin()));
  filling_ = false;
}

// Null means no row is selected, or the row's channel has left the global list since FillChannels
// ran.
core::TBaseChannel* TfrmEPG::SelectedChannel() const {
  const int i = tvchannels->ItemIndex();
  if (i < 0 || size_t(i) >= channelIds_.size()) return nullptr;
  return EpgExactChannel(ChannelList(), channelIds_[size_t(i)]);
}

// The channel of the details pane, which can differ from the selected one: choosing a channel
// without events leaves the earlier details standing.
core::TBaseChannel* TfrmEPG::ShownChannel() const {
  return shownChannelId_.empty() ? nullptr : EpgExactChannel(ChannelList(), shownChannelId_);
}

// The pointer leads into rows_ and is good only until the next refresh; copy the event to keep it
// longer.
const dvb::TEPGClass* TfrmEPG::RowEvent(int index) const {
  const vcl::TListItem* item = lvEvents->Item(index);
  return item ? static_cast<const dvb::TEPGClass*>(item->Data) : nullptr;
}

// FillChannels suppresses the change events, so the event list is loaded by the explicit
// ChannelChange at the end. The list is made visible before it gets the focus.
void TfrmEPG::FormShow() {
  tmrUpdate->SetEnabled(true);
  FillChannels();
  tvchannels->Show();
  FocusControl(tvchannels);
  ChannelChange();
}

void TfrmEPG::FormHide() {
  tvchannels->Hide();
  tmrUpdate->SetEnabled(false);
}

// Serves both a click on a channel and the timer. The timer is stopped for the refresh and started
// again afterwards, so a slow refresh is not followed at once by the next.
void TfrmEPG::ChannelChange() {
  if (filling_) return;
  const bool wasOn = tmrUpdate->Enabled();
  tmrUpdate->SetEnabled(false);
  RefreshEventList();
  actPVRUpdate();
  if (wasOn || Visible) tmrUpdate->SetEnabled(true);
}

void TfrmEPG::RefreshEventList() {
  const core::TBaseChannel* channel = SelectedChannel();
  if (!channel) {
    // A channel gone from the list leaves nothing of it on show.
    if (!rows_.empty() || shownValid_) {
      // filling_ keeps lvEventsChange quiet while items and rows are out of step. Items go first
      // because they point into rows_.
      filling_ = true;
      lvEvents->ClearItems();
      rows_.clear();
      filling_ = false;
      ShowEventDetails(nullptr, nullptr);
    }
    return;
  }
  dvb::TEPGEvents events;
  dvb::TEPGQuery q;
  q.ServiceKey = channel->GetServiceKey();
  EPG().Query(q, events);

  // Whole events are copied here, not row numbers or pointers: the rows are about to be replaced,
  // and new or expired events can shift every position.
  std::optional<dvb::TEPGClass> top, selected;
  if (const dvb::TEPGClass* e = RowEvent(lvEvents->TopIndex())) top = *e;
  if (const dvb::TEPGClass* e = RowEvent(lvEvents->ItemIndex())) selected = *e;

  filling_ = true;
  lvEvents->ClearItems();
  rows_ = std::move(events);
  const rtl::TDateTime now = rtl::Clock().Now();
  for (const dvb::TEPGClass& ev : rows_) {
    vcl::TListItem* item = lvEvents->AddItem();
    // The address stays good because rows_ is not changed again until the items have been cleared.
    // The cast only fits the type of Data; RowEvent hands the event out as const again.
    item->Data = const_cast<dvb::TEPGClass*>(&ev);
    item->Caption = rtl::FormatDateTime("ddd", ev.Start);
    item->SubItems = {rtl::FormatDateTime("hh:nn", ev.Start), rtl::FormatDateTime("hh:nn", ev.Duration),
                      ev.GetText(1), ev.GetText(0)};
    // Used only when no row was selected before: the running event becomes the selection, and also
    // the top row if there was none.
    if (!selected && ev.IsRunningAt(now)) {
      selected = ev;
      if (!top) top = ev;
    }
  }
  // Finds a remembered event among the new rows, or gives -1 when it was not set or is no longer
  // listed.
  const auto rowOf = [&](const std::optional<dvb::TEPGClass>& e) {
    if (e)
      for (size_t i = 0; i < rows_.size(); ++i)
        if (EpgSameEvent(rows_[i], *e)) return int(i);
    return -1;
  };
  if (const int t = rowOf(top); t >= 0) lvEvents->SetTopIndex(t);
  // Unlike the top row, -1 is passed on here, which leaves the list without a selection.
  lvEvents->SetItemIndex(rowOf(selected));
  filling_ = false;
  // One explicit call stands in for all the change events held back during the fill.
  lvEventsChange();
  lvEvents->Invalidate();
}

void TfrmEPG::lvEventsChange() {
  if (filling_) return;
  const core::TBaseChannel* channel = SelectedChannel();
  const dvb::TEPGClass* ev = RowEvent(lvEvents->ItemIndex());
  // Without a selected row the details are left as they are, so the text being read survives a
  // refresh in which its event drops out.
  if (channel && ev) ShowEventDetails(channel, ev);
  actPVRUpdate();
}

// Shows an event, or empties the pane when given nulls. An event already on show is left
// untouched, so the regular refresh does not throw the reader back to the top of the text.
void TfrmEPG::ShowEventDetails(const core::TBaseChannel* channel, const dvb::TEPGClass* ev) {
  if (ev && shownValid_ && EpgSameEvent(*ev, shownEvent_) && channel && channel->ChannelId() == shownChannelId_)
    return;
  if (!ev && !shownValid_ && shownChannelId_.empty()) return;
  reDetails->Clear();
  if (ev && channel) {
    reDetails->SetText(EPGDetailsText(*ev, channel->Name));
    reDetails->SetCaret(0, 0);
    reDetails->SetTopRow(0);
  }
  // The event is kept as a copy, so it outlives the rows it came from. When ev is null the old
  // copy remains, and shownValid_ marks it as not to be used.
  shownValid_ = ev != nullptr;
  if (ev) shownEvent_ = *ev;
  shownChannelId_ = channel ? channel->ChannelId() : "";
  actPVRUpdate();
}

void TfrmEPG::actPVRUpdate() {
  // An event can be sent until it has ended, so a running one still qualifies. The periodic
  // refresh calls this too, which disables the button once the end has passed or the channel is
  // gone.
  const bool on = shownValid_ && ShownChannel() && rtl::Clock().Now() <= shownEvent_.EndTime();
  if (Button1->IsEnabled() != on) Button1->SetEnabled(on);
}

void TfrmEPG::Button1Click() {
  const core::TBaseChannel* channel = ShownChannel();
  // Works from the event in the details pane, not from the selected row, so the timer matches what
  // the user is reading.
  if (!shownValid_ || !channel) return;
  const core::TSettings& settings = core::GetSettings();
  // Lead and trail are in minutes, 2 each unless set otherwise: an event from 20:15 to 21:00 gives
  // a timer from 20:13 to 21:02.
  const int before = settings.ReadInteger("Recorder", "EPGBefore", 2);
  const int after = settings.ReadInteger("Recorder", "EPGAfter", 2);
  Scheduler().AddEntry(EPGTimerEntry(shownEvent_, *channel, before, after));
  // The recorder window comes up even when the scheduler refused the timer.
  win::HWND main = MainWindow ? MainWindow() : win::HWND{};
  if (!main && vcl::Application().MainForm) main = vcl::Application().MainForm->Handle();
  // Posted, not sent, so this handler returns without waiting for the recorder window. With no
  // window to receive it, the request is dropped.
  if (main) win::PostMessage(main, core::WM_DVBNOTIFY, core::DVBN_SHOW_RECORDER, 0);
}

void TfrmEPG::btnEPGSaveClick() {
  vcl::TFileDialogOptions o;
  o.Filter = "EPG-Data (*.htm,*.html)|*.htm;*.html";
  const std::optional<std::string> chosen = vcl::Dialogs().SaveFile(o);
  // No file name means the dialog was cancelled, and nothing is written.
  if (!chosen) return;
  // Exports from the whole channel list and guide, not just the channel on show. Success is
  // silent; only a failure brings up a message.
  const TEPGExportResult r = ExportEPGHtml(EPGExportFileName(*chosen), ChannelList(), EPG());
  if (!r.Ok) vcl::Dialogs().MessageBox(r.Error, "EPG", vcl::MB_OK | vcl::MB_ICONERROR);
}

void TfrmEPG::lvEventsCustomDrawItem(gdi::TCanvas& canvas, vcl::TListItem* item, const gdi::TRect& rect) {
  const auto* ev = item ? static_cast<const dvb::TEPGClass*>(item->Data) : nullptr;
  const gdi::TColor c = EPGRowColor(item ? item->Index() : 0, ev && ev->IsRunningAt(rtl::Clock().Now()));
  // Even rows that are not running keep the list's own background. EPGNoRowColor is a marker and
  // must not reach the brush.
  if (c == EPGNoRowColor) return;
  canvas.Brush.Color = c;
  canvas.FillRect(rect);
}

void TfrmEPG::pnlSenderPaint(gdi::TCanvas& canvas) {
  // A plain header item: face, raised edge, the caption centred.
  gdi::Bitmap& bmp = canvas.Target();
  const gdi::TRect r = pnlSender->ClientRect();
  bmp.FillRect(r, vcl::clBtnFace);
  // The edge is drawn first and returns the area inside it, so the caption is centred within the
  // border.
  const gdi::TRect in = vcl::DrawEdge(bmp, r, vcl::TEdge::RaisedOuter);
  vcl::DrawTextIn(bmp, in, pnlSender->Caption, pnlSender->Font, {vcl::THAlign::Center, vcl::TVAlign::Center, true, false, true},
                  true);
}

}  // namespace ui
