#pragma once
// The favourites pop-up: a skinned, owner-drawn list of channels parented into
// the main window, each row with the channel's logo, number and name and the
// programme running now with its progress. The rows live in favourites.ini,
// one channel id ("number|name") a line. The unit also answers the now/next
// guide lookup of the OSD and the control bar. User-interface thread only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/gdi/Bitmap.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/ImgList.h"
#include "platform/vcl/controls/ListBox.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/forms/Timer.h"
#include "platform/vcl/menus/Menus.h"
#include "ui/skin/USkinButton.h"

namespace ui {

// The event of that service running now, or (now false) the one after it.
std::optional<dvb::TEPGClass> EPGNowNext(const core::TTuningRec& tuning, bool now);

// Ratcliff/Obershelp similarity in percent, ignoring case: 100 for equal
// texts, 0 when either is empty.
double GestaltSimilarity(std::string_view a, std::string_view b);

// The file of the logo for a channel name in a list of "key=file" lines: the
// exact key of the lower-cased name cut before " (", else the most similar key
// when it is more than 80 % alike. Empty when none.
std::string FindLogo(const rtl::TStringList& list, std::string_view name);

// The mouse-over text of a channel with its running event.
std::string FavouriteHintText(const std::string& channelName, const dvb::TEPGClass& event);

// The row colours and the rest the skin may change.
struct TFavouriteColors {
  gdi::TColor ListOdd = 0x393C39;
  gdi::TColor ListEven = 0x424242;
  gdi::TColor Duration = 0x00FF00;
  gdi::TColor EmptyDuration = 0xFFFFFF;
  gdi::TColor ItemText = 0xFFFFFF;
  gdi::TColor CurrentChannelText = 0xFFFFFF;
  gdi::TColor ItemDescription = 0xFFFFFF;
  gdi::TColor Header = 0xFFFFFF;
};

class TfrmFavourites : public vcl::TForm {
public:
  static constexpr int kLogoWidth = 43, kLogoHeight = 32;

  explicit TfrmFavourites(vcl::TComponent* owner);
  ~TfrmFavourites() override;

  // ---- Controls
  vcl::TPanel* pnlHeader;
  vcl::TImage* imgHeader;
  vcl::TLabel* lblHeader;
  TSkinButton* btnClose;
  vcl::TListBox* lbFavourites;
  vcl::TImageList* ilLogos;
  vcl::TPopupMenu* pmFavourites;
  vcl::TMenuItem* miToChannelList;
  vcl::TMenuItem* miDelete;
  vcl::TMenuItem* miInfo;
  vcl::TTimer* tmrUpdate;

  // ---- The main window's side, set when it takes the pop-up in
  // Plays a channel (remember set); the double-click road ends here.
  std::function<bool(core::TBaseChannel* channel, bool remember)> PlayChannel;
  // The channel playing now, or null.
  std::function<const core::TBaseChannel*()> CurrentChannel;
  // The main window's Favourites command: back to the channel list.
  std::function<void()> OnFavouritesCommand;
  // Duplicate ids are refused by AddChannel unless this is set.
  bool AllowDuplicates = false;

  // ---- Operations
  void AddChannel(const core::TBaseChannel& channel);
  void BuildLogos();
  // Moves the selection by offset with wrap-around and runs the double-click
  // road; false for an empty list.
  bool Step(int offset);
  void LoadList();
  // Writes the rows when they changed since they were loaded (or always with force).
  void SaveList(bool force = false);

  // ---- Event handlers
  void FormShow();
  void lbFavouritesDblClick();
  void lbFavouritesKeyDown(win::WORD& key, vcl::TShiftState shift);
  void lbFavouritesMouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  void lbFavouritesMouseMove(vcl::TShiftState shift, int x, int y);
  void lbFavouritesDragOver(vcl::TControl* source, int x, int y, bool& accept);
  void lbFavouritesDragDrop(vcl::TControl* source, int x, int y);
  void DeleteSelected();
  // Draws one row (the list's owner draw).
  void DrawRow(gdi::TCanvas& canvas, int index, const gdi::TRect& rect, vcl::TOwnerDrawState state);

  // ---- State, for the main window and tests
  const rtl::TStringList& FolderLogos() const { return folderLogos_; }
  const rtl::TStringList& PackLogos() const { return packLogos_; }
  const TFavouriteColors& Colors() const { return colors_; }
  const gdi::Bitmap& SelectionBar() const { return selectionBar_; }
  bool Modified() const { return modified_; }
  bool HitRow() const { return hit_; }
  int DragSource() const { return dragSource_; }
  // The channel of a row, or null when its id is no longer in the channel list.
  core::TBaseChannel* RowChannel(int index) const;

private:
  void ReadLogoSources();
  void ReadSkin();
  void BuildSelectionBar(const gdi::Bitmap& left, const gdi::Bitmap& middle, const gdi::Bitmap& right);
  void PlaceCloseButton();

  std::string logoFolder_, logoPack_;
  rtl::TStringList folderLogos_, packLogos_;
  gdi::Bitmap barLeft_, barMiddle_, barRight_, selectionBar_;
  int dragSource_ = -1;
  bool hit_ = false;
  bool modified_ = false;
  bool loadFailed_ = false;
  TFavouriteColors colors_;
};

}  // namespace ui
