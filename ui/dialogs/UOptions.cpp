// The options dialog: loading, applying and saving the settings.
#include "ui/dialogs/UOptions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "core/Globals.h"
#include "core/SysInfo.h"
#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "core/USettings.h"
#include "core/UTranslator.h"
#include "core/uNotify.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBSettings.h"
#include "ui/dialogs/UPlaceControl.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UfrmMain.h"
#include "ui/skin/UVxSkin.h"

namespace ui {

namespace gb = playback::graph;

namespace {

// Builds the options form in code, fills it from the stored settings and writes it back on OK,
// also publishing the values to the graph builder's globals. The constructor runs BuildControls,
// then FormCreate, which fills the lists that LoadSettings selects from and ends with one
// SaveSettings. Blacklist, media types and preferred renderers are held in members of the form
// between loading and saving. Invalid stored numbers and renderer texts are replaced by defaults
// with a log line, so one bad entry does not stop the load. SaveSettings also applies the language
// and renews the skin hints through the free functions here.
constexpr int kOptHeaderHeight = 62;

// Skin control action code and the DialogTexts entry of its hint.
constexpr std::array<std::pair<int, int>, 25> kOptSkinHints = {{
    {92, 17},    {0, 18},     {93, 19},    {111, 20},   {25, 21},    {34, 22},    {6, 23},
    {9, 24},     {8, 25},     {12000, 26}, {12001, 27}, {14000, 28}, {14001, 29}, {11000, 30},
    {11001, 31}, {11002, 32}, {11003, 33}, {11004, 34}, {11005, 35}, {11006, 36}, {11007, 37},
    {11008, 38}, {63, 39},    {12006, 40}, {7, 41},
}};

void OptLog(const std::string& text) { core::GetLog().LogText(core::TLog::kThreshold, "Options", text); }

// A stored integer that is present but no number, or outside lo..hi, gives
// def with one log line; a missing one gives def quietly.
int32_t OptReadInt(const char* section, const char* key, int32_t def, int32_t lo, int32_t hi) {
  const auto& ini = core::GetSettings().Ini();
  if (!ini.ValueExists(section, key)) return def;
  // The value is read twice with different defaults to tell a bad text from a number. "abc" gives
  // the minimum once and the maximum once, so a != b; "12" gives 12 both times. No single default
  // could do this, since a stored number might equal it.
  const int32_t a = ini.ReadInteger(section, key, std::numeric_limits<int32_t>::min());
  const int32_t b = ini.ReadInteger(section, key, std::numeric_limits<int32_t>::max());
  if (a != b || a < lo || a > hi) {
    OptLog(std::string("[") + section + "] " + key + " \"" + ini.ReadString(section, key, "") +
           "\" is not valid - " + std::to_string(def) + " used");
    return def;
  }
  return a;
}

// Accepts one to nine digits and nothing else, so the largest value, 999999999, still fits a
// 32-bit int. An empty text, a sign or an inner blank is refused; the caller trims the ends first.
bool OptIsCount(const std::string& text) {
  return !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A renderer key: a text without a valid GUID gives the "Auto" item, logged.
gb::TFilterItem OptReadRenderer(const char* key) {
  const auto& ini = core::GetSettings().Ini();
  if (!ini.ValueExists("Preferred", key)) return gb::AutoFilterItem;
  const std::string text = ini.ReadString("Preferred", key, "");
  const size_t bar = text.find('|');
  com::GUID g;
  // The test for a missing bar must come first: npos + 1 wraps to 0, and the whole text would then
  // be parsed as the GUID.
  if (bar == std::string::npos || !com::StringToGUID(text.substr(bar + 1), g)) {
    OptLog("[Preferred] " + std::string(key) + " \"" + text + "\" names no filter - Auto used");
    return gb::AutoFilterItem;
  }
  // StrToFilterItem reports no errors itself and falls back to a null GUID, which is why the text
  // is checked before it gets here.
  return StrToFilterItem(text);
}

// Cuts at the first dot, so "English.lng" becomes "English"; a name without a dot stays whole
// because substr accepts npos as length.
std::string OptLanguageName(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

}  // namespace

// Splits "Name|GUID" at the first bar. Without a bar the result is a default item; with a bar but
// a bad GUID the name is kept and the class ID is null, so a caller that must tell these cases
// apart has to check the text first.
gb::TFilterItem StrToFilterItem(std::string_view text) {
  const size_t bar = text.find('|');
  if (bar == std::string_view::npos) return {};
  gb::TFilterItem item{std::string(text.substr(0, bar)), com::GUID_NULL};
  if (!com::StringToGUID(text.substr(bar + 1), item.CLSID)) item.CLSID = com::GUID_NULL;
  return item;
}

// The reverse of StrToFilterItem. The round trip holds only for names without a bar, since reading
// splits at the first one.
std::string FilterItemToStr(const gb::TFilterItem& item) { return item.Name + "|" + com::GUIDToString(item.CLSID); }

std::function<void(const core::TLvEventsTexts&)>& EventListColumnsHandler() {
  // A function-local static is built on the first call, so a handler may be assigned at any point
  // of startup. Until then it is empty, and ApplyLanguageFile tests for that before calling it.
  static std::function<void(const core::TLvEventsTexts&)> handler;
  return handler;
}

// Each step has its own try block, so a failure in one, such as a broken language file, does not
// keep the later ones from running. The price is that errors are dropped without a log line.
void ApplyLanguageFile(const std::string& fileName) {
  try {
    rtl::TMemIniFile file(fileName);
    // After a failed read the built-in texts are left as they are.
    if (!file.ReadFailed()) core::ReadBuiltInTexts(file);
  } catch (...) {
  }
  try {
    core::TTranslator translator;
    // Leaves out the controls that BuildControls gives Tag 1, whose texts are the user's values.
    translator.SkipTagged = true;
    translator.TranslateAll(core::LanguageFileName());
  } catch (...) {
  }
  try {
    if (auto& handler = EventListColumnsHandler()) handler(core::LvEventsTexts());
  } catch (...) {
  }
  // Sent last and outside the try blocks: listeners are told even when a step above failed, and
  // they react after the texts have been replaced.
  uNotify::GetNotifier().Notify(uNotify::NotifyKindLanguage, uNotify::NotifyLanguageChanged, -1);
}

void SetSkinHints(TSkinForm* form) {
  if (!form) return;
  // The pair {92, 17} puts DialogTexts()[17] on the control with action code 92. A skin need not
  // have every control; codes it does not know are passed over.
  for (const auto& [action, entry] : kOptSkinHints) {
    vcl::TControl* control = nullptr;
    if (form->FindSkinControl(action, control) == com::S_OK && control)
      control->Hint = core::DialogTexts()[size_t(entry)];
  }
  form->ShowHint = true;
}

TfrmOptions::TfrmOptions(vcl::TComponent* owner, IInputPluginHost* inputPlugins)
    : vcl::TForm(owner), InputPlugins(inputPlugins) {
  SetName("frmOptions");
  SetCaption("Options");
  BorderStyle = vcl::TFormBorderStyle::bsDialog;
  Position = vcl::TPosition::poOwnerFormCenter;
  SetBounds(0, 0, 520, 470);
  // The order is fixed: FormCreate fills and reads the controls that BuildControls creates.
  BuildControls();
  FormCreate();
}

TfrmOptions::~TfrmOptions() = default;

void TfrmOptions::BuildControls() {
  pnlButtons = PlaceControl<vcl::TPanel>(this, this, "pnlButtons", 0, 430, 520, 40);
  pnlButtons->Align = vcl::TAlign::alBottom;
  pnlButtons->BevelOuter = vcl::TPanelBevel::bvNone;
  btnOK = PlaceControl<vcl::TButton>(pnlButtons, this, "btnOK", 350, 8, 75, 25);
  btnOK->SetCaption("OK");
  btnOK->Default = true;
  btnOK->OnClick = [this] { btnOKClick(); };
  btnCancel = PlaceControl<vcl::TButton>(pnlButtons, this, "btnCancel", 434, 8, 75, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->Cancel = true;
  btnCancel->OnClick = [this] { btnCancelClick(); };

  pcOptions = PlaceControl<vcl::TPageControl>(this, this, "pcOptions", 0, 0, 520, 430);
  pcOptions->Align = vcl::TAlign::alClient;
  struct PageRow {
    vcl::TTabSheet** sheet;
    const char* name;
    const char* caption;
    const char* title;
  };
  // The row order is the tab order, and each row carries the address of the member that receives
  // its sheet. The number in the header names follows this order, not the sheet's name: TabSheet4
  // comes first and gets imgHeader1 and lblHeader1.
  const PageRow pages[] = {
      {&TabSheet4, "TabSheet4", "General", "General Settings"},
      {&Tabsheet7, "Tabsheet7", "Enhanced", "Enhanced"},
      {&TabSheet2, "TabSheet2", "Hardware", "Hardware Settings"},
      {&tsRenderer, "tsRenderer", "Renderer", "Audio/Video Renderer"},
      {&TabSheet6, "TabSheet6", "Decoder", "Decoder Settings"},
      {&TabSheet5, "TabSheet5", "Blacklist", "Blacklist"},
      {&TabSheet1, "TabSheet1", "MediaTypes", "Mediatypes"},
      {&tsVisuals, "tsVisuals", "Visuals", "Visuals"},
      {&tsRemote, "tsRemote", "Remote", "Remote Settings"},
  };
  int n = 0;
  for (const PageRow& row : pages) {
    vcl::TTabSheet* sheet = pcOptions->AddPage(row.caption);
    sheet->SetName(row.name);
    sheet->SetCaption(row.caption);
    *row.sheet = sheet;
    const std::string suffix = std::to_string(++n);
    auto* img = PlaceControl<vcl::TImage>(sheet, this, ("imgHeader" + suffix).c_str(), 0, 0, 512, kOptHeaderHeight);
    img->Stretch = true;
    img->Align = vcl::TAlign::alTop;
    auto* title = PlaceControl<vcl::TLabel>(sheet, this, ("lblHeader" + suffix).c_str(), 12, 16, 400, 30);
    title->AutoSize = false;
    title->Transparent = true;
    title->SetCaption(row.title);
    gdi::TFont f = title->Font;
    f.Name = "Arial Narrow";
    f.Height = 24;
    f.Color = gdi::clWhite;
    title->SetFont(f);
    // Collected so that FormCreate can set the divider bitmap and the header colour on all pages;
    // the white set above is only provisional.
    HeaderImages.push_back(img);
    HeaderLabels.push_back(title);
  }

  // General page.
  vcl::TTabSheet* g = TabSheet4;
  lblLanguage = PlaceControl<vcl::TLabel>(g, this, "lblLanguage", 12, 74, 100, 16);
  lblLanguage->SetCaption("L&anguage:");
  cbLng = PlaceControl<vcl::TComboBox>(g, this, "cbLng", 120, 70, 180, 21);
  cbLng->Style = vcl::TComboBoxStyle::csDropDownList;
  lblLocation = PlaceControl<vcl::TLabel>(g, this, "lblLocation", 12, 102, 100, 16);
  lblLocation->SetCaption("&Location:");
  cbLocation = PlaceControl<vcl::TComboBox>(g, this, "cbLocation", 120, 98, 180, 21);
  cbLocation->Style = vcl::TComboBoxStyle::csDropDownList;
  cbLocation->OnChange = [this] { cbLocationChange(); };
  cbMouseHide = PlaceControl<vcl::TCheckBox>(g, this, "cbMouseHide", 12, 132, 330, 18);
  cbMouseHide->SetCaption("Hide the mouse cursor in fullscreen mode in secs:");
  spMouseCursor = PlaceControl<vcl::TEdit>(g, this, "spMouseCursor", 350, 130, 40, 21);
  udMouseCursor = PlaceControl<vcl::TUpDown>(g, this, "udMouseCursor", 390, 130, 16, 21);
  // These limits also serve as the valid range when LoadSettings reads CTimer, so changing them
  // changes which stored values are accepted.
  udMouseCursor->Min = 0;
  udMouseCursor->Max = 100;
  udMouseCursor->SetAssociate(spMouseCursor);
  cbScreensaver = PlaceControl<vcl::TCheckBox>(g, this, "cbScreensaver", 12, 156, 330, 18);
  cbScreensaver->SetCaption("Prevent Screen saver");

  lblCapturedir = PlaceControl<vcl::TLabel>(g, this, "lblCapturedir", 12, 188, 100, 16);
  lblCapturedir->SetCaption("Recorder:");
  edCapturedir = PlaceControl<vcl::TEdit>(g, this, "edCapturedir", 120, 184, 340, 21);
  btnCapturedir = PlaceControl<vcl::TButton>(g, this, "btnCapturedir", 466, 184, 28, 21);
  btnCapturedir->SetCaption("...");
  btnCapturedir->OnClick = [this] { btnCapturedirClick(); };
  lblTimeshift = PlaceControl<vcl::TLabel>(g, this, "lblTimeshift", 12, 216, 100, 16);
  lblTimeshift->SetCaption("Timeshift:");
  edTimeshift = PlaceControl<vcl::TEdit>(g, this, "edTimeshift", 120, 212, 340, 21);
  btnTimeshift = PlaceControl<vcl::TButton>(g, this, "btnTimeshift", 466, 212, 28, 21);
  btnTimeshift->SetCaption("...");
  btnTimeshift->OnClick = [this] { btnTimeshiftClick(); };
  for (vcl::TEdit* e : {edCapturedir, edTimeshift}) {
    // The folders cannot be typed, only chosen through the browse buttons, which set the text from
    // code.
    e->ReadOnly = true;
    gdi::TFont f = e->Font;
    f.Style = gdi::fsBold;
    e->SetFont(f);
  }

  gbFileSize = PlaceControl<vcl::TGroupBox>(g, this, "gbFileSize", 12, 246, 482, 52);
  gbFileSize->SetCaption("File Size Control ");
  cbSplit = PlaceControl<vcl::TCheckBox>(gbFileSize, this, "cbSplit", 12, 22, 120, 18);
  cbSplit->SetCaption("Split files after");
  cbSplit->OnClick = [this] { cbSplitClick(); };
  edSplitsize = PlaceControl<vcl::TEdit>(gbFileSize, this, "edSplitsize", 140, 20, 80, 21);
  lblMB = PlaceControl<vcl::TLabel>(gbFileSize, this, "lblMB", 226, 24, 30, 16);
  lblMB->SetCaption("MB");

  gbEPG = PlaceControl<vcl::TGroupBox>(g, this, "gbEPG", 12, 306, 482, 52);
  gbEPG->SetCaption("One Click Programming (EPG)");
  lblTBefore = PlaceControl<vcl::TLabel>(gbEPG, this, "lblTBefore", 12, 24, 100, 16);
  lblTBefore->SetCaption("Time &Before (m)");
  edTBefore = PlaceControl<vcl::TEdit>(gbEPG, this, "edTBefore", 116, 20, 40, 21);
  udBefore = PlaceControl<vcl::TUpDown>(gbEPG, this, "udBefore", 156, 20, 16, 21);
  lblTAfter = PlaceControl<vcl::TLabel>(gbEPG, this, "lblTAfter", 240, 24, 100, 16);
  lblTAfter->SetCaption("Time &After (m)");
  edTAfter = PlaceControl<vcl::TEdit>(gbEPG, this, "edTAfter", 344, 20, 40, 21);
  udAfter = PlaceControl<vcl::TUpDown>(gbEPG, this, "udAfter", 384, 20, 16, 21);
  // Both lead times run from 0 to 60 minutes. The position 0 set here matters later: LoadSettings
  // passes the current position as the default for a missing or invalid entry.
  for (auto [ud, ed] : {std::pair{udBefore, edTBefore}, std::pair{udAfter, edTAfter}}) {
    ud->Min = 0;
    ud->Max = 60;
    ud->SetAssociate(ed);
    ud->SetPosition(0);
  }

  // Renderer page: the parts the settings need.
  CBAudioRenderer = PlaceControl<vcl::TComboBox>(tsRenderer, this, "CBAudioRenderer", 12, 90, 300, 21);
  CBAudioRenderer->Style = vcl::TComboBoxStyle::csDropDownList;
  CBAudioRenderer->OnChange = [this] { CBAudioRendererChange(); };
  CHBAutoWaveOut = PlaceControl<vcl::TCheckBox>(tsRenderer, this, "CHBAutoWaveOut", 12, 120, 480, 18);
  CHBAutoWaveOut->SetCaption("Use \"Default WaveOut Device\" automatically for multichannel streams");
  CBVideoRenderer = PlaceControl<vcl::TComboBox>(tsRenderer, this, "CBVideoRenderer", 12, 170, 300, 21);
  CBVideoRenderer->Style = vcl::TComboBoxStyle::csDropDownList;
  CBVideoRenderer->OnChange = [this] { CBVideoRendererChange(); };

  BuildHardwarePages();

  // Controls that hold settings, not texts: translating them would put a
  // language file's stale values back after every OK.
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
           cbLng, cbLocation, spMouseCursor, edCapturedir, edTimeshift, edSplitsize, edTBefore, edTAfter,
           CBAudioRenderer, CBVideoRenderer})
    c->Tag = 1;

  BuildRendererPage();
  BuildDecoderPage();
  BuildHiddenPages();
}

void TfrmOptions::FormCreate() {
  // The renderer, location and language lists must be filled before LoadSettings runs, because it
  // only selects among entries that exist.
  gb::GetAudioRenderers(AudioRenderers);
  gb::GetVideoRenderers(VideoRenderers);
  FillLocations();

  cbLng->ClearItems();
  for (const std::string& f : rtl::FindFiles(core::GetProgramFolder() + "Language/", "*.lng"))
    cbLng->AddItem(OptLanguageName(f));
  const int english = cbLng->Items().IndexOf("English");
  // Prefers English, then the first language, and -1 when no language file was found. This choice
  // stays if LoadSettings finds no usable stored language.
  cbLng->SetItemIndex(english >= 0 ? english : (cbLng->Items().Count() > 0 ? 0 : -1));

  for (vcl::TImage* img : HeaderImages) img->SetPicture(core::Globals().DividerBitmap);
  for (vcl::TLabel* l : HeaderLabels) {
    gdi::TFont f = l->Font;
    f.Color = core::Globals().DialogHeaderTextColor;
    l->SetFont(f);
  }
  // Hiding a tab does not take its page out of use: the blacklist and media types are still loaded
  // and saved with the rest.
  for (vcl::TTabSheet* hidden : {tsVisuals, TabSheet1, TabSheet5, Tabsheet7}) hidden->SetTabVisible(false);
  // The Remote page is only for a program with the input-plugin host.
  tsRemote->SetTabVisible(InputPlugins != nullptr);
  pcOptions->SetActivePageIndex(0);

  LoadSettings();
  // Saving at once writes defaults and corrected values back: a SplitSize of "abc" is logged,
  // becomes "0" and is stored as "0". It also publishes the renderers, language and skin hints, so
  // merely creating the form changes the running program, without OK.
  SaveSettings();
}

void TfrmOptions::LoadSettings() {
  auto& s = core::GetSettings();
  const bool singleCpu = s.ReadBool("General", "SingleCPU", false);
  // The whole int32_t range is allowed, so only a text that is no number is rejected. The default
  // -1 becomes a mask with all 32 bits set.
  const int32_t mask = OptReadInt("General", "ProcessMask", -1, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
  core::SetCpuAffinity(!singleCpu, uint32_t(mask));

  edCapturedir->SetText(s.ReadString("Recorder", "Path", core::GetCaptureFolder()));
  // The key is spelled "TimshiftPath" here and in SaveSettings. Changing the spelling would lose
  // the folder in existing settings files.
  edTimeshift->SetText(s.ReadString("Recorder", "TimshiftPath", core::GetCaptureFolder()));
  std::string split = s.ReadString("Recorder", "SplitSize", "0");
  if (!OptIsCount(rtl::Trim(split))) {
    OptLog("[Recorder] SplitSize \"" + split + "\" is not valid - 0 used");
    split = "0";
  }
  edSplitsize->SetText(split);
  cbSplit->SetChecked(s.ReadBool("Recorder", "SplitFiles", false));
  // The limits come from the up-down control itself: a stored 90 is outside 0..60 and falls back
  // to the current position with a log line.
  udBefore->SetPosition(OptReadInt("Recorder", "EPGBefore", udBefore->Position(), udBefore->Min, udBefore->Max));
  udAfter->SetPosition(OptReadInt("Recorder", "EPGAfter", udAfter->Position(), udAfter->Min, udAfter->Max));
  cbMouseHide->SetChecked(s.ReadBool("General", "Cursor", true));
  udMouseCursor->SetPosition(OptReadInt("General", "CTimer", 3, udMouseCursor->Min, udMouseCursor->Max));
  cbScreensaver->SetChecked(s.ReadBool("General", "SSaver", true));
  gb::UseWaveOut = s.ReadBool("General", "WaveOut", true);
  CHBAutoWaveOut->SetChecked(gb::UseWaveOut);
  LoadLocation();

  // A plug-in without an entry in [Input] is switched off, since the default is false.
  if (InputPlugins)
    for (const std::string& name : InputPlugins->PluginNames())
      InputPlugins->SetPluginEnabled(name, s.ReadBool("Input", name, false));

  const std::string language = s.ReadString("General", "Language", "");
  const int li = cbLng->Items().IndexOf(language);
  // A stored language whose file is gone leaves the earlier selection in place and is logged; an
  // empty entry is passed over quietly.
  if (li >= 0)
    cbLng->SetItemIndex(li);
  else if (!language.empty())
    OptLog("[General] Language \"" + language + "\" is no language found - \"" + cbLng->Text + "\" kept");

  // Called directly so that the size field's enabled state fits the box, whether or not SetChecked
  // raised a click.
  cbSplitClick();

  try {
    gb::LoadGraphBuilderSettings(s.Ini(), [](const std::string& line) { OptLog(line); });
  } catch (...) {
    OptLog("the graph builder's settings could not be read");
  }
  // Taken after the graph builder's settings are loaded, so the copy starts from the stored list.
  // The page works on it, and the global changes only in SaveSettings.
  BlackListCopy = gb::BlackList;
  LoadBlacklistPage();

  CBAudioRenderer->ClearItems();
  // "Auto" takes index 0, so renderer i of the list sits at index i + 1. SelectRenderers and both
  // change handlers rely on this shift.
  CBAudioRenderer->AddItem("Auto");
  for (const auto& item : AudioRenderers.Items) CBAudioRenderer->AddItem(item.Name);
  CBVideoRenderer->ClearItems();
  CBVideoRenderer->AddItem("Auto");
  for (const auto& item : VideoRenderers.Items) CBVideoRenderer->AddItem(item.Name);
  PreferredAudio = OptReadRenderer("PreferredAudioRenderer");
  PreferredVideo = OptReadRenderer("PreferredVideoRenderer");
  SelectRenderers();

  MTGCopy = gb::MTGSettings;
  ListMediaTypeGroups();

  hardware::DVBDevices().InitDevice();
}

// Without a match the index stays 0 and the box shows "Auto", but PreferredAudio and
// PreferredVideo keep the stored item, so SaveSettings does not drop a renderer that is absent
// just now. Audio compares the whole item, video only the class ID, so a differing video name
// still matches.
void TfrmOptions::SelectRenderers() {
  int audio = 0, video = 0;
  for (size_t i = 0; i < AudioRenderers.Items.size(); ++i)
    if (AudioRenderers.Items[i] == PreferredAudio) audio = int(i) + 1;
  for (size_t j = 0; j < VideoRenderers.Items.size(); ++j)
    if (VideoRenderers.Items[j].CLSID == PreferredVideo.CLSID) video = int(j) + 1;
  CBAudioRenderer->SetItemIndex(audio);
  CBVideoRenderer->SetItemIndex(video);
}

void TfrmOptions::SaveSettings() {
  auto& s = core::GetSettings();
  rtl::TMemIniFile& ini = s.Ini();

  // Comes before the copy is published, so that what the page holds can still reach gb::BlackList.
  StoreBlacklistPage();
  gb::BlackList = BlackListCopy;
  gb::MTGSettings = MTGCopy;
  // A null class ID is replaced by a concrete renderer, EVR from Vista on and VMR9 before. Only
  // the ID changes; the item's name stays as it was.
  if (PreferredVideo.CLSID == com::GUID_NULL)
    PreferredVideo.CLSID = core::IsVistaOrLater() ? gb::kEVRRendererID : gb::kVMR9RendererID;
  gb::PreferredVideoRenderer = PreferredVideo;
  gb::PreferredAudioRenderer = PreferredAudio;
  gb::UseWaveOut = CHBAutoWaveOut->Checked;
  gb::AudioFilters.Clear();

  // The three save functions get nothing but the ini file and take their data from the globals, so
  // the assignments above must come first. A failure is logged and the remaining settings are
  // still written.
  try {
    gb::SaveMediaTypeGroups(ini);
    gb::SaveBlackList(ini);
    gb::SavePreferredRenderers(ini);
  } catch (...) {
    OptLog("the graph builder's settings could not be written");
  }

  s.WriteBool("General", "WaveOut", CHBAutoWaveOut->Checked);
  // The text is empty when no language is selected, for instance when no language file was found.
  s.WriteString("General", "Language", cbLng->Text.empty() ? "English" : cbLng->Text);
  s.WriteBool("General", "Cursor", cbMouseHide->Checked);
  s.WriteBool("General", "SSaver", cbScreensaver->Checked);
  s.WriteInteger("General", "CTimer", udMouseCursor->Position());
  s.WriteString("Recorder", "Path", edCapturedir->Text);
  s.WriteString("Recorder", "TimshiftPath", edTimeshift->Text);
  // Stored as text, even with splitting off, so the size is still there when it is switched on
  // again. The digit check takes place in LoadSettings.
  s.WriteString("Recorder", "SplitSize", edSplitsize->Text);
  s.WriteBool("Recorder", "SplitFiles", cbSplit->Checked);
  s.WriteInteger("Recorder", "EPGBefore", udBefore->Position());
  s.WriteInteger("Recorder", "EPGAfter", udAfter->Position());

  if (InputPlugins) {
    for (const std::string& name : InputPlugins->PluginNames()) s.WriteBool("Input", name, InputPlugins->PluginEnabled(name));
    InputPlugins->SetCallbacks();
  }
  SaveLocation();

  // The device list is written only if it was changed. The flag is cleared further down, after
  // this test, so a later OK without changes skips the write.
  if (DeviceListModified) hardware::DVBDevices().SaveSettings();

  ApplyLanguageFile(core::LanguageFileName());

  DeviceListModified = false;
  FillDecoderTree();

  // The hints are copied out of DialogTexts, so this follows ApplyLanguageFile; set earlier, they
  // would keep the previous language. Either form may be null.
  SetSkinHints(frmMain);
  SetSkinHints(frmControl);
}

void TfrmOptions::btnOKClick() {
  SaveSettings();
  ModalResult = vcl::mrOk;
  Close();
}

// Nothing is rolled back: the browse and renderer handlers change only controls and members of
// this form, and the globals are left alone until SaveSettings runs.
void TfrmOptions::btnCancelClick() {
  ModalResult = vcl::mrCancel;
  Close();
}

void TfrmOptions::cbSplitClick() { edSplitsize->SetEnabled(cbSplit->Checked); }

void TfrmOptions::BrowseInto(vcl::TEdit& edit) {
  // BrowseFolder gives no value when no folder was chosen, and the old path then stays.
  if (auto folder = vcl::Dialogs().BrowseFolder(core::DialogTexts()[10], edit.Text)) edit.SetText(*folder);
}

void TfrmOptions::btnCapturedirClick() { BrowseInto(*edCapturedir); }
void TfrmOptions::btnTimeshiftClick() { BrowseInto(*edTimeshift); }

void TfrmOptions::CBAudioRendererChange() {
  const int k = CBAudioRenderer->ItemIndex();
  // Index -1 means no selection. The upper bound is Count itself, not Count - 1, because "Auto"
  // adds one entry.
  if (k < 0 || k > AudioRenderers.Count) return;
  // Undoes the shift by one: index 3 in the box is Items[2].
  PreferredAudio = k == 0 ? gb::AutoFilterItem : AudioRenderers.Items[size_t(k - 1)];
}

void TfrmOptions::CBVideoRendererChange() {
  const int k = CBVideoRenderer->ItemIndex();
  if (k < 0 || k > VideoRenderers.Count) return;
  // Takes effect only with SaveSettings, which also replaces a null class ID, so the item chosen
  // here is not always the one published.
  PreferredVideo = k == 0 ? gb::AutoFilterItem : VideoRenderers.Items[size_t(k - 1)];
}

}  // namespace ui
