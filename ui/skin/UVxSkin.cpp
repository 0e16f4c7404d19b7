/*
 * Turns an ini description and its pictures into a skinned window. Packs, resources and folders
 * all reach Load through a TSource; it picks one of three modes, reads the frame pictures, creates
 * the child controls, and then sets minimum sizes and the window shape. SetSkinningActive later
 * shows or hides the controls and switches the frame. Painting, client area and window region all
 * depend on skinData_ and skinningActive_, so changes to either need a new region and a repaint.
 * Mouse presses on the frame become system moves or resizes, and control events leave through
 * Notify.
 */
#include "ui/skin/UVxSkin.h"

#include <algorithm>
#include <filesystem>

#include "core/UConfigDir.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Files.h"
#include "ui/skin/USkinButton.h"
#include "ui/skin/USkinObject.h"
#include "ui/skin/USkinScroller.h"
#include "ui/skin/USkinSlider.h"
#include "ui/skin/UVxUtils.h"

namespace ui {

// Shared by all skinned forms: constructing one resets it, and Load sets it again from the ini
// before computing that skin's regions.
gdi::TColor SkinTransparentColor = gdi::clFuchsia;

namespace {

constexpr const char* kButtonFontDefault = "MS Sans Serif|$FFFFFF|8|238|";
constexpr const char* kLabelFontDefault = "Arial Black|$FFFFFF|18|238|";
constexpr int kLogoAction = 65535;
constexpr int kSmallGrip = 20;
constexpr int kWideGripHighlight = 100;

// When no region comes back, an empty one is used, so the region arithmetic needs no special case.
gdi::Region RegionOrEmpty(const gdi::Bitmap& bmp, gdi::TColor key, bool invert) {
  auto r = RegionFromColorKey(bmp, key, invert);
  return r ? *r : gdi::Region();
}

gdi::Region Shifted(gdi::Region r, int dx, int dy) {
  r.Offset(dx, dy);
  return r;
}

// x positions of tiles of `tile` pixels along `length`, the last one ending at length.
std::vector<int> FrameTiles(int length, int tile) {
  std::vector<int> at;
  if (tile <= 0) return at;  // an empty edge bitmap is skipped
  // A length of 100 with tiles of 30 gives 0, 30, 60 and 70, the last moved back from 90. An exact
  // fit such as 90 gives 60 twice, which does no harm because the caller unites the tiles.
  for (int k = 0; k <= length / tile; ++k) {
    int x = k * tile;
    if (x + tile > length) x = length - tile;
    at.push_back(x);
  }
  return at;
}

// The first member of the pack that does not load: the ini member missing or
// cut, or a picture it names that is in the pack but does not inflate or
// decode. Names not in the pack are fine (their pictures stay empty). Read
// without a log, so the caller writes the one line.
std::optional<std::string> BrokenSkinMember(TSkinFile& pack, const std::string& iniMember) {
  TFileArray entries;
  // A directory that cannot be read is reported under the ini's name, as no other member can be
  // checked without it.
  if (pack.ReadDirectory(entries) != com::S_OK) return iniMember;
  auto present = [&](const std::string& name) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const TSkinFileEntry& e) { return rtl::SameText(e.FileName(), name); });
  };
  rtl::TMemIniFile ini;
  try {
    if (pack.ReadIni(iniMember, ini) != com::S_OK) return iniMember;
  } catch (const std::exception&) {
    return iniMember;
  }
  for (const std::string& section : ini.ReadSections())
    for (const std::string& key : ini.ReadSection(section)) {
      const std::string name = ini.ReadString(section, key, "");
      // Values are judged by their ending, whatever their key, so a picture under an unknown key
      // is tested too. The length test keeps the subtraction in substr from wrapping below zero.
      if (name.size() < 4 || !rtl::SameText(name.substr(name.size() - 4), ".bmp") || !present(name)) continue;
      try {
        gdi::Bitmap bmp;
        if (pack.ReadBitmap(name, bmp) != com::S_OK) return name;
      } catch (const std::exception&) {
        return name;
      }
    }
  return std::nullopt;
}

}  // namespace

void TSkinData::BuildPartRegions(gdi::TColor key) {
  for (int i = 0; i < kParts; ++i) {
    // Edges and corners are stored in opposite senses: BuildFrameRegion subtracts the edge regions
    // from the window and adds the corner regions to it.
    const bool edge = i == Top || i == Left || i == Right || i == Bottom;
    regions_[size_t(i)] = RegionOrEmpty(bitmaps_[size_t(i)], key, edge);
  }
}

// Where the skin's files come from: a pack, or loose files in a folder.
class TSkinForm::TSource {
public:
  virtual ~TSource() = default;
  virtual bool ReadIni(const std::string& name, rtl::TMemIniFile& ini) = 0;
  virtual bool ReadStrings(const std::string& name, rtl::TStringList& list) = 0;
  // Reports no failure: bmp is left as it was, so callers pass an empty bitmap and get an empty
  // picture back.
  virtual void ReadBitmap(const std::string& name, gdi::Bitmap& bmp) = 0;
};

// Holds the pack by reference, so the pack must outlive it; LoadSkinFromPack keeps the source just
// for the length of one Load.
class TSkinForm::TPackSource : public TSource {
public:
  explicit TPackSource(TSkinFile& pack) : pack_(pack) {}
  bool ReadIni(const std::string& name, rtl::TMemIniFile& ini) override { return pack_.ReadIni(name, ini) == com::S_OK; }
  bool ReadStrings(const std::string& name, rtl::TStringList& list) override {
    return pack_.ReadStrings(name, list) == com::S_OK;
  }
  void ReadBitmap(const std::string& name, gdi::Bitmap& bmp) override {
    if (name.empty()) return;
    try {
      // Decoding into a local bitmap leaves the caller's picture untouched when reading fails or
      // throws half way.
      gdi::Bitmap b;
      if (pack_.ReadBitmap(name, b) == com::S_OK) bmp = std::move(b);
    } catch (const std::exception&) {
      // logged by the pack; the picture stays empty
    }
  }

private:
  TSkinFile& pack_;
};

// Resolves names against one folder and checks that the file exists before opening it, so an
// absent optional file is simply a false result or an unchanged bitmap.
class TSkinForm::TFolderSource : public TSource {
public:
  explicit TFolderSource(std::string folder) : folder_(std::move(folder)) {}
  bool ReadIni(const std::string& name, rtl::TMemIniFile& ini) override {
    if (!rtl::FileExists(Path(name))) return false;
    ini = rtl::TMemIniFile(Path(name));
    return !ini.ReadFailed();
  }
  bool ReadStrings(const std::string& name, rtl::TStringList& list) override {
    std::string text;
    if (!rtl::FileExists(Path(name)) || !rtl::ReadFileBytes(Path(name), text)) return false;
    list = rtl::TStringList();
    list.SetText(text);
    return true;
  }
  void ReadBitmap(const std::string& name, gdi::Bitmap& bmp) override {
    if (name.empty() || !rtl::FileExists(Path(name))) return;
    gdi::Bitmap b;
    if (gdi::LoadPictureFromFile(Path(name), gdi::PictureFormat::Bmp, b)) bmp = std::move(b);
  }

private:
  std::string Path(const std::string& name) const { return (std::filesystem::path(folder_) / name).string(); }
  std::string folder_;
};

TSkinForm::TSkinForm(vcl::TComponent* owner, core::TBaseLogger* log) : vcl::TForm(owner), log_(log) {
  BorderStyle = vcl::TFormBorderStyle::bsNone;
  SkinTransparentColor = gdi::clFuchsia;
}

TSkinForm::~TSkinForm() { ClearSkin(true); }

void TSkinForm::ClearSkin(bool destroying) {
  // This comes before the controls and frame data go, because it walks skinControls_ and refreshes
  // the region. The destructor skips it, as the window is going away.
  if (!destroying) SetSkinningActive(false);
  // BoundsChanged enforces these on every resize, so the old skin's minimum must be gone before
  // the next skin sets its own size.
  MinWidth = MinHeight = 0;
  for (auto it = skinControls_.rbegin(); it != skinControls_.rend(); ++it) delete *it;
  skinControls_.clear();
  skinData_.reset();
  background_ = barLeft_ = barRight_ = barMiddle_ = gdi::Bitmap();
  skinAvailable_ = false;
  filename_.clear();
}

bool TSkinForm::LoadSkinFromFile(const std::string& packFile, const std::string& iniMember) {
  if (!rtl::FileExists(packFile)) return false;
  std::unique_ptr<TSkinFile> pack;
  try {
    pack = std::make_unique<TSkinFile>(packFile, rtl::TFileStream::fmOpenRead, log_);
  } catch (const std::exception&) {
    return false;
  }
  // From here the result is true whatever the pack holds: it says that the pack opened, while
  // skinAvailable_ tells whether a frame came out of it.
  LoadSkinFromPack(*pack, packFile, iniMember);
  return true;
}

bool TSkinForm::LoadSkinFromResource(const std::string& name, const std::string& type, const std::string& iniMember) {
  auto pack = TSkinFile::CreateFromResource(name, type, log_);
  if (!pack || !pack->HasStream()) return false;
  LoadSkinFromPack(*pack, name, iniMember);
  return true;
}

// The pack is first tried out in full through a separate reader, before the current skin is
// touched. A damaged pack thus costs one log line and falls through to the built-in skin, as does
// a file that does not exist.
bool TSkinForm::LoadProgramSkin(const std::string& packFile, const std::string& iniMember) {
  if (rtl::FileExists(packFile)) {
    std::optional<std::string> broken;
    try {
      TSkinFile quiet(packFile, rtl::TFileStream::fmOpenRead);
      broken = BrokenSkinMember(quiet, iniMember);
    } catch (const std::exception&) {
      broken = iniMember;
    }
    if (!broken) return LoadSkinFromFile(packFile, iniMember);
    if (log_)
      log_->LogText(90, "SkinForm", packFile + ": member \"" + *broken + "\" does not load; the built-in skin is used");
  }
  return LoadSkinFromResource("DEFAULT", "SKIN", iniMember);
}

void TSkinForm::LoadSkinFromPack(TSkinFile& pack, const std::string& filename, const std::string& iniMember) {
  TPackSource source(pack);
  Load(source, filename, iniMember);
}

bool TSkinForm::LoadSkinFromFolder(const std::string& iniFile) {
  // Clearing comes before the file check, so a missing ini leaves the form without a skin, whereas
  // LoadSkinFromFile keeps the current one in that case.
  ClearSkin();
  if (!rtl::FileExists(iniFile)) return false;
  const std::filesystem::path path(iniFile);
  TFolderSource source(path.parent_path().string());
  Load(source, iniFile, path.filename().string());
  return true;
}

// The order matters: the old skin goes first, then size, mode and colour key are read, then the
// frame pictures, then the controls that are placed against that frame. Minimum sizes and the
// region come last, when both the pictures and the final size are known.
void TSkinForm::Load(TSource& source, const std::string& filename, const std::string& iniMember) {
  // While this is set PaintFrame draws a plain black box, so a repaint during loading does not use
  // a half-built frame.
  loading_ = true;
  ClearSkin();
  filename_ = filename;
  rtl::TStringList menu;
  // A skin without its own menu list leaves the previous list in place.
  if (source.ReadStrings("MenuList.ini", menu)) menuList_ = std::move(menu);
  rtl::TMemIniFile ini;
  // The result is not needed: an ini that yields nothing ends as smWindow with empty pictures,
  // which leaves skinAvailable_ false and the window rectangular.
  source.ReadIni(iniMember, ini);

  // A skin cannot ask for a window larger than any picture may be.
  auto side = [](int v) { return std::clamp(v, 0, gdi::Bitmap::MaxSide); };
  const int rawWidth = ini.ReadInteger("Frame", "SkinWidth", 0);
  const int rawHeight = ini.ReadInteger("Frame", "SkinHeight", 0);
  const int skinWidth = side(rawWidth), skinHeight = side(rawHeight);
  SetShadow(ini.ReadBool("Frame", "Shadow", false));
  SetAlpha(ini.ReadInteger("Frame", "Alpha", 100));
  // The raw values are multiplied in 64 bits, since 65536 x 65536 would overflow an int. A missing
  // or zero side keeps the present size.
  if (int64_t(rawWidth) * rawHeight != 0) SetBounds(Left, Top, skinWidth, skinHeight);

  // Background wins over Middle when the ini names both; with neither, the window gets a sizable
  // frame.
  if (!ini.ReadString("Frame", "Background", "").empty()) mode_ = smFixed;
  else if (!ini.ReadString("Frame", "Middle", "").empty()) mode_ = smControlbar;
  else mode_ = smWindow;

  // The key has to be known before the pictures are handled, because the background region and
  // SetSkinData both use it at once.
  SkinTransparentColor = gdi::TColor(ini.ReadInteger("Frame", "TransparentColor", int32_t(gdi::clFuchsia)));
  auto frame = [&](const char* key, gdi::Bitmap& bmp) { source.ReadBitmap(ini.ReadString("Frame", key, ""), bmp); };
  switch (mode_) {
    case smFixed:
      frame("Background", background_);
      if (!background_.Empty()) {
        // The background's own size replaces SkinWidth and SkinHeight, so that the region below
        // matches the window pixel for pixel.
        SetBounds(Left, Top, background_.Width(), background_.Height());
        const auto region = RegionFromColorKey(background_, SkinTransparentColor, false);
        SetWindowRegion(region ? &*region : nullptr);
      }
      break;
    case smControlbar:
      frame("Middle", barMiddle_);
      frame("Left", barLeft_);
      frame("Right", barRight_);
      skinData_.reset();
      SetClientHeight(skinHeight);
      break;
    case smWindow: {
      auto data = std::make_unique<TSkinData>();
      // The names stand in the order of TPart, since the loop casts the index straight to a part;
      // a reordering on one side has to be made on the other.
      static const char* const kKeys[TSkinData::kParts] = {"TopLeft", "Top", "TopRight", "Left", "Right",
                                                          "Bottomleft", "Bottom", "Bottomright",
                                                          "BottomRightHighlight"};
      for (int i = 0; i < TSkinData::kParts; ++i) frame(kKeys[i], data->Bitmap(TSkinData::TPart(i)));
      SetSkinData(std::move(data));
      break;
    }
  }

  // Needs the window size and skinData_ in place, as controls with negative positions are placed
  // from the client edge and the frame widths.
  CreateControls(source, ini);

  if (mode_ == smWindow && skinData_) {
    const TSkinData& d = *skinData_;
    MinHeight = d.Bitmap(TSkinData::Bottomleft).Height() + d.Bitmap(TSkinData::TopLeft).Height();
    MinWidth = d.Bitmap(TSkinData::TopLeft).Width() + d.Bitmap(TSkinData::Top).Width() +
               d.Bitmap(TSkinData::TopRight).Width();
    // The skin's size raises the sum of the frame pictures, and an explicit ini value then
    // replaces both. Corner heights of 30 and 20 give 50, SkinHeight 400 makes it 400, and
    // MinHeight=200 brings it down to 200.
    MinHeight = std::max(MinHeight, skinHeight);
    MinWidth = std::max(MinWidth, skinWidth);
    if (ini.ValueExists("Frame", "MinWidth")) MinWidth = side(ini.ReadInteger("Frame", "MinWidth", MinWidth));
    if (ini.ValueExists("Frame", "MinHeight")) MinHeight = side(ini.ReadInteger("Frame", "MinHeight", MinHeight));
  }
  // A fixed skin counts as available with a background, a framed one with a Top picture; this also
  // decides whether UpdateRegion uses the frame's shape.
  skinAvailable_ = !background_.Empty() || (skinData_ && skinData_->Bitmap(TSkinData::Top).Width() > 0);
  loading_ = false;
  if (skinAvailable_) ApplyLogo();
  UpdateRegion();
  Invalidate();
}

void TSkinForm::CreateControls(TSource& source, const rtl::TMemIniFile& ini) {
  for (int n = 0;; ++n) {
    const std::string section = "Object" + std::to_string(n);
    // Sections must be numbered without a gap: with Object0, Object1 and Object3, reading stops at
    // the missing Object2 and Object3 is not created.
    if (!ini.ValueExists(section, "Type")) break;
    const std::string type = rtl::LowerCase(ini.ReadString(section, "Type", ""));
    auto str = [&](const char* key, const char* def = "") { return ini.ReadString(section, key, def); };
    auto num = [&](const char* key, int def) { return ini.ReadInteger(section, key, def); };
    auto flag = [&](const char* key, bool def) { return ini.ReadBool(section, key, def); };
    auto picture = [&](const char* key) {
      gdi::Bitmap b;
      source.ReadBitmap(str(key), b);
      return b;
    };
    auto font = [&](const char* key, const char* def) {
      gdi::TFont f;
      ParseFontSpec(str(key, def), f);
      return f;
    };
    TSkinObject* control = nullptr;
    if (type == "button") {
      auto* b = Create<TSkinButton>();
      b->SetParent(this);
      b->SetCaption(str("Caption"));
      b->SetUseCaption(!b->Caption.empty());
      b->SetFont(font("Font", kButtonFontDefault));
      b->FontHighlight = font("FontHighlight", kButtonFontDefault);
      b->FontPressed = font("FontPressed", kButtonFontDefault);
      b->FontDisabled = font("FontDisabled", kButtonFontDefault);
      b->SetNormalImage(picture("Normal"));
      b->SetDownImage(picture("Pressed"));
      b->SetDisabledImage(picture("Disabled"));
      b->SetHotImage(picture("Highlight"));
      b->SetPressedImaged(picture("Down"));
      b->SetHotPressedImage(picture("DownHighlight"));
      b->OnClick = [this, b] { ButtonClick(b); };
      control = b;
    } else if (type == "video") {
      auto* p = Create<TSkinPanel>();
      p->SetParent(this);
      p->SetColor(gdi::clBlack);
      p->SetBounds(0, 0, num("Width", 128), num("Height", 128));
      control = p;
    } else if (type == "slider") {
      auto* s = Create<TVxResizableSlider>();
      s->SetParent(this);
      // Set before the pictures because each of them triggers a Rebuild, which fixes the width or
      // the height depending on the orientation. The ini default is horizontal, unlike the class's
      // own.
      s->SetVertical(flag("Vertical", false));
      s->SetEmptyImage(picture("Empty"));
      s->SetFullImage(picture("Full"));
      s->SetSliderImage(picture("Slider"));
      // The side across the track is corrected again by the slider's Rebuild, so in effect the ini
      // chooses the length alone. With Height=40 and an empty picture 12 high, a horizontal slider
      // ends up 12 high.
      s->SetBounds(0, 0, num("Width", s->EmptyImage().Width()), num("Height", s->EmptyImage().Height()));
      // The second argument tells the listener what happened: -1 for a change, 0 for a press and 1
      // for a release. Buttons send no value at all.
      s->OnChange = [this, s] { Notify(s->Tag, -1); };
      s->OnMouseDown = [this, s](vcl::TMouseButton, vcl::TShiftState, int, int) { Notify(s->Tag, 0); };
      s->OnMouseUp = [this, s](vcl::TMouseButton, vcl::TShiftState, int, int) { Notify(s->Tag, 1); };
      control = s;
    } else if (type == "label") {
      auto* l = Create<TVxScrollingText>();
      l->SetParent(this);
      // Replaces the label's initial text, which would otherwise show until a real one is set.
      l->SetText("");
      l->SetBounds(0, 0, num("Width", 100), num("Height", 100));
      l->SetBackImage(picture("Background"));
      l->SetBackColor(gdi::TColor(num("Backcolor", int32_t(gdi::clWhite))));
      l->SetActive(true);
      const int align = num("Alignment", 2);
      l->SetAlignment(align == 0 ? taLeftJustify : align == 1 ? taRightJustify : taCenter);
      l->SetFont(font("Font", kLabelFontDefault));
      // Font and bounds must already be set, since the default centres a line of this font
      // vertically: a label 40 high with a line of 24 gives 8.
      l->SetOffsetY(num("Offset", (l->Height - gdi::TextExtent(l->Font, "Jj").cy) / 2));
      l->SetDirection(num("Direction", 0) == 1 ? sldRightToLeft : sldLeftToRight);
      l->SetScrollWhenSmaller(flag("Moveable", false));
      control = l;
    } else {
      continue;  // an unknown type is skipped; the next section is still read
    }
    control->SetName(section);
    control->Tag = num("Action", -1);
    // Placed after the type's own code, which sets the size that PlaceControl keeps, and before
    // Stretch, because PlaceControl starts by clearing the anchors.
    PlaceControl(*control, num("Left", 0), num("Top", 0), flag("Centered", true));
    if (flag("Stretch", false)) {
      if (auto* s = dynamic_cast<TVxResizableSlider*>(control))
        control->Anchors |= s->Vertical() ? (vcl::akTop | vcl::akBottom) : (vcl::akLeft | vcl::akRight);
      else if (dynamic_cast<TVxScrollingText*>(control))
        control->Anchors |= vcl::akLeft | vcl::akRight;
    }
    // A control created while skinning is off stays hidden until SetSkinningActive turns it on.
    control->SetVisible(skinningActive_);
    control->UseActionList = skinningActive_;
    skinControls_.push_back(control);
  }
}

// Negative coordinates count back from the right or bottom edge, others from the top left. In a
// fixed skin, which has no frame data, a window 400 wide has client.Right at 399, so Left=-50
// gives x = 349. A right-placed control with Centered off gets no horizontal anchor.
void TSkinForm::PlaceControl(vcl::TControl& c, int left, int top, bool centered) {
  const int rightW = skinData_ ? skinData_->Bitmap(TSkinData::Right).Width() : 0;
  const int bottomH = skinData_ ? skinData_->Bitmap(TSkinData::Bottom).Height() : 0;
  const gdi::TRect client = GetClientRect();
  c.Anchors = 0;
  int x, y;
  if (left < 0) {
    x = client.Right + left + rightW;
    if (centered) c.Anchors |= vcl::akRight;
  } else {
    x = left;
    c.Anchors |= vcl::akLeft;
  }
  if (top < 0) {
    y = client.Bottom + top + bottomH;
    c.Anchors |= vcl::akBottom;
  } else {
    y = top;
    c.Anchors |= vcl::akTop;
  }
  c.SetBounds(x, y, c.Width, c.Height);
}

void TSkinForm::ApplyLogo() {
  // The built-in skin's name has no folder: its logo comes from the program
  // folder, never from whatever folder the program was started in.
  std::filesystem::path folder = std::filesystem::path(filename_).parent_path();
  if (folder.empty()) folder = core::GetProgramFolder();
  if (folder.empty()) return;
  const std::string file = (folder / "logo.bmp").string();
  vcl::TControl* c = nullptr;
  // The logo is optional: without the file, a control with that action, or a readable picture, the
  // skin's own button pictures stay.
  if (!rtl::FileExists(file) || FindSkinControl(kLogoAction, c) != com::S_OK) return;
  // The action number may belong to another kind of control in a skin, so the type is checked
  // before button pictures are set.
  auto* button = dynamic_cast<TSkinButton*>(c);
  if (!button) return;
  gdi::Bitmap logo;
  if (!gdi::LoadPictureFromFile(file, gdi::PictureFormat::Bmp, logo)) return;
  button->SetNormalImage(logo);
  button->SetDisabledImage(logo);
  button->SetDownImage(logo);
  button->SetHotImage(logo);
}

// When several controls share an action, the one from the lowest numbered section is found. On
// failure the output is set to null, so callers cannot keep a stale pointer.
com::HRESULT TSkinForm::FindSkinControl(int action, vcl::TControl*& control) const {
  for (vcl::TControl* c : skinControls_)
    if (c->Tag == action) {
      control = c;
      return com::S_OK;
    }
  control = nullptr;
  return com::E_FAIL;
}

// Takes ownership and computes the part regions with the key in force now; a later change of
// SkinTransparentColor does not reach them until data is set again.
void TSkinForm::SetSkinData(std::unique_ptr<TSkinData> data) {
  skinData_ = std::move(data);
  if (skinData_) skinData_->BuildPartRegions(SkinTransparentColor);
}

void TSkinForm::SetSkinningActive(bool on) {
  if (on == skinningActive_) return;
  skinningActive_ = on;
  for (vcl::TControl* c : skinControls_) {
    c->SetVisible(on);
    if (auto* s = dynamic_cast<TSkinObject*>(c)) s->UseActionList = on;
  }
  UpdateRegion();  // what a resize does, at the current size; the controls stay where they are
  Invalidate();
}

void TSkinForm::SetClearBack(bool on) {
  if (on == clearBack_) return;
  clearBack_ = on;
  Invalidate();
}

void TSkinForm::SetShadow(bool on) {
  if (on == shadow_) return;
  shadow_ = on;
  SetDropShadow(on);
}

void TSkinForm::SetAlpha(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == alpha_) return;
  alpha_ = percent;
  // Percent is scaled to a byte with truncation, so 50 becomes 127.
  SetOpacity(percent < 100 ? uint8_t(percent * 255 / 100) : 255);
}

// The frame's edge pictures set the margins while the skin is shown; otherwise there is a margin
// of one pixel, the line that PaintFrame draws. Turning skinning on or off therefore changes this
// rectangle without a resize.
gdi::TRect TSkinForm::GetClientRect() const {
  if (skinningActive_ && skinData_)
    return gdi::Rect(skinData_->Bitmap(TSkinData::Left).Width(), skinData_->Bitmap(TSkinData::Top).Height(),
                     Width - skinData_->Bitmap(TSkinData::Right).Width(),
                     Height - skinData_->Bitmap(TSkinData::Bottom).Height());
  return gdi::Rect(1, 1, Width - 1, Height - 1);
}

// Chooses the height at which GetClientRect().Bottom equals the argument. With the one pixel
// margin, a request for 50 makes the window 51 high.
void TSkinForm::SetClientHeight(int height) { SetBounds(Left, Top, Width, height + (Height - GetClientRect().Bottom)); }

// Starts from the full rectangle, cuts the transparent pixels of the four edges out of it, and
// then sets the corners. W and H are the outer window size. Without frame data the plain rectangle
// is returned.
gdi::Region TSkinForm::BuildFrameRegion(int W, int H) const {
  gdi::Region result(gdi::Rect(0, 0, W, H));
  if (!skinData_) return result;
  const TSkinData& d = *skinData_;
  auto edge = [&](TSkinData::TPart part, bool horizontal, int fixed) {
    const gdi::Bitmap& b = d.Bitmap(part);
    std::vector<gdi::TRect> rects;
    for (int at : FrameTiles(horizontal ? W : H, horizontal ? b.Width() : b.Height()))
      for (gdi::TRect r : d.PartRegion(part).Rects()) {
        const int dx = horizontal ? at : fixed, dy = horizontal ? fixed : at;
        rects.push_back(gdi::Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy));
      }
    // Union first, then one difference: overlapping tiles add nothing back.
    result -= gdi::Region::FromRects(rects);
  };
  edge(TSkinData::Top, true, 0);
  edge(TSkinData::Bottom, true, H - d.Bitmap(TSkinData::Bottom).Height());
  edge(TSkinData::Left, false, 0);
  edge(TSkinData::Right, false, W - d.Bitmap(TSkinData::Right).Width());
  // Edge tiles run the whole length of a side and so also cut into the corners. Each corner
  // therefore clears its own box first and puts back its own shape, which is why corners must
  // follow edges.
  auto corner = [&](TSkinData::TPart part, int x, int y) {
    const gdi::Bitmap& b = d.Bitmap(part);
    result -= gdi::Region(gdi::Bounds(x, y, b.Width(), b.Height()));
    result |= Shifted(d.PartRegion(part), x, y);
  };
  corner(TSkinData::TopLeft, 0, 0);
  corner(TSkinData::Bottomleft, 0, H - d.Bitmap(TSkinData::Bottomleft).Height());
  corner(TSkinData::TopRight, W - d.Bitmap(TSkinData::TopRight).Width(), 0);
  corner(TSkinData::Bottomright, W - d.Bitmap(TSkinData::Bottomright).Width(),
         H - d.Bitmap(TSkinData::Bottomright).Height());
  return result;
}

void TSkinForm::UpdateRegion() {
  // Without frame data the region is left alone, because a fixed skin's shape was set by Load and
  // must survive resizes and skinning changes.
  if (!skinData_) return;
  if (skinningActive_ && skinAvailable_) {
    const gdi::Region r = BuildFrameRegion(Width, Height);
    SetWindowRegion(&r);
  } else {
    const gdi::Region r(gdi::Rect(0, 0, Width, Height));
    SetWindowRegion(&r);
  }
}

void TSkinForm::BoundsChanged() {
  // The skin's minimum size holds for every resize, as size constraints do.
  if ((MinWidth > 0 && Width < MinWidth) || (MinHeight > 0 && Height < MinHeight)) {
    // This resize comes back here with an allowed size, and that inner call does the base work and
    // the region. With MinWidth 300, a resize to 200 is answered by one to 300.
    SetBounds(Left, Top, std::max(Width, MinWidth), std::max(Height, MinHeight));
    return;
  }
  vcl::TForm::BoundsChanged();
  UpdateRegion();
}

void TSkinForm::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& target = canvas.Target();
  if (mode_ == smFixed && !background_.Empty()) {
    target.Draw(0, 0, background_);
    return;
  }
  if (mode_ == smControlbar) {
    const gdi::TRect client = GetClientRect();
    gdi::Bitmap bar(std::max(client.Right, 0), std::max(client.Bottom, 0));
    // The middle is stretched over the whole bar first, so that the two ends can be drawn over it
    // at their own size.
    bar.StretchDraw(bar.ClipRect(), barMiddle_);
    bar.Draw(0, 0, barLeft_);
    bar.Draw(bar.Width() - barRight_.Width(), 0, barRight_);
    vcl::TForm::Paint(canvas);
    target.Draw(0, 0, bar);
    // Without a middle picture control goes on to PaintFrame, which has no frame data in this mode
    // and draws the plain box over the bar.
    if (!barMiddle_.Empty()) return;
  } else {
    vcl::TForm::Paint(canvas);
  }
  PaintFrame(target);
}

// Draws from back to front: tiled top and bottom, stretched sides, corners, then the grip
// highlight over the bottom right corner. The client area is filled black if clearBack_ is set.
// Anything that would leave the frame incomplete takes the plain box instead.
void TSkinForm::PaintFrame(gdi::Bitmap& target) {
  const int W = Width, H = Height;
  if (loading_ || !skinData_ || !skinningActive_) {
    // A system colour (the default) turns black first.
    if (Color == vcl::clBtnFace) Color = gdi::clBlack;
    target.FillRect(gdi::Rect(0, 0, W, H), gdi::clBlack);
    vcl::FrameRect(target, gdi::Rect(0, 0, W, H), Color);
    return;
  }
  const TSkinData& d = *skinData_;
  auto bmp = [&](TSkinData::TPart p) -> const gdi::Bitmap& { return d.Bitmap(p); };
  // Tiles from `from` to `to`, the last one cut at `to`; an empty bitmap draws nothing.
  auto tiles = [&](const gdi::Bitmap& b, int from, int to, int y) {
    if (b.Width() <= 0) return;
    // The count may be one too many, which the width test below catches. From 20 to 100 with tiles
    // of 30 there are three, at 20, 50 and 80, the last 20 wide; from 20 to 110 a fourth has width
    // 0 and ends the loop.
    const int n = (to - from) / b.Width() + 1;
    for (int i = 0; i < n; ++i) {
      const int x = from + i * b.Width();
      const int w = std::min(b.Width(), to - x);
      if (w <= 0) break;
      vcl::CopyBitmap(target, x, y, b, gdi::Rect(0, 0, w, b.Height()));
    }
  };
  tiles(bmp(TSkinData::Top), bmp(TSkinData::TopLeft).Width(), W - bmp(TSkinData::TopRight).Width(), 0);
  tiles(bmp(TSkinData::Bottom), bmp(TSkinData::Bottomleft).Width(), W - bmp(TSkinData::Bottomright).Width(),
        H - bmp(TSkinData::Bottom).Height());
  target.StretchDraw(gdi::Rect(0, bmp(TSkinData::TopLeft).Height(), bmp(TSkinData::Left).Width(),
                               H - bmp(TSkinData::Bottomleft).Height()),
                     bmp(TSkinData::Left));
  target.StretchDraw(gdi::Rect(W - bmp(TSkinData::Right).Width(), bmp(TSkinData::TopRight).Height(), W,
                               H - bmp(TSkinData::Bottomright).Height()),
                     bmp(TSkinData::Right));
  target.Draw(0, 0, bmp(TSkinData::TopLeft));
  target.Draw(W - bmp(TSkinData::TopRight).Width(), 0, bmp(TSkinData::TopRight));
  target.Draw(W - bmp(TSkinData::Bottomright).Width(), H - bmp(TSkinData::Bottomright).Height(),
              bmp(TSkinData::Bottomright));
  target.Draw(0, H - bmp(TSkinData::Bottomleft).Height(), bmp(TSkinData::Bottomleft));
  if (gripHovered_) {
    const gdi::Bitmap& g = bmp(TSkinData::BottomRightHighlight);
    target.Draw(W - g.Width(), H - g.Height(), g);
  }
  if (clearBack_)
    target.FillRect(gdi::Rect(bmp(TSkinData::Left).Width(), bmp(TSkinData::Top).Height(),
                              W - bmp(TSkinData::Right).Width(), H - bmp(TSkinData::Bottom).Height()),
                    gdi::clBlack);
}

// A press that starts a system move or resize returns without the base handling. A fixed skin can
// be moved from any point of the form's own surface; a framed one just from the strip as high as
// its Top picture, and not while maximised.
void TSkinForm::DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  if (b == vcl::TMouseButton::mbLeft) {
    if (mode_ == smFixed) {
      BeginSystemMove();
      return;
    }
    if (skinData_ && skinningActive_) {
      const gdi::Bitmap& grip = skinData_->Bitmap(TSkinData::BottomRightHighlight);
      const bool maximised = WindowState() == vcl::TWindowState::wsMaximized;
      // The grip is tested before the top strip, so in a window low enough for the two to overlap
      // a press resizes.
      if (!maximised && x >= Width - grip.Width() && y >= Height - grip.Height() && !grip.Empty()) {
        BeginSystemSize(vcl::TSizeEdge::BottomRight);
        return;
      }
      if (!maximised && y < skinData_->Bitmap(TSkinData::Top).Height()) {
        BeginSystemMove();
        return;
      }
    }
  }
  vcl::TForm::DoMouseDown(b, s, x, y);
}

void TSkinForm::DoMouseMove(vcl::TShiftState s, int x, int y) {
  vcl::TForm::DoMouseMove(s, x, y);
  if (!skinData_ || !skinningActive_) return;
  const gdi::Bitmap& g = skinData_->Bitmap(TSkinData::BottomRightHighlight);
  // A highlight picture wider than 100 pixels is taken to cover more than the grip itself, so
  // hovering counts in a 20 x 20 corner: a 120 x 60 picture reacts in 20 x 20, a 16 x 16 one in
  // its full size.
  const int gw = g.Width() > kWideGripHighlight ? kSmallGrip : g.Width();
  const int gh = g.Width() > kWideGripHighlight ? kSmallGrip : g.Height();
  const bool hovered = WindowState() != vcl::TWindowState::wsMaximized && gw > 0 && gh > 0 && x >= Width - gw &&
                       y >= Height - gh && x < Width && y < Height;
  // Acting just on a change avoids repainting the whole form for every pointer move.
  if (hovered == gripHovered_) return;
  gripHovered_ = hovered;
  Cursor = hovered ? vcl::TCursor::crSizeNWSE : vcl::TCursor::crDefault;
  UpdateCursor();
  Invalidate();
}

void TSkinForm::DoMouseLeave() {
  vcl::TForm::DoMouseLeave();
  Cursor = vcl::TCursor::crDefault;
  UpdateCursor();
}

// Passes the button's ini action with no value, which tells a click apart from the slider's -1, 0
// and 1.
void TSkinForm::ButtonClick(vcl::TControl* sender) { Notify(sender->Tag, std::nullopt); }

void TSkinForm::Notify(int action, std::optional<int> value) {
  if (NotifySkinAction) NotifySkinAction(action, value);
}

}  // namespace ui
