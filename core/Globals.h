#pragma once
// Program-wide state made at start-up: the divider bitmap, the colours of the
// programme-guide timeline and the program's own version.
#include <cstdint>
#include <string>

#include "platform/gdi/Bitmap.h"
#include "platform/rtl/IniFile.h"

namespace core {

// Colours 0x00BBGGRR of the guide's timeline, section "TimeLine" of a skin.
struct TTimelineColors {
  gdi::TColor NowColor = 255;
  gdi::TColor ChannelAltColor1 = 16757925;
  gdi::TColor ChannelAltColor2 = 14784135;
  gdi::TColor Channelcolor1 = 14781575;
  gdi::TColor Channelcolor2 = 12807785;
  gdi::TColor DataAltColor1 = 16316148;
  gdi::TColor DataAltColor2 = 14210772;
  gdi::TColor DataColor1 = 14210772;
  gdi::TColor DataColor2 = 12105396;
  gdi::TColor DataSelectColor1 = 65535;
  gdi::TColor DataSelectColor2 = 53456;
  gdi::TColor DateColor1 = 16767696;
  gdi::TColor DateColor2 = 15714992;
  gdi::TColor TimeColor1 = 16767696;
  gdi::TColor TimeColor2 = 15714992;
  gdi::TColor HeaderColor = 0;
  gdi::TColor LeadingColor = 0;
  gdi::TColor TodayColor = 0;
  gdi::TColor FrameDataColor1 = 16777215;
  gdi::TColor FrameDataColor2 = 12632256;
  gdi::TColor FrameChannelColor1 = 16777215;
  gdi::TColor FrameChannelColor2 = 12632256;
  gdi::TColor FrameHeaderColor1 = 16777215;
  gdi::TColor FrameHeaderColor2 = 12632256;
  gdi::TColor ArrowBackColor = 16777215;
  gdi::TColor DataFontColor = 0;
  bool Shadow = false;
};

struct TGlobals {
  // The dialogs' header picture (DialogHeaderBitmap in the other subsystems'
  // terms) and the colour of the header text; every dialog copies both.
  gdi::Bitmap DividerBitmap;
  gdi::TColor DialogHeaderTextColor = 0xFFFFFF;
  TTimelineColors TimelineColors;
  int32_t ProgramVersionNumber = 0;
  std::string ProgramVersionText;
  std::string ProgramBuildText;
};

// Made on first use: the "DIVIDER" resource loaded, default colours, and the
// version read from the program file.
TGlobals& Globals();

// Replaces the timeline colours by the skin's values, each key defaulting to
// the current colour.
void LoadTimelineColors(const rtl::TMemIniFile& skin);

}  // namespace core
