/*
 * Resets a format record by assigning a default-built one over it.
 */
#include "streamengine/headers/FormatInfo.h"

namespace streamengine {

void ClearFormatInfo(TFormatInfo& info) { info = TFormatInfo{}; }

}  // namespace streamengine
