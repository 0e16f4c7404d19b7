/*
 * Keeps two sets of text tables: constant English defaults and live copies that callers read and
 * change through references. Each live table is copied from its default on first access, so
 * reading, writing and resetting work in any order. An entry's array position doubles as its key
 * in the language file, which ties the order of the initializers to existing files.
 */
#include "core/uLangConst.h"

namespace core {

const TLvEventsTexts& DefaultLvEventsTexts() {
  static const TLvEventsTexts t = {"Day", "Time", "Duration", "Event", "Title"};
  return t;
}

const TMenuTexts& DefaultMenuTexts() {
  static const TMenuTexts t = {"Files", "Channel", "View", "Settings", "Info",
                               "Recordings", "EPG", "Teletext", "CAM", "Scanner"};
  return t;
}

const TDialogTexts& DefaultDialogTexts() {
  // Insert or move an entry and later keys shift: "Play" is key "17" only because 17 texts precede
  // it. Too few initializers still compile and leave empty strings at the end.
  static const TDialogTexts t = {
      "Insufficient input!",
      "No Hardware found!",
      "Do you really want to delete all channels?",
      "Do you really want to delete %s?",
      "has the same timestamp!",
      "%d program(s) found..",
      "%d channel(s) updates..",
      "Complete Scan",
      "Please Select a Directory",
      "%d channel(s)  %s",
      "Select Recorder- Directory",
      "Followed by:",
      "File:",
      "Title:",
      "Artist:",
      "Album:",
      "All capable DVB Adapters are busy.|No free Device has been found!",
      "Play",
      "Pause",
      "Stop",
      "Visit producer website",
      "Mute",
      "Instant recording",
      "Close Application",
      "Next Channel",
      "Previous Channel",
      "Volume",
      "Position",
      "Fullscreen",
      "Minimize Window",
      "Open Mediafile",
      "Open Scanner - Window",
      "Open Electronic Programming Guide - Window",
      "Open Videorecorder - Window",
      "Open About - Window",
      "Open Mini EPG",
      "Open Options",
      "Open CAM - Window",
      "Show Teletext",
      "Switch to last channel",
      "Signal Strength",
      "Show Channel List",
      "A record is in progress.|Please cancel the record to switch to another channel.",
      "",  // kept in the table and in language files; the program shows it nowhere
  };
  return t;
}

TLvEventsTexts& LvEventsTexts() {
  static TLvEventsTexts t = DefaultLvEventsTexts();
  return t;
}

TMenuTexts& MenuTexts() {
  static TMenuTexts t = DefaultMenuTexts();
  return t;
}

TDialogTexts& DialogTexts() {
  static TDialogTexts t = DefaultDialogTexts();
  return t;
}

namespace {

template <size_t N>
void ReadTable(const rtl::TMemIniFile& file, const char* section, std::array<std::string, N>& table) {
  // Passing the entry itself as default lets a partial file leave gaps untouched. If [Menus] holds
  // only key "1", just "Channel" changes.
  for (size_t i = 0; i < N; ++i) table[i] = file.ReadString(section, std::to_string(i), table[i]);
}

template <size_t N>
void WriteTable(rtl::TMemIniFile& file, const char* section, const std::array<std::string, N>& table) {
  for (size_t i = 0; i < N; ++i) file.WriteString(section, std::to_string(i), table[i]);
}

}  // namespace

// Texts from an earlier language survive where the new file lacks a key, unless ResetBuiltInTexts
// runs first.
void ReadBuiltInTexts(const rtl::TMemIniFile& file) {
  ReadTable(file, "lvEvents", LvEventsTexts());
  ReadTable(file, "Dialog", DialogTexts());
  ReadTable(file, "Menus", MenuTexts());
}

void WriteBuiltInTexts(rtl::TMemIniFile& file) {
  WriteTable(file, "lvEvents", LvEventsTexts());
  WriteTable(file, "Dialog", DialogTexts());
  WriteTable(file, "Menus", MenuTexts());
}

// Assigns into the existing arrays, so references obtained earlier stay valid and see the
// defaults.
void ResetBuiltInTexts() {
  LvEventsTexts() = DefaultLvEventsTexts();
  MenuTexts() = DefaultMenuTexts();
  DialogTexts() = DefaultDialogTexts();
}

}  // namespace core
