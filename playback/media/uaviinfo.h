#pragma once
// The stream information of an AVI file from its headers: picture size,
// frame rate snapped to the usual rates, and the second stream's audio
// format with its bit rate snapped to the usual MPEG rates.
#include <string>

#include "platform/com/HResult.h"
#include "playback/media/UTagSource.h"
#include "streamengine/headers/MpgInfo.h"

namespace playback::media {

// S_OK, or E_UNEXPECTED (info untouched) when the file is missing, is no
// AVI file, or does not hold the records where its headers place them.
com::HRESULT ReadAviInfo(const std::string& fileName, streamengine::TMpgInfo& info);
com::HRESULT ReadAviInfo(TTagSource& source, streamengine::TMpgInfo& info);

// The snapping rules on their own.
int32_t SnapAudioBitRate(uint32_t avgBytesPerSecond);
int32_t SnapFrameRate(double framesPerSecond);

}  // namespace playback::media
