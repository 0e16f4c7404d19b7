#pragma once
// The skinned form: a borderless form that takes its whole look from a skin
// (frame bitmaps around the client area, one background picture, or a
// control bar), a window region cut by the colour key, and the skin controls
// of an INI description. Every control carries its action code in Tag and
// reports through NotifySkinAction.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/Unknown.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Region.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/forms/Forms.h"
#include "ui/skin/USkinPak.h"

namespace ui {

enum TSkinMode { smFixed, smWindow, smControlbar };

// The colour key of the skin being loaded; one value for every form, reset
// by each form's constructor.
extern gdi::TColor SkinTransparentColor;

class TSkinData {
public:
  enum TPart { TopLeft, Top, TopRight, Left, Right, Bottomleft, Bottom, Bottomright, BottomRightHighlight };
  static constexpr int kParts = 9;

  gdi::Bitmap& Bitmap(TPart p) { return bitmaps_[size_t(p)]; }
  const gdi::Bitmap& Bitmap(TPart p) const { return bitmaps_[size_t(p)]; }
  const gdi::Region& PartRegion(TPart p) const { return regions_[size_t(p)]; }
  // Edges: their key-coloured pixels; corners and the grip: the others.
  void BuildPartRegions(gdi::TColor key);

private:
  std::array<gdi::Bitmap, kParts> bitmaps_;
  std::array<gdi::Region, kParts> regions_;
};

// Value: unset for a button click; for a slider -1 moved, 0 pressed, 1 released.
using TNotifySkinAction = std::function<void(int action, std::optional<int>& value)>;

class TSkinForm : public vcl::TForm {
public:
  explicit TSkinForm(vcl::TComponent* owner, core::TBaseLogger* log = nullptr);
  ~TSkinForm() override;

  TNotifySkinAction NotifySkinAction;

  TSkinData* SkinData() const { return skinData_.get(); }
  void SetSkinData(std::unique_ptr<TSkinData> data);
  bool SkinningActive() const { return skinningActive_; }
  void SetSkinningActive(bool on);
  bool SkinAvailable() const { return skinAvailable_; }
  const std::string& Filename() const { return filename_; }
  TSkinMode SkinMode() const { return mode_; }
  bool ClearBack() const { return clearBack_; }
  void SetClearBack(bool on);
  bool Shadow() const { return shadow_; }
  void SetShadow(bool on);
  int Alpha() const { return alpha_; }
  void SetAlpha(int percent);
  const rtl::TStringList& MenuList() const { return menuList_; }
  // The size the skin allows at least (smWindow; 0 without), kept on every resize.
  int MinWidth = 0, MinHeight = 0;

  // Each loads only when the pack, resource or ini file is there; true when it did.
  virtual bool LoadSkinFromFolder(const std::string& iniFile);
  virtual bool LoadSkinFromFile(const std::string& packFile, const std::string& iniMember);
  virtual bool LoadSkinFromResource(const std::string& name, const std::string& type, const std::string& iniMember);
  void LoadSkinFromPack(TSkinFile& pack, const std::string& filename, const std::string& iniMember);
  // The program's skin: the pack when it is there and every member it names
  // reads whole, else the built-in pack (resource "DEFAULT" of type "SKIN");
  // a pack that does not load gets one log line naming it and the member.
  // The pack file itself is never touched.
  bool LoadProgramSkin(const std::string& packFile, const std::string& iniMember);

  // The first skin control with that action code: S_OK, else E_FAIL and null.
  com::HRESULT FindSkinControl(int action, vcl::TControl*& control) const;

  // Inside the frame while skinning with frame data; else the form less one pixel a side.
  gdi::TRect GetClientRect() const;
  int SkinClientWidth() const { return GetClientRect().Right; }
  int SkinClientHeight() const { return GetClientRect().Bottom; }
  void SetClientHeight(int height);
  // The window's shape for a size: the rectangle less the frame's key-coloured pixels.
  gdi::Region BuildFrameRegion(int width, int height) const;
  bool GripHovered() const { return gripHovered_; }

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void BoundsChanged() override;
  void AdjustClientRect(gdi::TRect& r) const override { r = GetClientRect(); }
  void DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DoMouseMove(vcl::TShiftState s, int x, int y) override;
  void DoMouseLeave() override;

private:
  class TSource;
  class TPackSource;
  class TFolderSource;
  void Load(TSource& source, const std::string& filename, const std::string& iniMember);
  void ClearSkin(bool destroying = false);
  void CreateControls(TSource& source, const rtl::TMemIniFile& ini);
  void PlaceControl(vcl::TControl& c, int left, int top, bool centered);
  void ApplyLogo();
  void UpdateRegion();
  void PaintFrame(gdi::Bitmap& target);
  void ButtonClick(vcl::TControl* sender);
  void Notify(int action, std::optional<int> value);

  core::TBaseLogger* log_;
  std::unique_ptr<TSkinData> skinData_;
  bool skinningActive_ = false;
  bool skinAvailable_ = false;
  bool loading_ = false;
  std::string filename_;
  TSkinMode mode_ = smWindow;
  bool clearBack_ = false;
  bool shadow_ = false;
  int alpha_ = 100;
  rtl::TStringList menuList_;
  bool gripHovered_ = false;
  gdi::Bitmap background_, barLeft_, barRight_, barMiddle_;
  std::vector<vcl::TControl*> skinControls_;  // owned by the form, in creation order
};

}  // namespace ui
