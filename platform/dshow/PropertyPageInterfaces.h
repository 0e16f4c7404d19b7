#pragma once
// Property pages: ISpecifyPropertyPages (which pages an object has),
// IPropertyPage (one page) and IPropertyPageSite (the frame around it).
#include "platform/dshow/DShowTypes.h"

namespace dshow {

// A counted array of GUIDs in task memory; the caller frees pElems.
struct CAUUID {
  uint32_t cElems;
  GUID* pElems;
};

struct TPageRect {
  int32_t left, top, right, bottom;
};

struct PROPPAGEINFO {
  uint32_t cb;
  char16_t* pszTitle;  // task memory
  int32_t width, height;
  char16_t* pszDocString;
  char16_t* pszHelpFile;
  uint32_t dwHelpContext;
};

class ISpecifyPropertyPages : public IUnknown {
public:
  virtual HRESULT GetPages(CAUUID* pages) = 0;
};
inline constexpr IID IID_ISpecifyPropertyPages = {0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

constexpr uint32_t PROPPAGESTATUS_DIRTY = 0x1;
constexpr uint32_t PROPPAGESTATUS_VALIDATE = 0x2;
constexpr uint32_t PROPPAGESTATUS_CLEAN = 0x4;

class IPropertyPageSite : public IUnknown {
public:
  virtual HRESULT OnStatusChange(uint32_t flags) = 0;
  virtual HRESULT GetLocaleID(uint32_t* lcid) = 0;
  virtual HRESULT GetPageContainer(IUnknown** container) = 0;
  virtual HRESULT TranslateAccelerator(void* msg) = 0;
};
inline constexpr IID IID_IPropertyPageSite = {0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

class IPropertyPage : public IUnknown {
public:
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  // parent: the frame's window handle value (0 without a window).
  virtual HRESULT Activate(uintptr_t parent, const TPageRect* rect, bool modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  // count 0 disconnects the page from its objects.
  virtual HRESULT SetObjects(uint32_t count, IUnknown** objects) = 0;
  virtual HRESULT Show(uint32_t cmdShow) = 0;
  virtual HRESULT Move(const TPageRect* rect) = 0;
  virtual HRESULT IsPageDirty() = 0;  // S_OK when dirty, else S_FALSE
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(const char16_t* helpDir) = 0;
  virtual HRESULT TranslateAccelerator(void* msg) = 0;
};
inline constexpr IID IID_IPropertyPage = {0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

}  // namespace dshow
