#pragma once
// Teletext page store: decodes the teletext PID's transport-stream packets
// (EN 300 472 data units, level-1 pages) per magazine and keeps every complete
// page 100-899 with its subpages, ordered by (page, subpage).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dvbdata/subtitles/SubtitleTrack.h"
#include "dvbdata/teletext/TeletextCharset.h"

namespace TPageFlag {
inline constexpr uint8_t Received = 0x01;  // receive page: header seen; stored page: changed since shown
inline constexpr uint8_t Erase = 0x02;
inline constexpr uint8_t InhibitDisplay = 0x04;
inline constexpr uint8_t Designated = 0x08;
inline constexpr uint8_t Subtitle = 0x10;
inline constexpr uint8_t Newsflash = 0x20;
inline constexpr uint8_t HasLinks = 0x40;
}  // namespace TPageFlag

inline constexpr int TeletextRows = 25;
inline constexpr int TeletextColumns = 40;
// First byte of a receive-page row that has not arrived since the last header.
inline constexpr uint8_t RowNotReceived = 0xA0;

struct TPageClass {
  int32_t Page = 0;
  int32_t SubPage = 0;
  std::array<int16_t, 6> Links{};
  uint8_t Flags = 0;
  std::array<std::array<uint8_t, TeletextColumns>, TeletextRows> Chars;
  uint8_t NationalOption = 0;
  uint8_t CharsetGroup = 0;

  TPageClass() { for (auto& row : Chars) row.fill(0x20); }
  TLanguage Language() const { return TeletextLanguageOf(CharsetGroup, NationalOption); }
};

class TTeleParser {
public:
  // Noise that slips through as a valid header can still name any subcode;
  // beyond this many subpages of one page new ones are dropped.
  static constexpr int MaxSubPagesPerPage = 100;

  TTeleParser();
  TTeleParser(const TTeleParser&) = delete;
  TTeleParser& operator=(const TTeleParser&) = delete;

  // One 188-byte packet of the teletext PID (feeder thread).
  void ProcessPacket(std::span<const uint8_t> packet);
  // Forget the pages in reception (channel change); the stored pages stay.
  void Reset();
  // Empty the store.
  void Clear();
  int Count() const;

  // True when (page, subPage) is stored; pageObj gets a copy of it, or else of
  // the next stored page, or nothing past the end. The first call after a new
  // header copies its clock (row 0, columns 20-39) into the page returned.
  bool GetPage(int32_t page, int32_t subPage, std::optional<TPageClass>& pageObj);
  // Clears the page's changed mark once the owner has shown it.
  void MarkShown(int32_t page, int32_t subPage);
  bool NextPage(int32_t& page, int32_t& subPage);
  bool PrevPage(int32_t& page, int32_t& subPage);
  // Appends one entry per stored subtitle page.
  void GetSubtitlePages(std::vector<TSubtitleTrack>& list);
  // Up to five rows of the page's lowest stored subpage as UTF-8, each row ended
  // by '|', with the colour markers 1-8 (colour + 1) ahead of a row whose colour changes.
  std::string SubtitlePageText(int32_t page);

private:
  using Row = std::array<uint8_t, TeletextColumns>;

  void ProcessUnit(const uint8_t* unit);
  void ProcessHeader(int magazine, const uint8_t* data);
  void ProcessLinks(int magazine, const uint8_t* data);
  void Store(int magazine);
  // Index of (page, subPage) or of the place to insert it. Lock held.
  bool Find(int32_t page, int32_t subPage, size_t& index) const;
  int SubPageCount(int32_t page) const;

  mutable std::mutex lock_;
  std::vector<std::unique_ptr<TPageClass>> pages_;
  std::array<TPageClass, 8> receive_;  // index = magazine, 0 = magazine 8
  uint8_t lastMagazine_ = 255;
  Row lastHeader_;
  bool headerApplied_ = false;
  std::array<uint8_t, 8> magazineGroup_{};
};

extern TTeleParser TeleParser;
// The teletext subtitle page chosen in the player, 0 = none.
extern std::atomic<uint16_t> SubtitlePage;

// The subtitle band's text for SubtitlePage.
std::string GetSubtitlePageText();
