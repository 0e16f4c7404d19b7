/*
 * Collects teletext rows from transport packets into one receive page per magazine and files each
 * page in a sorted store when a later header closes it. ProcessPacket splits the packet into
 * units, and ProcessUnit sends each by row number to the header, text, link or charset handling.
 * Store then merges the closed page into pages_, which must stay sorted by (page, subpage) because
 * Find uses a binary search. The private methods expect lock_ to be held by their public callers,
 * and since the mutex is not recursive they must not call the public ones.
 */
#include "dvbdata/teletext/UTeleParser.h"

#include <algorithm>
#include <cstring>

#include "dvbdata/teletext/TeletextHamming.h"

using teletext::CheckedDisplayBytes;
using teletext::Hamming2418;
using teletext::Hamming84;

TTeleParser TeleParser;
std::atomic<uint16_t> SubtitlePage{0};

namespace {

constexpr size_t kPacketSize = 188;
// The four-byte packet header is followed by four units of 46 bytes: 4 + 4 * 46 = 188.
constexpr size_t kUnitOffsets[4] = {4, 50, 96, 142};

// Decodes n Hamming 8/4 bytes; false when any of them is beyond correction.
bool DecodeNibbles(const uint8_t* raw, int n, int* out) {
  int bad = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = Hamming84(raw[i]);
    // A -1 sets the sign bit, which later ORs cannot clear, so one bad byte makes the result
    // negative.
    bad |= out[i];
  }
  return bad >= 0;
}

// The 4-bit charset group of an X/28 or M/29 packet, or -1 when the packet does
// not designate one.
int CharsetGroupOf(const uint8_t* data) {
  int code = Hamming84(data[0]);
  if (code != 0 && code != 4) return -1;
  int32_t t = Hamming2418(data + 1);
  if (t < 0 || (t & 0x7F) != 0) return -1;
  int group = t >> 10 & 0xF;
  return group <= 10 ? group : -1;
}

}  // namespace

TTeleParser::TTeleParser() { lastHeader_.fill(0x20); }

void TTeleParser::ProcessPacket(std::span<const uint8_t> packet) {
  if (packet.size() < kPacketSize || !(packet[3] & 0x10)) return;
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t off : kUnitOffsets) {
    // Data unit IDs 0x02 and 0x03 are teletext and teletext subtitles; the length 0x2C is the 44
    // bytes after these two.
    const uint8_t* unit = packet.data() + off;
    if ((unit[0] == 0x02 || unit[0] == 0x03) && unit[1] == 0x2C) ProcessUnit(unit);
  }
}

void TTeleParser::ProcessUnit(const uint8_t* unit) {
  int a = Hamming84(unit[4]);
  int b = Hamming84(unit[5]);
  if (a < 0 || b < 0) return;  // magazine and row unknown
  const int magazine = a & 7;
  // The low bit of the row number sits in the first byte: a = 9 and b = 13 give magazine 1 and row
  // 27.
  const int y = 2 * b + (a >> 3);
  const uint8_t* data = unit + 6;
  TPageClass& rp = receive_[magazine];

  if (y == 0) {
    ProcessHeader(magazine, data);
  } else if (y <= 24) {
    // Without an accepted header the rows have no page to belong to and are dropped.
    if ((rp.Flags & TPageFlag::Received) && !(rp.Flags & TPageFlag::InhibitDisplay))
      CheckedDisplayBytes(data, rp.Chars[y].data(), TeletextColumns);
  } else if (y == 27) {
    ProcessLinks(magazine, data);
  } else if (y == 28) {
    int group = CharsetGroupOf(data);
    if (group >= 0) {
      rp.CharsetGroup = uint8_t(group);
      rp.Flags |= TPageFlag::Designated;
    }
  } else if (y == 29) {
    int group = CharsetGroupOf(data);
    if (group >= 0) magazineGroup_[magazine] = uint8_t(group);
  }
}

void TTeleParser::ProcessHeader(int magazine, const uint8_t* data) {
  int d[8];
  const bool valid = DecodeNibbles(data, 8, d);
  const int units = d[0], tens = d[1], s1 = d[2], s2 = d[3], s3 = d[4], s4 = d[5];
  const int c7to10 = d[6], c11to14 = d[7];

  // A header ends the page in reception: of the last magazine when the
  // magazines are sent serially (C11), else of its own magazine.
  if (c11to14 >= 0 && (c11to14 & 1)) {
    // 255 means no header has arrived since the start or a Reset, so there is nothing to store.
    if (lastMagazine_ <= 7) Store(lastMagazine_);
  } else {
    Store(magazine);
  }
  lastMagazine_ = uint8_t(magazine);
  TPageClass& rp = receive_[magazine];
  // Cleared before the checks, so that rows after a rejected header cannot land in the page just
  // closed.
  rp.Flags = 0;
  // Non-decimal digits (time filling) or bytes beyond correction open no page.
  if (!valid || units > 9 || tens > 9 || s1 > 9 || s3 > 9) return;

  rp.Flags = TPageFlag::Received;
  if (s2 & 8) rp.Flags |= TPageFlag::Erase;
  if (s4 & 4) rp.Flags |= TPageFlag::Newsflash;
  if (s4 & 8) rp.Flags |= TPageFlag::Subtitle;
  if (c7to10 & 8) rp.Flags |= TPageFlag::InhibitDisplay;
  // Magazine 0 stands for 8, so tens 8 and units 8 there give page 888.
  rp.Page = (magazine == 0 ? 8 : magazine) * 100 + tens * 10 + units;
  rp.SubPage = (s2 & 7) * 10 + s1 + s3 * 100;
  // C12 is the most significant bit of the option.
  rp.NationalOption = uint8_t((c11to14 >> 1 & 1) << 2 | (c11to14 >> 2 & 1) << 1 | (c11to14 >> 3 & 1));
  rp.CharsetGroup = 0;
  // Column 0 alone marks the row as missing. Decoded characters have seven bits, so no received
  // row can start with 0xA0.
  for (int r = 1; r < TeletextRows; ++r) rp.Chars[r][0] = RowNotReceived;
  if (c7to10 & 1) {  // C7: suppress header
    rp.Chars[0][0] = RowNotReceived;
    return;
  }
  std::fill_n(rp.Chars[0].begin(), 8, uint8_t(0x20));
  CheckedDisplayBytes(data + 8, rp.Chars[0].data() + 8, TeletextColumns - 8);
}

void TTeleParser::ProcessLinks(int magazine, const uint8_t* data) {
  int d[38];
  for (int i = 0; i < 38; ++i) d[i] = Hamming84(data[i]);
  if (d[0] != 0 || d[37] < 0 || !(d[37] & 8)) return;
  TPageClass& rp = receive_[magazine];
  rp.Flags |= TPageFlag::HasLinks;
  rp.Links.fill(0);
  for (int i = 0; i < 6; ++i) {
    const int* l = d + 1 + 6 * i;
    const int units = l[0], tens = l[1], s2 = l[3], s4 = l[5];
    if (units < 0 || tens < 0 || s2 < 0 || s4 < 0 || units > 9 || tens > 9) continue;
    // Links are sent relative to the current magazine: bits giving 3 on magazine 1 mean 3 ^ 1 = 2,
    // a page 2xx.
    int m = ((s2 >> 3 & 1) | (s4 >> 2 & 1) << 1 | (s4 >> 3 & 1) << 2) ^ magazine;
    if (m == 0) m = 8;
    rp.Links[i] = int16_t(m * 100 + tens * 10 + units);
  }
}

void TTeleParser::Store(int magazine) {
  TPageClass& rp = receive_[magazine];
  if (!(rp.Flags & TPageFlag::Received)) return;
  if (rp.Chars[0][8] == 'T' && rp.Chars[0][9] == 'O' && rp.Chars[0][10] == 'P') return;
  if (rp.Page < 100 || rp.Page > 899) return;
  if (rp.Chars[0][0] != RowNotReceived) {
    lastHeader_ = rp.Chars[0];
    headerApplied_ = false;
  }
  size_t index;
  if (!Find(rp.Page, rp.SubPage, index)) {
    // The limit stops only new subpages; one already stored is still updated.
    if (SubPageCount(rp.Page) >= MaxSubPagesPerPage) return;
    pages_.insert(pages_.begin() + ptrdiff_t(index), std::make_unique<TPageClass>());
  }
  TPageClass& sp = *pages_[index];
  sp.Page = rp.Page;
  sp.SubPage = rp.SubPage;
  sp.NationalOption = rp.NationalOption;
  sp.CharsetGroup = rp.CharsetGroup;
  sp.Links = rp.Links;
  sp.Flags = rp.Flags;
  // Without Erase, rows that did not arrive keep their stored text, so a page can build up over
  // several transmissions.
  if (sp.Flags & TPageFlag::Erase)
    for (int r = 1; r < TeletextRows; ++r) sp.Chars[r].fill(0x20);
  for (int r = 0; r < TeletextRows; ++r)
    if (rp.Chars[r][0] != RowNotReceived) sp.Chars[r] = rp.Chars[r];
  if (!(sp.Flags & TPageFlag::Designated)) sp.CharsetGroup = magazineGroup_[magazine];
}

bool TTeleParser::Find(int32_t page, int32_t subPage, size_t& index) const {
  auto it = std::lower_bound(pages_.begin(), pages_.end(), std::pair(page, subPage),
                             [](const std::unique_ptr<TPageClass>& p, const std::pair<int32_t, int32_t>& key) {
                               return std::pair(p->Page, p->SubPage) < key;
                             });
  index = size_t(it - pages_.begin());
  return it != pages_.end() && (*it)->Page == page && (*it)->SubPage == subPage;
}

int TTeleParser::SubPageCount(int32_t page) const {
  size_t first, last;
  // INT32_MIN sorts before every real subpage, so the two indexes enclose exactly the entries of
  // this page.
  Find(page, INT32_MIN, first);
  Find(page + 1, INT32_MIN, last);
  return int(last - first);
}

void TTeleParser::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  for (TPageClass& rp : receive_) {
    rp.Page = rp.SubPage = 0;
    rp.NationalOption = rp.CharsetGroup = 0;
    rp.Links.fill(0);
    // With Flags at 0, Store ignores the page and new rows are dropped until the next header.
    rp.Flags = 0;
  }
  lastMagazine_ = 255;
  headerApplied_ = false;
}

void TTeleParser::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  pages_.clear();
}

int TTeleParser::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return int(pages_.size());
}

bool TTeleParser::GetPage(int32_t page, int32_t subPage, std::optional<TPageClass>& pageObj) {
  std::lock_guard<std::mutex> guard(lock_);
  size_t index;
  const bool found = Find(page, subPage, index);
  pageObj.reset();
  if (index >= pages_.size()) return false;
  TPageClass& sp = *pages_[index];
  if (!headerApplied_) {
    std::copy(lastHeader_.begin() + 20, lastHeader_.end(), sp.Chars[0].begin() + 20);
    // The new clock counts as a change, so the page is marked again even if it was already shown.
    sp.Flags |= TPageFlag::Received;
    headerApplied_ = true;
  }
  pageObj = sp;
  return found;
}

void TTeleParser::MarkShown(int32_t page, int32_t subPage) {
  std::lock_guard<std::mutex> guard(lock_);
  size_t index;
  if (Find(page, subPage, index)) pages_[index]->Flags &= uint8_t(~TPageFlag::Received);
}

bool TTeleParser::NextPage(int32_t& page, int32_t& subPage) {
  std::lock_guard<std::mutex> guard(lock_);
  size_t index;
  // The key need not be stored: from (100, 0) with (100, 2) next in order, the search for (100, 1)
  // lands on it.
  Find(page, subPage + 1, index);
  if (index >= pages_.size()) return false;
  page = pages_[index]->Page;
  subPage = pages_[index]->SubPage;
  return true;
}

bool TTeleParser::PrevPage(int32_t& page, int32_t& subPage) {
  std::lock_guard<std::mutex> guard(lock_);
  size_t index;
  Find(page, subPage, index);
  if (index == 0) return false;
  page = pages_[index - 1]->Page;
  subPage = pages_[index - 1]->SubPage;
  return true;
}

void TTeleParser::GetSubtitlePages(std::vector<TSubtitleTrack>& list) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& p : pages_) {
    if (!(p->Flags & TPageFlag::Subtitle)) continue;
    TSubtitleTrack t;
    t.Name = "Teletext " + std::to_string(p->Page);
    if (p->SubPage > 0) t.Name += "/" + std::to_string(p->SubPage);
    t.Name.resize(std::min<size_t>(t.Name.size(), 255));
    t.Language = "GER";
    t.Page = int16_t(p->Page);
    t.PID = 0;
    // The header digits limit the subpage to 9 * 100 + 7 * 10 + 9 = 979, so it fits 16 bits.
    t.SubPage = int16_t(p->SubPage);
    t.Charset = uint8_t(p->Language());
    t.Kind = 0;
    list.push_back(std::move(t));
  }
}
