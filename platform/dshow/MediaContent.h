#pragma once
// IAMMediaContent: the descriptive text a source or splitter found in the
// file (title, author, description, ...). Strings are BSTRs the caller frees;
// a field the file does not have is VFW_E_NOT_FOUND.
#include "platform/com/TaskMem.h"
#include "platform/dshow/DShowTypes.h"

namespace dshow {

class IAMMediaContent : public IUnknown {
public:
  virtual HRESULT get_AuthorName(com::BSTR* value) = 0;
  virtual HRESULT get_Title(com::BSTR* value) = 0;
  virtual HRESULT get_Rating(com::BSTR* value) = 0;
  virtual HRESULT get_Description(com::BSTR* value) = 0;
  virtual HRESULT get_Copyright(com::BSTR* value) = 0;
  virtual HRESULT get_BaseURL(com::BSTR* value) = 0;
  virtual HRESULT get_LogoURL(com::BSTR* value) = 0;
  virtual HRESULT get_LogoIconURL(com::BSTR* value) = 0;
  virtual HRESULT get_WatermarkURL(com::BSTR* value) = 0;
  virtual HRESULT get_MoreInfoURL(com::BSTR* value) = 0;
  virtual HRESULT get_MoreInfoBannerImage(com::BSTR* value) = 0;
  virtual HRESULT get_MoreInfoBannerURL(com::BSTR* value) = 0;
  virtual HRESULT get_MoreInfoText(com::BSTR* value) = 0;
};
inline constexpr IID IID_IAMMediaContent = {0xFA2AA8F4, 0x8B62, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

}  // namespace dshow
