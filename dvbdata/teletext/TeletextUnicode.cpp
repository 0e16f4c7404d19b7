/*
 * Converts code-page bytes to UTF-8 through the language's Windows font charset.
 */
#include "dvbdata/teletext/TeletextCharset.h"
#include "platform/rtl/CodePage.h"

std::string TeletextToUtf8(std::string_view bytes, TLanguage lang) {
  return rtl::CodePageToUtf8(bytes, rtl::CharsetToCodePage(TeletextFontCharset(lang)));
}
