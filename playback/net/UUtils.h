#pragma once
// Text and file helpers of the network-stream source and the web-stream
// resolvers.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Unknown.h"

namespace playback {

// Letters and digits stay, a blank becomes "+", every other byte "%XX".
std::string UrlEncode(std::string_view text);
// The decoded value of the first "name=value" pair of a form text (pairs
// separated by "&") whose name equals name without regard to case.
bool FormValue(std::string_view form, std::string_view name, std::string& value);
// Creates (or replaces) the file and fills it with size zero bytes.
bool PreallocateFile(const std::string& fileName, int64_t size);
// Removes control characters and " ' * + . / : < > ? \ |.
std::string StripFileNameChars(std::string_view text);
// A new NUL-terminated UTF-16 copy of text in *out, allocated with malloc
// (the caller frees it with free).
com::HRESULT AllocOleStr(std::string_view text, char16_t** out);

}  // namespace playback
