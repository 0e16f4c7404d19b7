// The favourites pop-up.
#include "ui/panels/UFavourites.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Globals.h"
#include "core/SysFuncs.h"
#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "platform/gdi/Canvas.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/MemoryStream.h"
#include "ui/skin/USkinPak.h"

namespace ui {

namespace {

// Runs the favourites pop-up, an owner-drawn list whose rows hold channel ids; RowChannel turns an
// id back into a channel when one is needed. The constructor builds the controls, reads logo names
// and skin, and lets LoadList fill the rows. Image i in ilLogos belongs to row i, and BuildLogos
// rebuilds the images after loading, deleting and moving. Edits set modified_, and SaveList, also
// called by the destructor, writes them to favourites.ini. Playing goes out through PlayChannel.
// The free functions find the current event, match logos to channel names and compose the hint
// text.
constexpr const char* kFavSource = "TfrmFavourites";
constexpr const char* kFavFile = "favourites.ini";
// The key colour: pixels of this colour are left out when the bar pieces and the finished
// selection bar are drawn.
constexpr gdi::TColor kFavFuchsia = 0xFF00FF;
constexpr int kFavHeaderHeight = 27;
constexpr int kFavNameCut = 24, kFavNameKeep = 20;

void FavLog(std::string_view text) { core::GetLog().LogText(-1, kFavSource, text); }

// Folds to lower case and splits into code points, so the similarity counts characters, not UTF-8
// bytes.
std::u32string FavFolded(std::string_view s) {
  std::u32string out;
  const std::string lower = rtl::LowerCase(s);
  for (size_t i = 0; i < lower.size();) out.push_back(rtl::NextUtf8(lower, i));
  return out;
}

// K of the gestalt ratio: the longest common run (first one found on ties),
// then the same on the parts left and right of it.
size_t FavMatchingChars(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return 0;
  size_t best = 0, bestA = 0, bestB = 0;
  // Both loops stop once the rest of the string is too short to beat the best run, and the strict
  // comparison below keeps the first of equal runs.
  for (size_t i = 0; i < a.size() && a.size() - i > best; ++i)
    for (size_t j = 0; j < b.size() && b.size() - j > best; ++j) {
      size_t k = 0;
      while (i + k < a.size() && j + k < b.size() && a[i + k] == b[j + k]) ++k;
      if (k > best) best = k, bestA = i, bestB = j;
    }
  if (best == 0) return 0;
  // For "abxcd" and "abcd" the run "ab" is found first, nothing lies to its left, and "xcd"
  // against "cd" adds 2, which makes 4. Since best is at least 1 here, the parts get shorter and
  // the recursion ends.
  return best + FavMatchingChars(a.substr(0, bestA), b.substr(0, bestB)) +
         FavMatchingChars(a.substr(bestA + best), b.substr(bestB + best));
}

size_t FavLength(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) rtl::NextUtf8(s, i);
  return n;
}

// The first n characters.
std::string FavLeft(std::string_view s, size_t n) {
  // i is a byte offset that moves by whole characters, so the cut never splits a UTF-8 sequence; a
  // shorter text comes back whole.
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) rtl::NextUtf8(s, i);
  return std::string(s.substr(0, i));
}

void FavDropLast(std::string& s) {
  if (s.empty()) return;
  // Continuation bytes have 10 as their top bits; stepping back over them to the lead byte removes
  // one whole character.
  size_t i = s.size() - 1;
  while (i > 0 && (uint8_t(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
}

// Lines of at most maxCol characters, broken after a blank, tab or hyphen;
// a word longer than a line stays whole.
std::string FavWrapText(std::string_view text, size_t maxCol = 80) {
  std::string out;
  // col counts characters in the current line, while lastBreak is a byte offset into out just
  // behind the last blank, tab or hyphen, or npos if the line has none yet.
  size_t col = 0, lastBreak = std::string::npos;
  for (size_t i = 0; i < text.size();) {
    const size_t from = i;
    const char32_t c = rtl::NextUtf8(text, i);
    // Line ends in the text are kept and start the count afresh; an older break position must not
    // be used once its line is over.
    if (c == U'\n' || c == U'\r') {
      out.append(text.substr(from, i - from));
      col = 0;
      lastBreak = std::string::npos;
      continue;
    }
    // The break goes in at the last possible place, and what stood behind it becomes the start of
    // the new line. With maxCol 5, "ab cdef" reaches "ab cd", and the "e" then turns it into "ab
    // ", a line break and "cd" with col 2.
    if (col + 1 > maxCol && lastBreak != std::string::npos) {
      out.insert(lastBreak, "\r\n");
      col = FavLength(std::string_view(out).substr(lastBreak + 2));
      lastBreak = std::string::npos;
    }
    out.append(text.substr(from, i - from));
    ++col;
    if (c == U' ' || c == U'-' || c == U'\t') lastBreak = out.size();
  }
  return out;
}

// The search goes on behind the inserted text, so replacements are not scanned again: with a
// double line break replaced by a single one, three in a row become two. from must not be empty,
// or the loop would not end.
std::string FavReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Text a person could have written: valid UTF-8 without control characters.
bool FavIsText(std::string_view line) {
  if (!rtl::IsValidUtf8(line)) return false;
  // The cast to unsigned matters: where char is signed, the bytes of non-ASCII characters would be
  // negative and count as control characters.
  return std::none_of(line.begin(), line.end(), [](char c) { return uint8_t(c) < 0x20 && c != '\t'; });
}

// "key=file" with the key the lower-cased name without its extension.
void FavAddLogoName(rtl::TStringList& list, const std::string& file) {
  if (file.empty() || file[0] == '.') return;
  // "News One.png" is stored as "news one=News One.png"; the value keeps its case because it is
  // used to open the file.
  list.Add(rtl::LowerCase(rtl::ChangeFileExt(file, "")) + "=" + file);
}

// Turns an exception into a log line and a null pointer, so callers must test the result.
std::unique_ptr<TSkinFile> FavOpenPack(const std::string& path) {
  try {
    return std::make_unique<TSkinFile>(path, rtl::TFileStream::fmOpenRead, &core::GetLog());
  } catch (const std::exception& e) {
    FavLog(path + " not readable: " + e.what());
    return nullptr;
  }
}

// The program's skin: skin.skin beside the program, else the built-in pack.
std::unique_ptr<TSkinFile> FavOpenProgramSkin() {
  const std::string pack = core::GetProgramFolder() + "skin.skin";
  std::unique_ptr<TSkinFile> file;
  if (rtl::FileExists(pack)) file = FavOpenPack(pack);
  // Reached when skin.skin is missing and also when it exists but cannot be opened.
  if (!file) file = TSkinFile::CreateFromResource("DEFAULT", "SKIN", &core::GetLog());
  return file;
}

gdi::Bitmap FavSolid(int w, int h, gdi::TColor c) {
  gdi::Bitmap b(w, h);
  b.Fill(c);
  return b;
}

// The form's own pictures, for a skin without the favourites members.
gdi::Bitmap FavDefaultBarPiece(bool end) {
  gdi::Bitmap b(5, 46);
  for (int y = 0; y < 46; ++y)
    for (int x = 0; x < 5; ++x) {
      // The shade falls from 150 in the top row to 60 in the bottom row. The end pieces get the
      // key colour in their four corner pixels.
      const int v = 150 - y * 2;
      b.SetColor(x, y, end && (y == 0 || y == 45) && (x == 0 || x == 4) ? kFavFuchsia : gdi::RGB(v / 3, v / 2, v));
    }
  return b;
}

// Eight pixels of width are enough because imgHeader stretches the picture over the panel.
gdi::Bitmap FavDefaultHeader() {
  gdi::Bitmap b(8, kFavHeaderHeight);
  for (int y = 0; y < kFavHeaderHeight; ++y) b.FillRect(gdi::Rect(0, y, 8, y + 1), gdi::RGB(30 + y * 2, 30 + y * 2, 40 + y * 3));
  return b;
}

gdi::Bitmap FavDefaultClose(bool down) {
  gdi::Bitmap b = FavSolid(16, 16, down ? gdi::RGB(160, 40, 40) : gdi::RGB(90, 90, 90));
  // Draws both diagonals of the cross at once: k = 4 sets (4,4) and (11,4), and k = 11 sets
  // (11,11) and (4,11).
  for (int k = 4; k < 12; ++k) {
    b.SetColor(k, k, 0xFFFFFF);
    b.SetColor(15 - k, k, 0xFFFFFF);
  }
  return b;
}

}  // namespace

// ------------------------------------------------------------------ helpers

std::optional<dvb::TEPGClass> EPGNowNext(const core::TTuningRec& tuning, bool now) {
  auto event = dvb::EPGBuffer().EventAt(tuning, rtl::Clock().Now());
  // The next event is looked up from the current one, so during a gap in the guide the result is
  // empty for both values of now.
  if (!event || now) return event;
  return dvb::EPGBuffer().NextEvent(*event);
}

// Twice the matching characters over the total length, in percent and ignoring case: "music one"
// and "music on" share 8 of 9 and 8 characters, so 1600 / 17 gives about 94.1.
double GestaltSimilarity(std::string_view a, std::string_view b) {
  const std::u32string fa = FavFolded(a), fb = FavFolded(b);
  if (fa == fb && !fa.empty()) return 100.0;
  // Two empty names score 0 rather than 100, which also keeps the division below away from zero.
  if (fa.empty() || fb.empty()) return 0.0;
  return 200.0 * double(FavMatchingChars(fa, fb)) / double(fa.size() + fb.size());
}

std::string FindLogo(const rtl::TStringList& list, std::string_view name) {
  std::string key = rtl::LowerCase(name);
  // An addition in brackets does not take part in the match: "Cinema (Regional)" is looked up as
  // "cinema".
  if (const size_t cut = key.find(" ("); cut != std::string::npos) key.erase(cut);
  // An exact name wins before any similarity is computed; the keys were lower-cased when the lists
  // were filled, so a plain comparison will do.
  for (int i = 0; i < list.Count(); ++i)
    if (list.Names(i) == key) return list.ValueFromIndex(i);
  double best = -1.0;
  int bestIndex = -1;
  for (int i = 0; i < list.Count(); ++i) {
    const double s = GestaltSimilarity(list.Names(i), key);
    if (s > best) best = s, bestIndex = i;
  }
  // The score must exceed 80: "cinema hd" against "cinema" gives 1200 / 15, exactly 80, and so
  // finds no logo. Among equal scores the earliest entry is taken.
  return bestIndex >= 0 && best > 80.0 ? list.ValueFromIndex(bestIndex) : std::string();
}

std::string FavouriteHintText(const std::string& channelName, const dvb::TEPGClass& event) {
  std::string description = event.GetText(2);
  std::string shortText = event.GetText(0);
  // A short text that the description already opens with would appear twice in the hint, so it is
  // dropped.
  if (description.starts_with(shortText)) shortText.clear();
  std::erase(description, '"');
  std::erase(description, '\'');
  // Double line breaks are reduced after wrapping, which closes up blank lines between paragraphs
  // and keeps the hint low.
  description = FavReplaceAll(FavWrapText(description), "\r\n\r\n", "\r\n");
  std::string hint = channelName + "   " + rtl::FormatDateTime("hh:nn", event.Start) + "  -  " +
                     rtl::FormatDateTime("hh:nn", event.EndTime()) + "\r\n\r\n" + FavWrapText(event.GetText(1));
  if (!shortText.empty()) hint += "\r\n" + FavWrapText(shortText);
  if (!description.empty()) hint += "\r\n\r\n" + description;
  return hint;
}

// ------------------------------------------------------------------ the form

TfrmFavourites::TfrmFavourites(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("frmFavourites");
  SetCaption("Favourites");
  BorderStyle = vcl::TFormBorderStyle::bsNone;
  SetBounds(0, 0, 250, 400);

  pnlHeader = Create<vcl::TPanel>();
  pnlHeader->SetName("pnlHeader");
  pnlHeader->SetParent(this);
  pnlHeader->BevelOuter = vcl::TPanelBevel::bvNone;
  pnlHeader->SetBounds(0, 0, Width, kFavHeaderHeight);
  pnlHeader->SetAlign(vcl::TAlign::alTop);
  imgHeader = Create<vcl::TImage>();
  imgHeader->SetName("imgHeader");
  imgHeader->SetParent(pnlHeader);
  imgHeader->Stretch = true;
  imgHeader->SetAlign(vcl::TAlign::alClient);
  imgHeader->SetPicture(FavDefaultHeader());
  lblHeader = Create<vcl::TLabel>();
  lblHeader->SetName("lblHeader");
  lblHeader->SetParent(pnlHeader);
  lblHeader->Transparent = true;
  lblHeader->SetBounds(8, 6, 150, 16);
  gdi::TFont headerFont{"Verdana", 13, gdi::fsBold, gdi::DEFAULT_CHARSET, 0xFFFFFF};
  headerFont.SetSize(8);
  lblHeader->SetFont(headerFont);
  lblHeader->SetCaption("FAVOURITES");

  // The close button from the form's default image list.
  btnClose = Create<TSkinButton>();
  btnClose->SetName("btnClose");
  btnClose->SetParent(pnlHeader);
  btnClose->SetNormalImage(FavDefaultClose(false));
  btnClose->SetDownImage(FavDefaultClose(true));
  btnClose->SetHotImage(FavDefaultClose(true));
  btnClose->OnClick = [this] {
    if (OnFavouritesCommand) OnFavouritesCommand();
  };
  pnlHeader->OnResize = [this] { PlaceCloseButton(); };

  lbFavourites = Create<vcl::TListBox>();
  lbFavourites->SetName("lbFavourites");
  lbFavourites->SetParent(this);
  lbFavourites->SetBounds(0, kFavHeaderHeight, Width, Height - kFavHeaderHeight);
  lbFavourites->SetAlign(vcl::TAlign::alClient);
  // The item strings are channel ids, not names, so DrawRow has to paint each row. ReadSkin sets
  // the row height from the bar pictures.
  lbFavourites->Style = vcl::TListBoxStyle::lbOwnerDrawFixed;
  lbFavourites->MultiSelect = true;
  gdi::TFont listFont{"Verdana", 12, 0, gdi::DEFAULT_CHARSET, 0xFFFFFF};
  listFont.SetSize(9);
  lbFavourites->SetFont(listFont);
  lbFavourites->OnDrawItem = [this](gdi::TCanvas& c, int i, const gdi::TRect& r, vcl::TOwnerDrawState s) {
    DrawRow(c, i, r, s);
  };
  lbFavourites->OnDblClick = [this] { lbFavouritesDblClick(); };
  lbFavourites->OnKeyDown = [this](win::WORD& key, vcl::TShiftState s) { lbFavouritesKeyDown(key, s); };
  lbFavourites->OnMouseDown = [this](vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
    lbFavouritesMouseDown(b, s, x, y);
  };
  lbFavourites->OnMouseMove = [this](vcl::TShiftState s, int x, int y) { lbFavouritesMouseMove(s, x, y); };
  lbFavourites->OnDragOver = [this](vcl::TControl* source, int x, int y, vcl::TDragState, bool& accept) {
    lbFavouritesDragOver(source, x, y, accept);
  };
  lbFavourites->OnDragDrop = [this](vcl::TControl* source, int x, int y) { lbFavouritesDragDrop(source, x, y); };
  // The selection bar is rendered in advance at the width of the list, so a new width needs a new
  // bar.
  lbFavourites->OnResize = [this] { BuildSelectionBar(barLeft_, barMiddle_, barRight_); };

  ilLogos = Create<vcl::TImageList>();
  ilLogos->SetName("ilLogos");
  ilLogos->Width = kLogoWidth;
  ilLogos->Height = kLogoHeight;

  pmFavourites = Create<vcl::TPopupMenu>();
  pmFavourites->SetName("pmFavourites");
  miToChannelList = pmFavourites->Items()->AddNew("To Channellist...", [this] {
    if (OnFavouritesCommand) OnFavouritesCommand();
  });
  miDelete = pmFavourites->Items()->AddNew("&Delete", [this] { DeleteSelected(); });
  miInfo = pmFavourites->Items()->AddNew("Info");
  miInfo->Visible = false;
  miInfo->Enabled = false;
  // Checked each time the menu opens, because the selection may have changed since.
  pmFavourites->OnPopup = [this] { miDelete->Enabled = lbFavourites->SelCount() > 0; };
  lbFavourites->PopupMenu = pmFavourites;

  tmrUpdate = Create<vcl::TTimer>();
  tmrUpdate->SetName("tmrUpdate");
  tmrUpdate->SetInterval(10000);
  // The progress bars depend on the clock and not on any event, so the rows are repainted every
  // ten seconds while the form is visible.
  tmrUpdate->OnTimer = [this] {
    if (Visible) lbFavourites->Invalidate();
  };

  OnShow = [this] { FormShow(); };

  // The order matters: ReadLogoSources needs both paths, and LoadList ends in BuildLogos, which
  // needs the logo names and the background colour that ReadSkin may change.
  logoFolder_ = core::GetProgramFolder() + "logos/";
  logoPack_ = core::GetProgramFolder() + "logos.pak";
  ReadLogoSources();
  ReadSkin();
  PlaceCloseButton();
  LoadList();
}

// Saved here, not in OnDestroy: the base destructor runs after this part is gone.
TfrmFavourites::~TfrmFavourites() { SaveList(); }

// Collects names only; BuildLogos loads the pictures. Folder and pack keep separate lists because
// the folder is searched first.
void TfrmFavourites::ReadLogoSources() {
  if (rtl::DirectoryExists(logoFolder_))
    for (const std::string& f : rtl::FindFiles(logoFolder_, "*")) FavAddLogoName(folderLogos_, f);
  if (rtl::FileExists(logoPack_))
    if (auto pack = FavOpenPack(logoPack_)) {
      TFileArray entries;
      try {
        if (pack->ReadDirectory(entries) != com::S_OK) FavLog(logoPack_ + ": directory damaged, read as far as it goes");
      } catch (const std::exception& e) {
        FavLog(logoPack_ + ": " + e.what());
      }
      // Entries read before an error are still used, so a damaged directory costs only the logos
      // behind the damage.
      for (const auto& e : entries) FavAddLogoName(packLogos_, e.FileName());
    }
}

void TfrmFavourites::ReadSkin() {
  // The built-in pieces are set first, so there is a bar to draw whatever the skin fails to
  // deliver.
  barLeft_ = FavDefaultBarPiece(true);
  barMiddle_ = FavDefaultBarPiece(false);
  barRight_ = FavDefaultBarPiece(true);
  rtl::TMemIniFile ini;
  if (auto skin = FavOpenProgramSkin()) {
    // A damaged member costs its own value only; the pop-up is made all the same.
    auto read = [&skin](const char* name, gdi::Bitmap& b) {
      try {
        return skin->ReadBitmap(name, b) == com::S_OK;
      } catch (const std::exception& e) {
        FavLog(std::string(name) + " not readable: " + e.what());
        return false;
      }
    };
    gdi::Bitmap b;
    if (read("FavoriteTop.bmp", b)) imgHeader->SetPicture(b);
    gdi::Bitmap closeUp, closeDown;
    if (read("FavoriteClose.bmp", closeUp)) btnClose->SetNormalImage(closeUp);
    if (read("FavoriteCloseDown.bmp", closeDown)) {
      btnClose->SetDownImage(closeDown);
      btnClose->SetHotImage(closeDown);
    }
    gdi::Bitmap left, middle, right;
    // The left piece decides for all three: once it is read, the built-in pieces are replaced as a
    // set and not mixed with those of the skin. A piece left empty is passed over in
    // BuildSelectionBar.
    if (read("FavoriteBarLeft.bmp", left)) {
      read("FavoriteBarMiddle.bmp", middle);
      read("FavoriteBarRight.bmp", right);
      barLeft_ = left;
      barMiddle_ = middle;
      barRight_ = right;
    }
    gdi::Bitmap divider;
    if (read("DialogDivider.bmp", divider)) core::Globals().DividerBitmap = divider;
    try {
      skin->ReadIni("skin.ini", ini);
    } catch (const std::exception& e) {
      FavLog(std::string("skin.ini not readable: ") + e.what());
    }
  }
  // The current value serves as the default, so a missing key, or a skin without skin.ini, leaves
  // the colour as it was.
  auto colour = [&ini](const char* section, const char* key, gdi::TColor def) {
    return gdi::TColor(ini.ReadInteger(section, key, int32_t(def)));
  };
  colors_.ListOdd = colour("Favorites", "ColorListOdd", colors_.ListOdd);
  colors_.ListEven = colour("Favorites", "ColorListEven", colors_.ListEven);
  colors_.Duration = colour("Favorites", "DurationColor", colors_.Duration);
  colors_.EmptyDuration = colour("Favorites", "EmptyDurationColor", colors_.EmptyDuration);
  colors_.ItemText = colour("Favorites", "ItemText", colors_.ItemText);
  colors_.CurrentChannelText = colour("Favorites", "CurrentChannelText", colors_.CurrentChannelText);
  colors_.ItemDescription = colour("Favorites", "ItemDescription", colors_.ItemDescription);
  colors_.Header = colour("Favorites", "HeaderColor", colors_.Header);
  // This value, the divider bitmap and the timeline colours are shared program state, so reading
  // the skin here affects more than this form.
  core::Globals().DialogHeaderTextColor = colour("Divider", "Textcolor", core::Globals().DialogHeaderTextColor);
  core::LoadTimelineColors(ini);

  gdi::TFont f = lblHeader->Font;
  f.Color = colors_.Header;
  lblHeader->SetFont(f);
  // Must come before BuildSelectionBar, which takes its height from ItemHeight.
  lbFavourites->ItemHeight = std::max({barMiddle_.Height(), barLeft_.Height(), 1});
  lbFavourites->SetColor(colors_.ListEven);
  BuildSelectionBar(barLeft_, barMiddle_, barRight_);
}

void TfrmFavourites::BuildSelectionBar(const gdi::Bitmap& left, const gdi::Bitmap& middle,
                                       const gdi::Bitmap& right) {
  const int w = std::max(lbFavourites->Width, 1), h = std::max(lbFavourites->ItemHeight, 1);
  selectionBar_ = gdi::Bitmap(w, h);
  // Starting from the key colour leaves every spot that no piece covers transparent. The middle is
  // stretched over the full width, and the ends are then drawn on top of it.
  selectionBar_.Fill(kFavFuchsia);
  if (!middle.Empty()) selectionBar_.StretchDraw(gdi::Rect(0, 0, w, h), middle);
  auto drawKeyed = [this](int x, const gdi::Bitmap& piece) {
    if (piece.Empty()) return;
    gdi::Bitmap p = piece;
    p.Transparent = true;
    p.TransparentColor = kFavFuchsia;
    selectionBar_.Draw(x, 0, p);
  };
  drawKeyed(0, left);
  drawKeyed(w - right.Width(), right);
  selectionBar_.Transparent = true;
  selectionBar_.TransparentColor = kFavFuchsia;
}

// Leaves 5 pixels to the right of the 16-pixel button: a panel 250 wide puts it at 229.
void TfrmFavourites::PlaceCloseButton() {
  btnClose->SetBounds(pnlHeader->Width - 16 - 5, 4, 16, 16);
}

// Gives null for an index outside the list, such as the negative one for a point below the rows,
// and for an id whose channel is gone. Looking it up each time means no row keeps a pointer to a
// removed channel.
core::TBaseChannel* TfrmFavourites::RowChannel(int index) const {
  if (index < 0 || index >= lbFavourites->Items().Count()) return nullptr;
  return core::GlobalChannelList().FindChannel(lbFavourites->Items()[index]);
}

// ------------------------------------------------------------------ rows and file

void TfrmFavourites::AddChannel(const core::TBaseChannel& channel) {
  const std::string id = channel.ChannelId();
  // Duplicates are judged by channel id, so two channels of the same name can both be listed.
  if (!AllowDuplicates && lbFavourites->Items().IndexOf(id) >= 0) return;
  lbFavourites->AddItem(id);
  modified_ = true;
}

void TfrmFavourites::LoadList() {
  const std::string path = core::GetConfigFile(kFavFile, true);
  std::string bytes;
  const rtl::ReadResult r = rtl::ReadFileChecked(path, bytes);
  rtl::TStringList rows;
  loadFailed_ = false;
  if (r == rtl::ReadResult::Failed) {
    // Kept as it is: only a deliberate save may replace it.
    loadFailed_ = true;
    FavLog(path + " not readable; favourites start empty");
  } else if (r == rtl::ReadResult::Ok) {
    rtl::TStringList lines;
    lines.SetText(bytes);
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      if (!FavIsText(line) || line.find('|') == std::string::npos) {
        // Only the length is logged, because the line itself may hold bytes that are not text.
        FavLog("favourites.ini: line skipped, no channel id: " + rtl::IntToStr(int64_t(line.size())) + " bytes");
        continue;
      }
      if (!core::GlobalChannelList().FindChannel(line)) {
        FavLog("favourites.ini: line skipped, no such channel: " + line);
        continue;
      }
      rows.Add(line);
    }
  }
  lbFavourites->SetItems(std::move(rows));
  // Skipped lines do not count as a change, so they stay in the file until the next save writes
  // the rows.
  modified_ = false;
  BuildLogos();
}

void TfrmFavourites::SaveList(bool force) {
  if (!modified_ && !force) return;
  const std::string path = core::GetConfigFile(kFavFile, false);
  // An unreadable file is kept aside rather than lost under the new rows.
  if (loadFailed_ && rtl::FileExists(path)) rtl::SetFileAside(path);
  if (!rtl::AtomicWriteFile(path, lbFavourites->Items().Text())) {
    FavLog(path + " not written");
    // modified_ stays as it was, so pending changes are tried again at the next save.
    return;
  }
  // The file now holds the current rows; with the flag still set, the next save would put this
  // good file aside.
  loadFailed_ = false;
  modified_ = false;
}

void TfrmFavourites::BuildLogos() {
  ilLogos->Clear();
  if (!rtl::FileExists(logoPack_)) {
    lbFavourites->Invalidate();
    return;
  }
  // May be null if the pack cannot be opened; logos from the folder are still loaded then.
  std::unique_ptr<TSkinFile> pack = FavOpenPack(logoPack_);
  const gdi::TColor back = colors_.ListEven;
  for (int i = 0; i < lbFavourites->Items().Count(); ++i) {
    // Each row adds exactly one image, a plain one if need be. Skipping a row would shift the
    // logos of all rows below it, as DrawRow picks the image by row index.
    gdi::Bitmap bmp = FavSolid(kLogoWidth, kLogoHeight, back);
    if (const core::TBaseChannel* ch = RowChannel(i)) {
      if (const std::string file = FindLogo(folderLogos_, ch->Name); !file.empty()) {
        if (!core::LoadPictureFile(logoFolder_ + file, bmp, true)) {
          FavLog("logo " + file + " not readable");
          // A failed load may have changed the bitmap, so it is made plain again.
          bmp = FavSolid(kLogoWidth, kLogoHeight, back);
        }
      } else {
        std::string member = FindLogo(packLogos_, ch->Name);
        // With no match in the folder or the pack, the pack's entry "dummy" serves as a common
        // picture, if there is one.
        if (member.empty()) member = packLogos_.Values("dummy");
        if (!member.empty() && pack) {
          rtl::TMemoryStream stream;
          bool loaded = false;
          try {
            loaded = pack->ReadStream(member, stream) == com::S_OK &&
                     core::LoadPictureStream(stream.Span(), bmp, true);
          } catch (const std::exception& e) {
            FavLog("logo " + member + ": " + e.what());
          }
          if (!loaded) {
            FavLog("logo " + member + " of logos.pak not readable");
            bmp = FavSolid(kLogoWidth, kLogoHeight, back);
          }
        }
      }
    }
    // The four corner pixels take the list background, which softens the corners of the logo.
    bmp.SetColor(0, 0, back);
    bmp.SetColor(kLogoWidth - 1, 0, back);
    bmp.SetColor(0, kLogoHeight - 1, back);
    bmp.SetColor(kLogoWidth - 1, kLogoHeight - 1, back);
    ilLogos->AddStrip(bmp, back);
  }
  lbFavourites->Invalidate();
}

bool TfrmFavourites::Step(int offset) {
  const int count = lbFavourites->Items().Count();
  if (count == 0) return false;
  // Running past either end wraps to the other end, not by the remainder: with 5 rows, row 3 plus
  // 4 gives row 0. With no current row, taken as -1, an offset of 1 gives the first row and -1 the
  // last.
  int n = lbFavourites->ItemIndex() + offset;
  if (n >= count) n = 0;
  else if (n < 0) n = count - 1;
  // The list allows multiple selection, so without this the old rows would stay selected and a
  // later delete would take them too.
  lbFavourites->ClearSelection();
  lbFavourites->SetItemIndex(n);
  lbFavourites->SetSelected(n, true);
  lbFavouritesDblClick();
  return true;
}

void TfrmFavourites::DeleteSelected() {
  bool removed = false;
  // Runs from the bottom up, because deleting a row moves those below it and would make an upward
  // count skip rows.
  for (int i = lbFavourites->Items().Count() - 1; i >= 0; --i)
    if (lbFavourites->Selected(i)) {
      lbFavourites->DeleteItem(i);
      removed = true;
    }
  if (!removed) return;
  modified_ = true;
  BuildLogos();
}

// ------------------------------------------------------------------ events

void TfrmFavourites::FormShow() {
  // Channels may have left the channel list while the form was hidden; their rows are removed
  // before the user sees them, and this counts as a change to save.
  bool removed = false;
  for (int i = lbFavourites->Items().Count() - 1; i >= 0; --i)
    if (!RowChannel(i)) {
      lbFavourites->DeleteItem(i);
      removed = true;
    }
  if (removed) {
    modified_ = true;
    BuildLogos();
  }
  PlaceCloseButton();
  if (lbFavourites->CanFocus()) lbFavourites->SetFocus();
}

void TfrmFavourites::lbFavouritesDblClick() {
  const int row = lbFavourites->ItemIndex();
  // A double click below the last row leaves ItemIndex on an earlier row; hit_ tells whether the
  // last press was really on one.
  if (row < 0 || !hit_) return;
  core::TBaseChannel* ch = RowChannel(row);
  if (!ch || ch->ListIndex < 0 || !PlayChannel) return;
  const vcl::TCursor before = vcl::Screen().Cursor();
  vcl::Screen().SetCursor(vcl::TCursor::crHourGlass);
  PlayChannel(ch, true);
  vcl::Screen().SetCursor(before);
}

void TfrmFavourites::lbFavouritesKeyDown(win::WORD& key, vcl::TShiftState) {
  if (key == win::VK_RETURN) {
    // A key press has no mouse position, so the row check is met by hand before the shared play
    // path is used.
    hit_ = true;
    lbFavouritesDblClick();
  } else if (key == win::VK_DELETE) {
    DeleteSelected();
  }
}

void TfrmFavourites::lbFavouritesMouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  const int row = lbFavourites->ItemAtPos(x, y);
  hit_ = row >= 0;
  // Ctrl clicks are left to multiple selection and double clicks to playing; neither may start a
  // drag.
  if (button != vcl::TMouseButton::mbLeft || (shift & vcl::ssDouble) || (shift & vcl::ssCtrl) || row < 0) return;
  dragSource_ = row;
  lbFavourites->BeginDrag(false);
}

void TfrmFavourites::lbFavouritesMouseMove(vcl::TShiftState, int x, int y) {
  std::string hint;
  if (const core::TBaseChannel* ch = RowChannel(lbFavourites->ItemAtPos(x, y)))
    if (auto event = EPGNowNext(ch->Tuning, true)) hint = FavouriteHintText(ch->Name, *event);
  lbFavourites->Hint = hint;
  // Without a row, a channel or a current event the text is empty, and the hint is switched off
  // instead of showing an empty box.
  lbFavourites->ShowHint = !hint.empty();
}

void TfrmFavourites::lbFavouritesDragOver(vcl::TControl* source, int, int, bool& accept) {
  // dragSource_ is -1 before the first drag and after a finished move, so a drop is accepted only
  // while a source row is noted.
  accept = dynamic_cast<vcl::TCustomListBox*>(source) != nullptr && dragSource_ >= 0;
}

void TfrmFavourites::lbFavouritesDragDrop(vcl::TControl*, int x, int y) {
  const int target = lbFavourites->ItemAtPos(x, y);
  // The source row is checked against the current count, since rows may have been removed since
  // the button went down.
  if (target < 0 || dragSource_ < 0 || dragSource_ >= lbFavourites->Items().Count()) return;
  if (target != dragSource_) {
    lbFavourites->MoveItem(dragSource_, target);
    modified_ = true;
  }
  dragSource_ = -1;
  BuildLogos();
}

void TfrmFavourites::DrawRow(gdi::TCanvas& canvas, int index, const gdi::TRect& rect, vcl::TOwnerDrawState state) {
  // Every way out of this method has to unlock the canvas, including the early return for a row
  // without a channel.
  canvas.Lock();
  gdi::Bitmap& bmp = canvas.Target();
  bmp.FillRect(rect, index % 2 ? colors_.ListOdd : colors_.ListEven);
  // Drawn after the row colour, which shows through where the bar is transparent. It marks the
  // focused row, not every selected one.
  if (state & vcl::odFocused) bmp.Draw(rect.Left, rect.Top, selectionBar_);
  canvas.Font = lbFavourites->Font;
  canvas.Font.Style = 0;
  canvas.Font.SetSize(9);
  const core::TBaseChannel* ch = RowChannel(index);
  if (!ch) {
    canvas.Unlock();
    return;
  }
  const core::TBaseChannel* playing = CurrentChannel ? CurrentChannel() : nullptr;
  // Compared by service key rather than by pointer, so another object for the same service also
  // counts as the current channel.
  const bool current = playing && playing->GetServiceKey() == ch->GetServiceKey();
  const auto event = EPGNowNext(ch->Tuning, true);
  std::string title = event ? event->GetText(1) : std::string();
  std::string name = rtl::IntToStr(ch->ListIndex) + " " + ch->Name;

  const int left = rect.Left + ilLogos->Width + 8;
  ilLogos->Draw(bmp, rect.Left + 5, rect.Top + 6, index);
  const int width = rect.Right - rect.Left;
  while (!name.empty() && canvas.TextWidth(name + " ") > width - 10) FavDropLast(name);
  while (!title.empty() && canvas.TextWidth(title) > width - 35) FavDropLast(title);

  // A clear brush keeps the text from painting a box over the row colour or the selection bar.
  canvas.Brush.Style = gdi::TBrushStyle::bsClear;
  canvas.Font.Style = gdi::fsBold;
  canvas.Font.Color = current ? colors_.CurrentChannelText : colors_.ItemText;
  // A second limit after the pixel width: 24 characters stay as they are, while 25 become the
  // first 20 plus three dots.
  if (FavLength(name) > size_t(kFavNameCut)) name = FavLeft(name, kFavNameKeep) + "...";
  canvas.TextOut(left, rect.Top + 5, name);
  canvas.Font.SetSize(8);
  canvas.Font.Style = 0;
  canvas.Font.Color = colors_.ItemDescription;
  canvas.TextOut(left, rect.Top + 28, title);

  const gdi::TRect bar = gdi::Rect(left, rect.Top + 23, rect.Right - 10, rect.Top + 25);
  // Without an event the same strip is drawn in the description colour as a plain line; with one
  // it is the background for the elapsed part.
  bmp.FillRect(bar, event ? colors_.EmptyDuration : colors_.ItemDescription);
  if (event && event->Duration > 0) {
    // The clamp keeps the bar within its strip if the clock lies outside the event. On a strip of
    // 200 pixels, 30 minutes into a 90-minute event gives a share of 0.333 and 67 pixels.
    const double share = std::clamp((rtl::Clock().Now() - event->Start) / event->Duration, 0.0, 1.0);
    const int done = int(std::lround(share * (bar.Right - bar.Left)));
    bmp.FillRect(gdi::Rect(bar.Left, bar.Top, bar.Left + done, bar.Bottom), colors_.Duration);
  }
  canvas.Unlock();
}

}  // namespace ui
