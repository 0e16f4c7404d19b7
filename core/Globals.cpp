/*
 * Builds one shared state object on first request and lets a skin overwrite the timeline colours
 * in it. The first Globals() call runs MakeGlobals, which loads the divider bitmap and reads the
 * version back from the running program file; later calls return the same object.
 * LoadTimelineColors writes into that object by reference, so code reading through Globals()
 * afterwards sees the new colours.
 */
#include "core/Globals.h"

#include "core/BuildVersion.h"
#include "core/SysFuncs.h"
#include "core/SysInfo.h"
#include "platform/rtl/VersionInfo.h"

// The program's version record, read back from the program file like any
// other file's version.
ORVANTA_VERSION_RECORD(kProgramVersionRecord, ORVANTA_VERSION_MAJOR, ORVANTA_VERSION_MINOR, ORVANTA_VERSION_RELEASE,
                       ORVANTA_VERSION_BUILD, ORVANTA_VERSION_FLAGS);

namespace core {

namespace {

TGlobals MakeGlobals() {
  TGlobals g;
  LoadBitmapResource(g.DividerBitmap, "DIVIDER");
  // On Linux this path links to the running executable, so its file name and folder need not be
  // known.
  const TFileVersionText v = GetFileVersionText("/proc/self/exe");
  g.ProgramVersionNumber = v.packed;
  g.ProgramVersionText = v.versionText;
  g.ProgramBuildText = v.buildText;
  return g;
}

}  // namespace

TGlobals& Globals() {
  // Initialised once, even when several threads arrive together; MakeGlobals must therefore not
  // call Globals() itself.
  static TGlobals globals = MakeGlobals();
  return globals;
}

void LoadTimelineColors(const rtl::TMemIniFile& skin) {
  TTimelineColors& c = Globals().TimelineColors;
  auto color = [&](const char* key, gdi::TColor& value) {
    // The current colour is the default, so a key absent from a second skin keeps the first skin's
    // value.
    value = gdi::TColor(skin.ReadInteger("TimeLine", key, int32_t(value)));
  };
  color("NowColor", c.NowColor);
  color("ChannelAltColor1", c.ChannelAltColor1);
  color("ChannelAltColor2", c.ChannelAltColor2);
  color("Channelcolor1", c.Channelcolor1);
  color("Channelcolor2", c.Channelcolor2);
  color("DataAltColor1", c.DataAltColor1);
  color("DataAltColor2", c.DataAltColor2);
  color("DataColor1", c.DataColor1);
  color("DataColor2", c.DataColor2);
  color("DataSelectColor1", c.DataSelectColor1);
  color("DataSelectColor2", c.DataSelectColor2);
  color("DateColor1", c.DateColor1);
  color("DateColor2", c.DateColor2);
  color("TimeColor1", c.TimeColor1);
  color("TimeColor2", c.TimeColor2);
  color("HeaderColor", c.HeaderColor);
  color("LeadingColor", c.LeadingColor);
  color("TodayColor", c.TodayColor);
  color("FrameDataColor1", c.FrameDataColor1);
  color("FrameDataColor2", c.FrameDataColor2);
  color("FrameChannelColor1", c.FrameChannelColor1);
  color("FrameChannelColor2", c.FrameChannelColor2);
  color("FrameHeaderColor1", c.FrameHeaderColor1);
  color("FrameHeaderColor2", c.FrameHeaderColor2);
  color("ArrowBackColor", c.ArrowBackColor);
  color("DataFontColor", c.DataFontColor);
  c.Shadow = skin.ReadBool("TimeLine", "Shadow", c.Shadow);
}

}  // namespace core
