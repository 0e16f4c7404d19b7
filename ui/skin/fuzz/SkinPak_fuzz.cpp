// The skin pack reader over any bytes: the directory, every member it names,
// and the typed reads of the members a skin loads.
#include <cstddef>
#include <cstdint>

#include "ui/skin/USkinPak.h"

namespace {
class QuietLog : public core::TBaseLogger {};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietLog log;
  auto pack = ui::TSkinFile::CreateFromBytes(std::vector<uint8_t>(data, data + size), "fuzz.skin", &log);
  ui::TFileArray entries;
  pack->ReadDirectory(entries);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < entries.size() && i < 64; ++i) {
    try {
      pack->ReadMember(entries[i].FileName(), out);
    } catch (const ui::EZDecompressionError&) {
    }
  }
  try {
    rtl::TMemIniFile ini;
    pack->ReadIni("skin.ini", ini);
    rtl::TStringList lines;
    pack->ReadStrings("MenuList.ini", lines);
    gdi::Bitmap bmp;
    pack->ReadBitmap("top.bmp", bmp);
  } catch (const ui::EZDecompressionError&) {
  }
  return 0;
}
