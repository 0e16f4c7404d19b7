// The recorder window.
#include "ui/panels/URecorder.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/Globals.h"
#include "core/USettings.h"
#include "core/uChannelDef.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "platform/win/WindowMessages.h"
#include "streamengine/recording/IVCRServices.h"
#include "streamengine/recording/UVCR.h"
#include "ui/dialogs/UPlaceControl.h"
#include "ui/dialogs/UTreeLayout.h"
#include "ui/panels/UTunerImages.h"
#include "ui/shell/ULaterForms.h"

namespace ui {

namespace {

// Shows the recording timers of a TVCR in a sortable list and lets the user add, change, remove
// and enable them in an editor below it. The list holds no timers, only their ids: handlers look
// the timer up again through TimerOf, and RebuildList refills the rows when the notifier reports
// changed timers. Selecting a row sends its timer through RowChanged into the editor, and Add and
// Update read the editor back into the scheduler. The editor's channel is kept as an id in
// chosenChannelId_, apart from the text shown. Rows are built only while the window is visible,
// and a change reaches the disk only through Save, which closing by the Close button also runs.
constexpr const char* kRecorderSection = "frmRecorder";
// The middle field "1" keeps the colon in the text and "_" marks a position not yet filled.
// IsValidTimeText relies on both: it wants the colon at index 2 and refuses a text with a blank
// left in it.
constexpr const char* kRecorderTimeMask = "!90:00;1;_";
// A TColor has blue in its high byte and red in its low one, so this is a pale blue and the next
// one yellow.
constexpr gdi::TColor kRecorderOddRowColor = 0xFFEEEE;
constexpr gdi::TColor kRecorderRecordingColor = 0x00FFFF;
constexpr int kRecorderMinutesPerDay = 24 * 60;

// Minutes since midnight of a valid "hh:mm".
int RecorderMinutesOf(const std::string& text) { return std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2)); }

// Wraps any minute count into one day, so callers can step past midnight without checking. The
// remainder of a negative number is negative in C++, hence the second addition and remainder: -1
// gives 1439 and "23:59", while 1440 gives 0 and "00:00".
std::string RecorderTimeText(int minutes) {
  const int m = ((minutes % kRecorderMinutesPerDay) + kRecorderMinutesPerDay) % kRecorderMinutesPerDay;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", m / 60, m % 60);
  return buf;
}

// Seconds are dropped, not rounded: 20:15:59 counts as 20:15, or 1215.
int RecorderNowMinutes() {
  const rtl::TDateTime now = rtl::Clock().Now();
  const rtl::TimeParts t = rtl::DecodeTime(now);
  return t.hour * 60 + t.minute;
}

// The date as the short date format writes it.
std::string RecorderDateText(rtl::TDateTime date, const rtl::TDateFormat& f) {
  // Builds the pattern from the order and separator of the format: day, month, year with "." gives
  // "dd.mm.yyyy". "mm" is the month here; minutes are written "nn" in these patterns.
  std::string pattern;
  for (int i = 0; i < 3; ++i) {
    if (i) pattern += f.DateSeparator;
    pattern += f.Order[i] == 'd' ? "dd" : f.Order[i] == 'm' ? "mm" : "yyyy";
  }
  return rtl::FormatDateTime(pattern, date);
}

// Compares instead of subtracting: the values are days with the time as a fraction, so a
// difference cut to int would make two times of the same day equal.
int RecorderCompareTimes(rtl::TDateTime a, rtl::TDateTime b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// Accepts exactly "hh:mm" from 00:00 to 23:59; "24:00" and "7:30" fail. The digits are checked
// before std::stoi runs, so it cannot throw here, and RecorderMinutesOf may be called only on a
// text that passed this test.
bool IsValidTimeText(const std::string& text) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (int i : {0, 1, 3, 4})
    if (text[size_t(i)] < '0' || text[size_t(i)] > '9') return false;
  return std::stoi(text.substr(0, 2)) <= 23 && std::stoi(text.substr(3, 2)) <= 59;
}

// A null vcr is kept as null and resolved by Vcr() at each call, while a null notifier is replaced
// by the global one at once. The notifier is registered only after BuildControls, because Notify
// works on the list and the panels.
TfrmRecorder::TfrmRecorder(vcl::TComponent* owner, streamengine::TVCR* vcr, uNotify::TNotifier* notifier)
    : vcl::TForm(owner), vcr_(vcr), notifier_(notifier ? *notifier : uNotify::GetNotifier()) {
  SetName("frmRecorder");
  SetCaption("Recorder");
  Position = vcl::TPosition::poScreenCenter;
  gdi::TFont font;
  font.Name = "Tahoma";
  font.SetSize(8);
  SetFont(font);
  SetBounds(0, 0, 670, 440);
  BuildControls();
  OnShow = [this] { FormShow(); };
  OnHide = [this] { FormHide(); };
  notifyLink_ = std::make_shared<uNotify::TNotifyLink>(
      [this](uint8_t kind, int32_t code, int32_t data, bool& cancel) { Notify(kind, code, data, cancel); });
  notifier_.Register(notifyLink_, uNotify::MaskOf({uNotify::NotifyKindGeneral, uNotify::NotifyKindRecorder}));
  tvchannels->Hide();
}

// The link's callback captures this, so it is cut and taken out of the notifier before the
// controls it would reach are gone.
TfrmRecorder::~TfrmRecorder() {
  if (notifyLink_) {
    notifyLink_->Cut();
    notifier_.Unregister(notifyLink_.get());
  }
}

// The scheduler given to the constructor takes precedence over the global one. All code here goes
// through this method, so timers, channel list and main window come from the same scheduler.
streamengine::TVCR& TfrmRecorder::Vcr() const { return vcr_ ? *vcr_ : streamengine::VCR(); }
core::TChannelList& TfrmRecorder::Channels() const { return Vcr().Context().ChannelList(); }

// Looked up again each time: the channel list's edit mode may have freed it.
// The lookup also takes near matches (same service or audio PID), so only the
// very channel counts.
core::TBaseChannel* TfrmRecorder::ChosenChannel() const {
  if (chosenChannelId_.empty()) return nullptr;
  core::TBaseChannel* c = Channels().FindChannel(chosenChannelId_);
  return c && c->ChannelId() == chosenChannelId_ ? c : nullptr;
}

// ---- Building -----------------------------------------------------------------------------

void TfrmRecorder::BuildControls() {
  pnlHeader = PlaceControl<vcl::TPanel>(this, this, "pnlHeader", 0, 0, 670, 55);
  pnlHeader->SetAlign(vcl::TAlign::alTop);
  pnlHeader->BevelOuter = vcl::TPanelBevel::bvNone;
  imgTop = PlaceControl<vcl::TImage>(pnlHeader, this, "imgTop", 0, 0, 670, 55);
  imgTop->SetAlign(vcl::TAlign::alClient);
  imgTop->Stretch = true;
  imgTop->SetPicture(core::Globals().DividerBitmap);
  lblHeader = PlaceControl<vcl::TLabel>(pnlHeader, this, "lblHeader", 12, 14, 300, 28);
  lblHeader->Transparent = true;
  lblHeader->SetCaption("Videorecorder");
  gdi::TFont headerFont = lblHeader->Font;
  headerFont.Name = "Arial Narrow";
  headerFont.Height = 24;
  headerFont.Color = core::Globals().DialogHeaderTextColor;
  lblHeader->SetFont(headerFont);

  pnlChannels = PlaceControl<vcl::TPanel>(this, this, "pnlChannels", 0, 55, 199, 385);
  pnlChannels->SetAlign(vcl::TAlign::alLeft);
  pnlChannels->BevelOuter = vcl::TPanelBevel::bvNone;
  tvchannels = PlaceControl<TframeDVBChannelList>(pnlChannels, this, "tvchannels", 0, 0, 199, 385);
  tvchannels->SetAlign(vcl::TAlign::alClient);
  // The panel of this window is not the main window's: its own name.
  tvchannels->SetName("tvchannels");
  // The panel's choice reaches ChannelChosen once the panel tells its
  // selected channel and text.
  splChannels = PlaceControl<vcl::TSplitter>(this, this, "splChannels", 199, 55, 4, 385);
  splChannels->SetAlign(vcl::TAlign::alLeft);

  pnlClient = PlaceControl<vcl::TPanel>(this, this, "pnlClient", 203, 55, 467, 385);
  pnlClient->SetAlign(vcl::TAlign::alClient);
  pnlClient->BevelOuter = vcl::TPanelBevel::bvNone;
  // The editor must come before the actions: BuildActions attaches them to the buttons that
  // BuildEditor creates. The handlers set in BuildList use editor controls too, but only once they
  // run.
  BuildEditor();
  BuildList();
  BuildActions();
}

void TfrmRecorder::BuildList() {
  ilTuners = Create<vcl::TImageList>();
  ilTuners->SetName("ilTuners");
  LoadTunerTypeImages(*ilTuners);

  lstRecorder = PlaceControl<vcl::TVirtualStringTree>(pnlClient, this, "lstRecorder", 0, 0, 467, 200);
  lstRecorder->SetAlign(vcl::TAlign::alClient);
  lstRecorder->SetNodeDataSize(sizeof(TRecorderNode));
  lstRecorder->Images = ilTuners;
  auto& o = lstRecorder->TreeOptions;
  o.ReportMode = true;
  o.CheckSupport = true;
  o.FullRowSelect = true;
  o.GridLines = true;
  o.ShowButtons = o.ShowRoot = o.ShowTreeLines = false;
  auto& h = lstRecorder->Header;
  h.Visible = true;
  h.ShowSortGlyphs = true;
  h.AllowDrag = h.AllowResize = true;
  h.AddColumn("Channel", 100);
  h.AddColumn("Day", 35);
  h.AddColumn("Date", 90);
  h.AddColumn("Start", 45);
  h.AddColumn("End", 45);
  h.AddColumn("Description", 120);
  // Column 0 is the channel name, so that is the order until the user clicks a header or a layout
  // is loaded.
  h.SortColumn = 0;

  lstRecorder->OnGetText = [this](vcl::PVirtualNode node, vcl::TColumnIndex column, vcl::TVSTTextType,
                                  std::string& text) { text = CellText(node, column); };
  lstRecorder->OnCompareNodes = [this](vcl::PVirtualNode a, vcl::PVirtualNode b, vcl::TColumnIndex column,
                                       int& result) { result = CompareRows(a, b, column); };
  lstRecorder->OnBeforeItemErase = [this](gdi::TCanvas&, vcl::PVirtualNode node, const gdi::TRect&, gdi::TColor& color,
                                          vcl::TItemEraseAction& action) {
    const auto* d = lstRecorder->GetNodeData<TRecorderNode>(node);
    if (!d) return;
    // A running timer's colour wins over the stripe of an odd row. A row whose timer is gone still
    // gets its stripe, as that needs only the node's data.
    streamengine::TRecording* t = TimerOf(node);
    if (t && t->Running()) {
      color = kRecorderRecordingColor;
      action = vcl::TItemEraseAction::eaColor;
    } else if (d->Row % 2 == 1) {
      color = kRecorderOddRowColor;
      action = vcl::TItemEraseAction::eaColor;
    }
  };
  lstRecorder->OnPaintText = [this](gdi::TCanvas& canvas, vcl::PVirtualNode node, vcl::TColumnIndex,
                                    vcl::TVSTTextType) {
    streamengine::TRecording* t = TimerOf(node);
    if (!t) return;
    // Red marks a timer that is switched on but not planned; italics mark one that is switched
    // off. The italic flag is added to the style already set, so other flags stay.
    if (t->Enabled() && !t->Planned()) canvas.Font.Color = gdi::clRed;
    if (!t->Enabled()) canvas.Font.Style = gdi::TFontStyles(canvas.Font.Style | gdi::fsItalic);
  };
  lstRecorder->OnGetImageIndex = [this](vcl::PVirtualNode node, vcl::TVTImageKind kind, vcl::TColumnIndex column,
                                        bool&, int& index) {
    // Leaves index untouched for other columns and image kinds, so the tuner picture appears once
    // per row.
    if (kind != vcl::TVTImageKind::ikNormal || column != lstRecorder->Header.MainColumn) return;
    if (streamengine::TRecording* t = TimerOf(node)) index = TunerTypeImageIndex(t->GetTuning().TunerType);
  };
  lstRecorder->OnChecking = [this](vcl::PVirtualNode, vcl::TVTCheckState&, bool& allowed) {
    // No check box may change while Notify refills the list, since a change would be written to a
    // timer by OnChecked.
    if (refreshing_) allowed = false;
  };
  lstRecorder->OnChecked = [this](vcl::PVirtualNode node) {
    streamengine::TRecording* t = TimerOf(node);
    if (!t) return;
    const bool on = lstRecorder->CheckState(node) == vcl::TVTCheckState::csCheckedNormal;
    // The check box acts at once, without Update or its button.
    t->SetEnabled(on);
    auto* d = lstRecorder->GetNodeData<TRecorderNode>(node);
    // The node data needs no null test: TimerOf returns a timer only for a node that has data. The
    // values are those RebuildList uses: 0 off, 1 running, 2 on but not running.
    d->Status = !on ? 0 : t->Running() ? 1 : 2;
    Vcr().CheckConflicts();
    SelectRow(node);
    // Repaints the whole list, not just this row, because OnPaintText reads the state of each
    // timer afresh and the conflict check has just run over them.
    lstRecorder->Invalidate();
  };
  lstRecorder->OnChange = [this](vcl::PVirtualNode node) { RowChanged(node); };
  lstRecorder->OnHeaderClick = [this](vcl::TColumnIndex column, vcl::TMouseButton, vcl::TShiftState, int, int) {
    auto& hd = lstRecorder->Header;
    // A second click on the same header turns the direction round. A click on another header keeps
    // it: after Date descending, a click on Channel sorts that descending as well.
    if (column == hd.SortColumn)
      hd.SortDirection = hd.SortDirection == vcl::TSortDirection::sdAscending ? vcl::TSortDirection::sdDescending
                                                                              : vcl::TSortDirection::sdAscending;
    hd.SortColumn = column;
    SortList();
  };
  lstRecorder->OnDblClick = [this] { ListDblClick(); };
  lstRecorder->OnMouseDown = [this](vcl::TMouseButton, vcl::TShiftState, int x, int y) { ListMouseDown(x, y); };
}

void TfrmRecorder::BuildEditor() {
  gbEditor = PlaceControl<vcl::TGroupBox>(pnlClient, this, "gbEditor", 0, 200, 467, 130);
  gbEditor->SetAlign(vcl::TAlign::alBottom);
  auto label = [this](const char* name, const char* text, int left, int top) {
    auto* l = PlaceControl<vcl::TLabel>(gbEditor, this, name, left, top, 80, 14);
    l->SetCaption(text);
    return l;
  };
  lblDate = label("lblDate", "Date", 8, 18);
  dtDate = PlaceControl<vcl::TDateTimePicker>(gbEditor, this, "dtDate", 8, 34, 100, 21);
  lblStart = label("lblStart", "Start", 116, 18);
  edStart = PlaceControl<vcl::TMaskEdit>(gbEditor, this, "edStart", 116, 34, 45, 21);
  udStart = PlaceControl<vcl::TUpDown>(gbEditor, this, "udStart", 161, 34, 16, 21);
  lblEnd = label("lblEnd", "End", 184, 18);
  edEnd = PlaceControl<vcl::TMaskEdit>(gbEditor, this, "edEnd", 184, 34, 45, 21);
  udEnd = PlaceControl<vcl::TUpDown>(gbEditor, this, "udEnd", 229, 34, 16, 21);
  lblChannel = label("lblChannel", "Channel", 252, 18);
  edChannel = PlaceControl<vcl::TEdit>(gbEditor, this, "edChannel", 252, 34, 205, 21);
  edChannel->ReadOnly = true;
  lblDescription = label("lblDescription", "Description", 8, 60);
  edDescription = PlaceControl<vcl::TEdit>(gbEditor, this, "edDescription", 8, 76, 369, 21);
  // ";" separates the fields of a timer in its file.
  edDescription->OnKeyPress = [](char32_t& key) {
    if (key == U';') key = 0;
  };
  cbShutdown = PlaceControl<vcl::TCheckBox>(gbEditor, this, "cbShutdown", 384, 78, 75, 17);
  cbShutdown->SetCaption("Shutdown");
  // The user cannot change this box. It carries the value FillEditor or ClearEditor put in, which
  // Add and Update then hand on to the timer.
  cbShutdown->SetEnabled(false);
  for (vcl::TMaskEdit* e : {edStart, edEnd}) {
    e->SetEditMask(kRecorderTimeMask);
    e->OnKeyDown = [this, e](win::WORD& key, vcl::TShiftState) {
      // Up and Down step the time by a minute. Clearing key keeps the edit from also moving its
      // caret; other keys pass through to it.
      if (key != win::VK_UP && key != win::VK_DOWN) return;
      const int step = key == win::VK_UP ? 1 : -1;
      key = 0;
      if (e == edStart) StepStart(step);
      else StepEnd(step);
    };
    e->OnExit = [this, e] { TimeEditExit(*e); };
  }
  // The buttons serve only as an up and a down key: the handlers look at which one was clicked and
  // not at the position.
  udStart->Min = udEnd->Min = -1;
  udStart->Max = udEnd->Max = 1;
  udStart->OnClick = [this](vcl::TUDBtnType b) { StepStart(b == vcl::TUDBtnType::btNext ? 1 : -1); };
  udEnd->OnClick = [this](vcl::TUDBtnType b) { StepEnd(b == vcl::TUDBtnType::btNext ? 1 : -1); };

  btnUpdateButton = PlaceControl<vcl::TButton>(gbEditor, this, "btnUpdateButton", 8, 102, 75, 23);
  btnAddButton = PlaceControl<vcl::TButton>(gbEditor, this, "btnAddButton", 90, 102, 75, 23);
  btnRemoveButton = PlaceControl<vcl::TButton>(gbEditor, this, "btnRemoveButton", 172, 102, 75, 23);
  btnClose = PlaceControl<vcl::TButton>(gbEditor, this, "btnClose", 382, 102, 75, 23);
  btnClose->SetCaption("Close");
  btnClose->OnClick = [this] { CloseWindow(); };
}

void TfrmRecorder::BuildActions() {
  alRecorder = Create<vcl::TActionList>();
  alRecorder->SetName("alRecorder");
  auto action = [this](const char* name, const char* caption, vcl::TShortCut shortCut, std::function<void()> run) {
    auto* a = Create<vcl::TAction>();
    a->SetName(name);
    a->SetActionList(alRecorder);
    a->SetCaption(caption);
    a->SetShortCut(shortCut);
    a->OnExecute = std::move(run);
    return a;
  };
  acChannelsVisible = action("acChannelsVisible", "Channellist visible", vcl::scCtrl | 'H', [] {});
  acChannelsVisible->AutoCheck = true;
  acChannelsVisible->SetChecked(true);
  // AutoCheck has already flipped Checked when this runs, so the handler only applies the new
  // state to the panel.
  acChannelsVisible->OnExecute = [this] { SetChannelsVisible(acChannelsVisible->Checked); };
  btnSave = action("btnSave", "Save", vcl::scCtrl | 'S', [this] { Save(); });
  btnUpdate = action("btnUpdate", "Update", vcl::scCtrl | 'U', [this] { Update(); });
  // Off until there is something to write back: FillEditor and ChannelChosen switch it on. Save
  // reads the same flag to decide whether the editor still has to be stored.
  btnUpdate->SetEnabled(false);
  btnAdd = action("btnAdd", "Add", vcl::scNone, [this] { Add(); });
  btnRemove = action("btnRemove", "Remove", vcl::scCtrl | 'R', [this] { Remove(); });
  btnRemove->SetEnabled(false);
  // Each button takes caption, enabled state and click from its action, so the code switches the
  // action and the button follows.
  btnUpdateButton->SetAction(btnUpdate);
  btnAddButton->SetAction(btnAdd);
  btnRemoveButton->SetAction(btnRemove);
}

// ---- Notifier, show and hide ------------------------------------------------------------------

void TfrmRecorder::Notify(uint8_t kind, int32_t code, int32_t, bool&) {
  if (kind == uNotify::NotifyKindRecorder && code == uNotify::NotifyTimersChanged) {
    // While set, OnChecking refuses changes and ListMouseDown ignores clicks. It has to be reset
    // on an exception too, or the list would stay locked, and the exception is then passed on.
    refreshing_ = true;
    try {
      RebuildList();
    } catch (...) {
      refreshing_ = false;
      throw;
    }
    refreshing_ = false;
  } else if (kind == uNotify::NotifyKindGeneral && code == uNotify::NotifyLoadLayout) {
    LoadLayout();
  } else if (kind == uNotify::NotifyKindGeneral && code == uNotify::NotifySaveLayout) {
    SaveLayout();
  }
}

void TfrmRecorder::FormShow() {
  tvchannels->Show();
  // Must come before RebuildList, which selects a row and so fills the editor; the other way round
  // the selected timer would be wiped from it. With no timers the cleared editor remains, ready
  // for a new entry.
  ClearEditor();
  RebuildList();
  if (lstRecorder->CanFocus()) lstRecorder->SetFocus();
}

void TfrmRecorder::FormHide() { tvchannels->Hide(); }

void TfrmRecorder::SetChannelsVisible(bool visible) {
  // The focus moves to the list first, while the panel that holds it is still showing.
  if (!visible && tvchannels->Focused() && lstRecorder->CanFocus()) lstRecorder->SetFocus();
  if (!visible) {
    pnlChannels->Hide();
    splChannels->Hide();
  } else {
    pnlChannels->Show();
    // Both controls are aligned left and their order follows their position, so the splitter is
    // put at the panel's right edge before it appears. Otherwise it could end up on the panel's
    // left side.
    splChannels->SetBounds(pnlChannels->Left + pnlChannels->Width, splChannels->Top, splChannels->Width,
                           splChannels->Height);
    splChannels->Show();
  }
}

// ---- The list ------------------------------------------------------------------------------

void TfrmRecorder::RebuildList() {
  if (!Visible) {
    // The rows would point at timers that may go meanwhile: rebuilt on show.
    lstRecorder->Clear();
    return;
  }
  // Clear frees the nodes, so the focus is remembered as the row's number in the scheduler, with
  // -1 for none. If row 2 had the focus, the timer now at index 2 gets it; if there is none, the
  // first row in sorted order does.
  const vcl::PVirtualNode focused = lstRecorder->FocusedNode();
  const int focusedRow = focused ? lstRecorder->GetNodeData<TRecorderNode>(focused)->Row : -1;
  lstRecorder->BeginUpdate();
  lstRecorder->Clear();
  streamengine::TVCR& vcr = Vcr();
  for (int i = 0; i < vcr.Count(); ++i) {
    streamengine::TRecording* t = vcr.GetItem(uint16_t(i));
    TRecorderNode d;
    d.Id = t->Id();
    d.Row = i;
    d.Status = !t->Enabled() ? 0 : t->Running() ? 1 : 2;
    d.Kind = t->Instant() ? 0 : 1;
    vcl::PVirtualNode n = lstRecorder->AddChild(nullptr, d);
    n->CheckType = vcl::TCheckType::ctCheckBox;
    // Set directly in the node, so OnChecked does not run and the timer is not written back to
    // while its row is being built.
    n->CheckState = t->Enabled() ? vcl::TVTCheckState::csCheckedNormal : vcl::TVTCheckState::csUncheckedNormal;
  }
  SortList();
  lstRecorder->EndUpdate();
  vcl::PVirtualNode select = nullptr;
  // Sorting has moved the nodes, so the row is searched by its stored number and not by its place
  // in the list.
  for (vcl::PVirtualNode n = lstRecorder->GetFirst(); n; n = lstRecorder->GetNext(n))
    if (lstRecorder->GetNodeData<TRecorderNode>(n)->Row == focusedRow) select = n;
  if (!select) select = lstRecorder->GetFirst();
  // Selecting leads through RowChanged to the editor. For an empty list select is null and only
  // the selection is cleared.
  SelectRow(select);
}

void TfrmRecorder::SortList() {
  const auto& h = lstRecorder->Header;
  // Without a sort column the rows stay in the order the scheduler holds them.
  if (h.SortColumn != vcl::NoColumn) lstRecorder->SortTree(h.SortColumn, h.SortDirection);
}

void TfrmRecorder::SelectRow(vcl::PVirtualNode node) {
  // Leaves one row both focused and selected. Both are needed: Update and Remove work on the
  // focused node, ListDblClick on the selected one. A null node just clears the selection, so the
  // result of FindRow can be passed in unchecked.
  lstRecorder->ClearSelection();
  if (!node) return;
  lstRecorder->SetFocusedNode(node);
  lstRecorder->SetSelected(node, true);
}

// Node pointers do not outlive a rebuild but ids do, so callers keep the id across a change and
// get the new node here. Null when no row has it.
vcl::PVirtualNode TfrmRecorder::FindRow(int32_t id) {
  for (vcl::PVirtualNode n = lstRecorder->GetFirst(); n; n = lstRecorder->GetNext(n))
    if (lstRecorder->GetNodeData<TRecorderNode>(n)->Id == id) return n;
  return nullptr;
}

// Found again by id: the scheduler frees a timer whose time is over.
streamengine::TRecording* TfrmRecorder::TimerOf(vcl::PVirtualNode node) {
  const auto* d = lstRecorder->GetNodeData<TRecorderNode>(node);
  if (!d) return nullptr;
  streamengine::TVCR& vcr = Vcr();
  for (int i = 0; i < vcr.Count(); ++i)
    if (streamengine::TRecording* t = vcr.GetItem(uint16_t(i)); t->Id() == d->Id) return t;
  return nullptr;
}

std::string TfrmRecorder::CellText(vcl::PVirtualNode node, int column) {
  streamengine::TRecording* t = TimerOf(node);
  if (!t) return {};
  // The numbers follow the order of the AddColumn calls in BuildList, as do those in CompareRows;
  // a column added or moved there must be changed in both. The date uses the picker's format, so
  // list and editor write it alike.
  switch (column) {
    case 0: return t->GetChannelName();
    case 1: return rtl::FormatDateTime("ddd", t->StartDateTime());
    case 2: return RecorderDateText(t->Date(), dtDate->Format);
    case 3: return rtl::FormatDateTime("hh:nn", t->StartTime());
    case 4: return rtl::FormatDateTime("hh:nn", t->EndTime());
    case 5: return t->Title();
    default: return {};
  }
}

int TfrmRecorder::CompareRows(vcl::PVirtualNode a, vcl::PVirtualNode b, int column) {
  streamengine::TRecording* ta = TimerOf(a);
  streamengine::TRecording* tb = TimerOf(b);
  // Rows whose timer is gone sort before the others and equal among themselves, which keeps the
  // order consistent.
  if (!ta || !tb) return ta ? 1 : tb ? -1 : 0;
  int r = 0;
  if (column == 0) r = rtl::CompareText(ta->GetChannelName(), tb->GetChannelName());
  else if (column == 4) r = RecorderCompareTimes(ta->EndDateTime(), tb->EndDateTime());
  else if (column == 5) r = rtl::CompareText(ta->Title(), tb->Title());
  // Day, Date and Start have no case of their own and sort by the full start, so Day runs by time
  // and not by weekday name. It also breaks ties in the other columns: two timers of one channel
  // come in order of their start.
  return r ? r : RecorderCompareTimes(ta->StartDateTime(), tb->StartDateTime());
}

void TfrmRecorder::RowChanged(vcl::PVirtualNode node) {
  // Nothing is filled in while the window is hidden; FormShow rebuilds the list and sets the
  // editor then.
  if (!Visible) return;
  streamengine::TRecording* t = node ? TimerOf(node) : nullptr;
  if (!t) {
    // Only a change to no row clears the editor. A row whose timer has just gone leaves the input
    // alone.
    if (!node) ClearEditor();
    return;
  }
  try {
    FillEditor(*t);
  } catch (const std::exception&) {
    // A timer the editor cannot show leaves the editor as it is.
  }
}

void TfrmRecorder::FillEditor(streamengine::TRecording& timer) {
  dtDate->SetDate(timer.Date());
  edStart->SetMaskedText(rtl::FormatDateTime("hh:nn", timer.StartTime()));
  edEnd->SetMaskedText(rtl::FormatDateTime("hh:nn", timer.EndTime()));
  edDescription->SetText(timer.Title());
  const core::TBaseChannel* channel = timer.FindChannel();
  // When the channel is not found, the timer's channel name is still shown but the id is empty.
  // ChosenChannel then gives null, and Update does nothing until a channel is picked.
  chosenChannelId_ = channel ? channel->ChannelId() : std::string();
  edChannel->SetText(timer.GetChannelName());
  cbShutdown->SetChecked(timer.Shutdown());
  btnUpdate->SetEnabled(true);
  btnRemove->SetEnabled(true);
}

void TfrmRecorder::ClearEditor() {
  edDescription->SetText("");
  // The floor cuts off the time of day, leaving the whole number that stands for the date.
  dtDate->SetDate(std::floor(rtl::Clock().Now()));
  const std::string now = RecorderTimeText(RecorderNowMinutes());
  edStart->SetMaskedText(now);
  edEnd->SetMaskedText(now);
  btnUpdate->SetEnabled(false);
  btnRemove->SetEnabled(false);
  cbShutdown->SetChecked(false);
  // Presets the channel playing in the main window, so a new timer can be added without picking
  // one. With no main window or channel, id and text are empty and Add does nothing.
  streamengine::IVCRMainWindow* main = Vcr().Context().MainWindow;
  const core::TBaseChannel* channel = main ? main->Channel() : nullptr;
  chosenChannelId_ = channel ? channel->ChannelId() : std::string();
  edChannel->SetText(channel ? channel->Name : std::string());
}

void TfrmRecorder::ChannelChosen(const core::TBaseChannel* channel, const std::string& text) {
  // No choice keeps the previous channel. Otherwise the id is what Add and Update store; the text
  // is only shown, though an empty one makes both of them return.
  if (!channel) return;
  chosenChannelId_ = channel->ChannelId();
  edChannel->SetText(text);
  btnUpdate->SetEnabled(true);
}

// ---- Editing -------------------------------------------------------------------------------

bool TfrmRecorder::ReadTimes(rtl::TDateTime& start, rtl::TDateTime& end) const {
  // Gives both times as fractions of a day: "06:00" is 360 / 1440 = 0.25. The cast to double is
  // needed, as whole-number division would give 0. Unless both texts are valid, start and end stay
  // untouched. Their order is not checked: 23:00 to 01:00 passes as given.
  const std::string s = edStart->EditText(), e = edEnd->EditText();
  if (!IsValidTimeText(s) || !IsValidTimeText(e)) return false;
  start = double(RecorderMinutesOf(s)) / kRecorderMinutesPerDay;
  end = double(RecorderMinutesOf(e)) / kRecorderMinutesPerDay;
  return true;
}

void TfrmRecorder::Add() {
  rtl::TDateTime start = 0, end = 0;
  // An invalid time, an empty channel text or a channel no longer in the list ends the call
  // silently, with the editor kept as it is.
  if (!ReadTimes(start, end) || edChannel->Text.empty()) return;
  const core::TBaseChannel* channel = ChosenChannel();
  if (!channel) return;
  streamengine::tVCREntry e;
  e.Date = std::floor(dtDate->Date());
  e.Start = start;
  e.End = end;
  e.Title = edDescription->Text;
  e.Shutdown = cbShutdown->Checked;
  e.Channel = channel->ChannelId();
  e.Enabled = true;
  const int32_t id = Vcr().AddEntry(e);
  // A negative id means no timer was added. Add creates no row itself: rows come from RebuildList,
  // and if the new one is not there, SelectRow gets null and just clears the selection.
  if (id >= 0) SelectRow(FindRow(id));
}

void TfrmRecorder::Update() {
  rtl::TDateTime start = 0, end = 0;
  vcl::PVirtualNode node = lstRecorder->FocusedNode();
  if (!ReadTimes(start, end) || !node || edChannel->Text.empty()) return;
  const core::TBaseChannel* channel = ChosenChannel();
  streamengine::TRecording* t = TimerOf(node);
  if (!channel || !t) return;
  // Kept before anything changes, because a rebuild frees the node; the row is found again by this
  // id at the end.
  const int32_t id = t->Id();
  t->SetDate(std::floor(dtDate->Date()));
  t->SetStartTime(start);
  t->SetEndTime(end);
  t->SetTitle(edDescription->Text);
  // Despite its name the setter is given the channel's id here, the same value Add puts into the
  // entry, and not the text in the editor.
  t->SetChannelName(channel->ChannelId());
  t->SetShutdown(cbShutdown->Checked);
  // The list's check box decides whether the timer is on, as the editor has no field for it.
  t->SetEnabled(lstRecorder->CheckState(node) == vcl::TVTCheckState::csCheckedNormal);
  Vcr().Changed();
  SelectRow(FindRow(id));
}

void TfrmRecorder::Remove() {
  vcl::PVirtualNode node = lstRecorder->FocusedNode();
  if (!node) return;
  // Id and position are copied first, since DeleteNode frees the node. Index is the place in the
  // sorted list, unlike Row, which is the place in the scheduler.
  const int32_t id = lstRecorder->GetNodeData<TRecorderNode>(node)->Id;
  const int row = int(node->Index);
  ClearEditor();
  lstRecorder->DeleteNode(node);
  Vcr().Delete(id);
  // Selects the row that moved up into the gap: after removing index 2 of 5, the former index 3.
  // If the last row was removed, no index matches and the selection is left alone.
  int i = 0;
  for (vcl::PVirtualNode n = lstRecorder->GetFirst(); n; n = lstRecorder->GetNext(n), ++i)
    if (i == row) {
      SelectRow(n);
      return;
    }
}

void TfrmRecorder::Save() {
  if (btnUpdate->Enabled) Update();
  // Must follow Update, whose SelectRow can fill the editor again and so switch the button back
  // on. The file is written even if Update returned early.
  btnUpdate->SetEnabled(false);
  Vcr().SaveToFile();
}

void TfrmRecorder::CloseWindow() {
  Save();
  Close();
}

void TfrmRecorder::StepStart(int minutes) {
  const std::string s = edStart->EditText();
  // An unfinished time is replaced by the current one and the step itself is dropped.
  if (!IsValidTimeText(s)) {
    edStart->SetMaskedText(RecorderTimeText(RecorderNowMinutes()));
    return;
  }
  const int m = RecorderMinutesOf(s) + minutes;
  // Stepping over midnight takes the date along: 23:59 plus one is 1440, which becomes 00:00 of
  // the next day, and 00:00 minus one becomes 23:59 of the day before.
  if (m >= kRecorderMinutesPerDay) dtDate->SetDate(dtDate->Date() + 1);
  if (m < 0) dtDate->SetDate(dtDate->Date() - 1);
  edStart->SetMaskedText(RecorderTimeText(m));
}

void TfrmRecorder::StepEnd(int minutes) {
  const std::string e = edEnd->EditText(), s = edStart->EditText();
  // The end has no date field, so it only wraps: 23:59 plus one shows 00:00 and the date stays. An
  // invalid end becomes one minute after the start, 20:15 giving 20:16 for either direction, or
  // the current time if the start is invalid too.
  if (IsValidTimeText(e)) edEnd->SetMaskedText(RecorderTimeText(RecorderMinutesOf(e) + minutes));
  else if (IsValidTimeText(s)) edEnd->SetMaskedText(RecorderTimeText(RecorderMinutesOf(s) + 1));
  else edEnd->SetMaskedText(RecorderTimeText(RecorderNowMinutes()));
}

void TfrmRecorder::TimeEditExit(vcl::TMaskEdit& edit) {
  // Holds the user in the field until the time is valid. CanFocus is asked first because setting
  // the focus to a hidden or disabled control is an error.
  if (!IsValidTimeText(edit.EditText()) && edit.CanFocus()) edit.SetFocus();
}

void TfrmRecorder::ListDblClick() {
  if (lstRecorder->SelectedCount() != 1) return;
  streamengine::TRecording* t = TimerOf(lstRecorder->GetFirstSelected());
  // Only a timer recording right now leads to its channel; a double click on other rows does
  // nothing.
  if (!t || !t->Running()) return;
  core::TBaseChannel* channel = Channels().FindChannel(t->ChannelId());
  streamengine::IVCRMainWindow* main = Vcr().Context().MainWindow;
  if (channel && main) main->PlayChannel(channel, true);
}

void TfrmRecorder::ListMouseDown(int x, int y) {
  // Clicks on the column headers are left to OnHeaderClick. A click on a row goes on to the normal
  // selection, so just the empty space below the rows resets the editor for a new timer.
  if (refreshing_ || y < lstRecorder->HeaderHeight()) return;
  if (lstRecorder->GetNodeAt(x, y)) return;
  ClearEditor();
  lstRecorder->ClearSelection();
}

// ---- Layout --------------------------------------------------------------------------------

void TfrmRecorder::LoadLayout() {
  auto& s = core::GetSettings();
  // The present size is the default, so a missing setting changes nothing. The width is set before
  // SetChannelsVisible, which places the splitter by it.
  pnlChannels->SetBounds(pnlChannels->Left, pnlChannels->Top, s.ReadInteger(kRecorderSection, "Channellist", pnlChannels->Width), pnlChannels->Height);
  const bool visible = s.ReadBool(kRecorderSection, "Channellistvisible", true);
  acChannelsVisible->SetChecked(visible);
  // Setting the action's check mark does not run its handler, so the panel is switched here.
  SetChannelsVisible(visible);
  pnlHeader->SetBounds(pnlHeader->Left, pnlHeader->Top, pnlHeader->Width, s.ReadInteger(kRecorderSection, "Headerheight", pnlHeader->Height));
  LoadTreeLayout(*lstRecorder, kRecorderSection);
  // The rows must be sorted again to match the header as the layout has left it.
  SortList();
  AlignControls();
}

void TfrmRecorder::SaveLayout() {
  auto& s = core::GetSettings();
  // Section and keys must stay the same as in LoadLayout. The visibility is taken from the action,
  // which holds the user's choice.
  s.WriteInteger(kRecorderSection, "Channellist", pnlChannels->Width);
  s.WriteBool(kRecorderSection, "Channellistvisible", acChannelsVisible->Checked);
  s.WriteInteger(kRecorderSection, "Headerheight", pnlHeader->Height);
  SaveTreeLayout(*lstRecorder, kRecorderSection);
}

}  // namespace ui
