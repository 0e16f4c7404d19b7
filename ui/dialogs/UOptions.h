#pragma once
// The "Options" dialog. Its creation, the last of the program's forms, loads
// the settings it owns from dvboptions.ini, applies those that act on other
// parts (processor affinity, the graph builder's settings, the languages) and
// writes every key back at once, so each exists from the first start on. OK
// saves and applies again; Cancel only closes and keeps what the controls show.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/uLangConst.h"
#include "platform/vcl/controls/CheckLst.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/controls/VirtualTrees.h"
#include "platform/vcl/forms/Forms.h"
#include "playback/graph/UVxGBTypes.h"
#include "ui/dialogs/UTreeLayout.h"

namespace ui {

class TSkinForm;

// The input plugins as the dialog sees them; the plugin host implements it.
class IInputPluginHost {
public:
  virtual ~IInputPluginHost() = default;
  virtual std::vector<std::string> PluginNames() const = 0;
  virtual bool PluginEnabled(const std::string& name) const = 0;
  virtual void SetPluginEnabled(const std::string& name, bool enabled) = 0;
  // Hands the enabled plugins their callbacks again.
  virtual void SetCallbacks() = 0;
  // The plugin's own settings dialog for the key editor; empty when it has none.
  virtual std::function<void(win::HWND owner)> PluginSettings(const std::string& name) const { return {}; }
};

// The dialog's own reader of a filter item's text: no "|" gives the empty
// item; a GUID that does not parse leaves the name with GUID_NULL.
playback::graph::TFilterItem StrToFilterItem(std::string_view text);
std::string FilterItemToStr(const playback::graph::TFilterItem& item);

// Reads the three text tables from the file, translates every form from the
// chosen language file, sets the guide's event-list column captions and tells
// the notifier's language clients. A missing or unreadable file changes no
// text; the notification is still sent.
void ApplyLanguageFile(const std::string& fileName);
// The guide window sets its event-list column captions from the texts here
// (until it exists, nothing does).
std::function<void(const core::TLvEventsTexts&)>& EventListColumnsHandler();

// The hints of the form's skin controls from DialogTexts; nothing for null.
void SetSkinHints(TSkinForm* form);

class TfrmOptions : public vcl::TForm {
public:
  explicit TfrmOptions(vcl::TComponent* owner, IInputPluginHost* inputPlugins = nullptr);
  ~TfrmOptions() override;

  // ---- Controls
  vcl::TPageControl* pcOptions;
  vcl::TTabSheet* TabSheet4;  // General
  vcl::TTabSheet* Tabsheet7;  // Enhanced
  vcl::TTabSheet* TabSheet2;  // Hardware
  vcl::TTabSheet* tsRenderer;
  vcl::TTabSheet* TabSheet6;  // Decoder
  vcl::TTabSheet* TabSheet5;  // Blacklist
  vcl::TTabSheet* TabSheet1;  // MediaTypes
  vcl::TTabSheet* tsVisuals;
  vcl::TTabSheet* tsRemote;
  std::vector<vcl::TImage*> HeaderImages;
  std::vector<vcl::TLabel*> HeaderLabels;
  vcl::TPanel* pnlButtons;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;

  // General page
  vcl::TLabel* lblLanguage;
  vcl::TComboBox* cbLng;
  vcl::TLabel* lblLocation;
  vcl::TComboBox* cbLocation;
  vcl::TCheckBox* cbMouseHide;
  vcl::TEdit* spMouseCursor;
  vcl::TUpDown* udMouseCursor;
  vcl::TCheckBox* cbScreensaver;
  vcl::TLabel* lblCapturedir;
  vcl::TEdit* edCapturedir;
  vcl::TButton* btnCapturedir;
  vcl::TLabel* lblTimeshift;
  vcl::TEdit* edTimeshift;
  vcl::TButton* btnTimeshift;
  vcl::TGroupBox* gbFileSize;
  vcl::TCheckBox* cbSplit;
  vcl::TEdit* edSplitsize;
  vcl::TLabel* lblMB;
  vcl::TGroupBox* gbEPG;
  vcl::TLabel* lblTBefore;
  vcl::TEdit* edTBefore;
  vcl::TUpDown* udBefore;
  vcl::TLabel* lblTAfter;
  vcl::TEdit* edTAfter;
  vcl::TUpDown* udAfter;

  // Renderer page (its other controls come with the page itself)
  vcl::TComboBox* CBAudioRenderer;
  vcl::TComboBox* CBVideoRenderer;
  vcl::TCheckBox* CHBAutoWaveOut;

  // Hardware and Remote pages
  vcl::TLabel* lblHwDevice;
  vcl::TListBox* lbDevice;
  vcl::TLabel* lblTunerTyp;
  vcl::TComboBox* cbTunerTyp;
  vcl::TLabel* lblStatus;
  vcl::TComboBox* cbStatus;
  vcl::TCheckBox* chkLowBandwidth;
  vcl::TCheckBox* chkStopStream;
  vcl::TCheckBox* chkHasCi;
  vcl::TCheckBox* cbIsS2;
  vcl::TCheckBox* cbNostandard;
  vcl::TCheckBox* cbAntenna;
  vcl::TButton* btnUnicable;
  vcl::TButton* btnScanDevice;
  vcl::TLabel* lblExternalCI;
  vcl::TComboBox* cbExternalCI;
  vcl::TCheckListBox* cbRemote;
  vcl::TButton* btnSettings;
  void BuildHardwarePages();
  void FormActivate();
  void lbDeviceClick();
  void cbTunerTypChange();
  void cbStatusChange();
  void chkLowBandwidthClick();
  void chkStopStreamClick();
  void chkHasCiClick();
  void cbIsS2Click();
  void cbNostandardClick();
  void cbAntennaClick();
  void btnUnicableClick();
  void btnScanDeviceClick();
  void cbRemoteClickCheck();
  void btnSettingsClick();
  void FillDeviceList();
  void ShowByTunerType(int tunerType);
  void SetDeviceOption(uint8_t option, bool on);
  bool hardwareActivated_ = false;
  bool loadingDevice_ = false;  // the boxes' own clicks while a device is shown
  std::vector<std::string> remoteNames_;  // the plugin rows of cbRemote, from row 1
  // Renderer, decoder and hidden pages
  vcl::TGroupBox* gbAudioRenderer;
  vcl::TGroupBox* gbVideoRenderer;
  vcl::TVirtualStringTree* PFTree;
  // One row of the decoder tree.
  struct TDecoderNodeData {
    std::string Name;
    bool Available = false;
    playback::graph::TFilterItemList Filters;  // the decoders that take the group
    int Selected = -1;                         // into Filters; -1: "Auto"
    bool Separator = false;
    int Group = -1;  // into the dialog's media-type group copy
  };
  vcl::TGroupBox* gbMulticast;  // Enhanced: nothing of it is loaded or saved
  vcl::TComboBox* cbNetInterface;
  vcl::TEdit* edMulticastIP;
  vcl::TEdit* edMulticastPort;
  vcl::TGroupBox* gbSiehFern;
  vcl::TProgressBar* pbSiehFern;
  vcl::TButton* btnSiehFernScan;
  vcl::TRadioButton* rbBlacklistIgnore;  // Blacklist
  vcl::TRadioButton* rbBlacklistAllow;
  vcl::TCheckBox* chkBlacklistConfirm;
  vcl::TListBox* lbBlacklist;
  vcl::TListBox* lbAllFilters;
  vcl::TListBox* lbGroups;  // MediaTypes
  vcl::TEdit* edGroupName;
  vcl::TListBox* lbMajorTypes;
  vcl::TListBox* lbSubTypes;
  vcl::TButton* btnAddGroup;
  vcl::TButton* btnDeleteGroup;
  vcl::TButton* btnAddMajorType;
  vcl::TButton* btnDeleteMajorType;
  vcl::TButton* btnAddSubType;
  vcl::TButton* btnDeleteSubType;
  vcl::TEdit* edVisualsFolder;  // Visuals: nothing of it is loaded or saved
  vcl::TListBox* lbVisuals;
  vcl::TComboBox* cbRenderSize;

  void BuildRendererPage();
  void BuildDecoderPage();
  void BuildHiddenPages();
  void FillDecoderTree();
  void PFTreeGetText(vcl::PVirtualNode node, vcl::TColumnIndex column, std::string& text);
  void PFTreePaintText(gdi::TCanvas& canvas, vcl::PVirtualNode node, vcl::TColumnIndex column);
  void PFTreeAfterItemPaint(gdi::TCanvas& canvas, vcl::PVirtualNode node, const gdi::TRect& itemRect);
  void PFTreeFocusChanged(vcl::PVirtualNode node, vcl::TColumnIndex column);
  void PFTreeEditing(vcl::PVirtualNode node, vcl::TColumnIndex column, bool& allowed);
  void PFTreeCreateEditor(vcl::PVirtualNode node, vcl::TColumnIndex column, std::unique_ptr<vcl::IVTEditLink>& link);
  void PFTreeNewText(vcl::PVirtualNode node, vcl::TColumnIndex column, const std::string& text);
  // Static: the tree frees its rows also while the form goes away.
  static void PFTreeFreeNode(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node);
  // The Blacklist page from the blacklist copy, and its choices back into it.
  void LoadBlacklistPage();
  void StoreBlacklistPage();
  void BlacklistAdd(int allFiltersIndex);
  void BlacklistRemove(int index);
  // The MediaTypes page: the group names of the copy, one group's types.
  void ListMediaTypeGroups();
  void ShowMediaTypeGroup();
  void ShowSubTypes();
  void AddMediaType(bool major);
  void DeleteMediaType(bool major);
  static bool IsMulticastAddress(std::string_view text);

  // ---- Working state
  playback::graph::TBlackListSettings BlackListCopy;
  playback::graph::TMTGSettings MTGCopy;
  playback::graph::TFilterItem PreferredAudio;
  playback::graph::TFilterItem PreferredVideo;
  playback::graph::TFilterItemList AudioRenderers;
  playback::graph::TFilterItemList VideoRenderers;
  playback::graph::TFilterItemList AllFilters;
  bool DeviceListModified = false;
  IInputPluginHost* InputPlugins = nullptr;

  // ---- Event handlers
  void FormCreate();
  void btnOKClick();
  void btnCancelClick();
  void cbSplitClick();
  void btnCapturedirClick();
  void btnTimeshiftClick();
  void CBAudioRendererChange();
  void CBVideoRendererChange();

  void LoadSettings();
  void SaveSettings();

  // Location
  void cbLocationChange();
  void FillLocations();
  void LoadLocation();
  void SaveLocation();

private:
  void BuildControls();
  void SelectRenderers();
  void BrowseInto(vcl::TEdit& edit);
};

}  // namespace ui
