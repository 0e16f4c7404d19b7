#pragma once
// The tuner-type pictures of the channel lists: a strip of 16 x 16 images in
// which satellite, terrestrial (and ATSC) and cable have their fixed places.
#include <cstdint>

#include "platform/vcl/controls/ImgList.h"

namespace ui {

// Replaces the list's pictures by the strip.
void LoadTunerTypeImages(vcl::TImageList& images);
// The image of a reception type (0 cable, 1 satellite, 2 terrestrial, 3 ATSC); -1 for others.
int TunerTypeImageIndex(uint8_t tunerType);

}  // namespace ui
