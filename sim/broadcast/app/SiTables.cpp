/*
 * Turns the line-up into the bytes of the MPEG and DVB table sections. Each table function writes
 * its body and hands it to BuildLongSection or BuildShortSection together with the table id.
 * Lengths stand before the data they count, so descriptors and loops are first filled in a writer
 * of their own and then copied in behind their size. The event tables all draw on DemoEvents,
 * which works out the same day from the service and kDemoTime on each call, so present/following
 * and schedule agree without shared state.
 */
#include "sim/broadcast/app/SiTables.h"

#include <array>
#include <string_view>

#include "platform/rtl/ByteWriter.h"
#include "platform/rtl/CodePage.h"
#include "testing/TsBuilder.h"

namespace broadcast {

namespace {

using testing_support::BuildLongSection;
using testing_support::BuildShortSection;

// Has to divide a day and a three-hour segment evenly, and leave at most eight events to a
// segment, the section numbers one has. At 30 there are 48 events, six to a segment.
constexpr int kEventMinutes = 30;
constexpr int64_t kDaySeconds = 86400;

// The length is one byte, so a body may hold at most 255 bytes.
void Descriptor(rtl::ByteWriter& w, uint8_t tag, const Bytes& body) {
  w.u8(tag);
  w.u8(uint8_t(body.size()));
  w.bytes(body);
}

// Decimal digits packed four bits each, `digits` of them.
uint64_t Bcd(uint64_t value, int digits) {
  // The last decimal digit lands in the lowest four bits: 27500 with 7 digits becomes 0x0027500.
  // Digits beyond `digits` are dropped.
  uint64_t out = 0;
  for (int i = 0; i < digits; ++i, value /= 10) out |= (value % 10) << (4 * i);
  return out;
}

// MJD (16 bits) and UTC as six BCD digits.
void WriteUtc(rtl::ByteWriter& w, int64_t utc) {
  // 40587 is the MJD of 1970-01-01. kDemoTime is day 20454 after that, which gives 61041; the
  // 43200 s left over become 0x120000, 12:00:00.
  w.u16be(uint16_t(40587 + utc / kDaySeconds));
  const int64_t s = utc % kDaySeconds;
  w.u24be(uint32_t(Bcd(uint64_t(s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60), 6)));
}

void WriteDuration(rtl::ByteWriter& w, int seconds) {
  // 1800 s becomes the decimal number 3000 and then 0x003000, that is 00:30:00.
  w.u24be(uint32_t(Bcd(uint64_t(seconds / 3600 * 10000 + seconds / 60 % 60 * 100 + seconds % 60), 6)));
}

// A length-prefixed loop: the 12-bit length behind four reserved bits.
template <class Fill>
void Loop12(rtl::ByteWriter& w, Fill fill) {
  // The contents are collected first because their size goes in front. They must stay below 4096
  // bytes, or the length would run into the reserved bits. An empty loop is written as 0xF000.
  rtl::ByteWriter inner;
  fill(inner);
  w.u16be(uint16_t(0xF000 | inner.size()));
  w.bytes(inner.take());
}

uint8_t StreamType(Codec c) {
  switch (c) {
    case Codec::Mpeg2Video: return 0x02;
    case Codec::H264: return 0x1B;
    case Codec::Mp2: return 0x03;
    case Codec::Aac: return 0x0F;
    default: return 0x06;  // AC-3, teletext, subtitles: private data with a descriptor
  }
}

// The radio flag wins; otherwise the first stream decides, so H.264 video is announced as 0x19.
// SDT and the service list in the NIT both ask here and so agree.
uint8_t ServiceType(const Service& s) {
  if (s.radio) return 0x02;
  return s.streams.front().codec == Codec::H264 ? 0x19 : 0x01;
}

// Descriptors expect exactly three letters; any other length would shift the fields behind it.
Bytes Language(const std::string& lang) { return Bytes(lang.begin(), lang.end()); }

void StreamDescriptors(rtl::ByteWriter& w, const Elementary& e) {
  switch (e.codec) {
    case Codec::Mp2:
    case Codec::Aac: {
      Bytes b = Language(e.language);
      b.push_back(0);  // audio type: undefined
      Descriptor(w, 0x0A, b);
      break;
    }
    case Codec::Ac3: {
      // The zero byte says that none of the optional AC-3 fields follow.
      Descriptor(w, 0x6A, {0x00});
      Bytes b = Language(e.language);
      b.push_back(0);
      Descriptor(w, 0x0A, b);
      break;
    }
    case Codec::Teletext: {
      Bytes b = Language(e.language);
      // The upper five bits are the page type and the lower three the magazine: 0x09 is type 1 in
      // magazine 1. In the 0x10 below, type 2 marks subtitles and magazine 0 stands for 8.
      b.insert(b.end(), {0x09, 0x00});  // initial page 100
      b.insert(b.end(), e.language.begin(), e.language.end());
      b.insert(b.end(), {0x10, 0x88});  // subtitle page 888
      Descriptor(w, 0x56, b);
      break;
    }
    case Codec::DvbSub: {
      Bytes b = Language(e.language);
      b.insert(b.end(), {0x10, 0x00, 0x01, 0x00, 0x01});  // normal subtitles, composition and ancillary page 1
      Descriptor(w, 0x59, b);
      break;
    }
    default:
      break;
  }
}

// The 13-bit PID sits behind three reserved bits set to one, so 0x1FF0 is written as 0xFF 0xF0.
Bytes CaDescriptorBody(uint16_t pid) {
  return {uint8_t(kDemoCaSystem >> 8), uint8_t(kDemoCaSystem), uint8_t(0xE0 | pid >> 8), uint8_t(pid)};
}

Bytes SatelliteDelivery(const Multiplex& m) {
  rtl::ByteWriter w;
  // 11836 MHz becomes 0x01183600, read as 011.83600 GHz.
  w.u32be(uint32_t(Bcd(uint64_t(m.frequency) * 100, 8)));  // GHz with five decimals
  w.u16be(uint16_t(Bcd(uint64_t(m.orbital), 4)));
  // Any letter other than V, L or R counts as horizontal.
  const uint8_t pol = m.polarisation == 'V' ? 1 : m.polarisation == 'L' ? 2 : m.polarisation == 'R' ? 3 : 0;
  const uint8_t modulation = m.s2 ? 2 : 1;  // 8PSK, QPSK
  w.u8(uint8_t(0x80 | pol << 5 | (m.s2 ? 1 : 0) << 2 | modulation));  // east, roll-off 0.35
  // Seven BCD digits fill the upper 28 bits and the FEC the lower four: 27500 with 3/4 gives
  // 0x02750003.
  w.u32be(uint32_t(Bcd(uint64_t(m.symbolRate) * 10, 7) << 4 | (m.s2 ? 2 : 3)));  // FEC 2/3 or 3/4
  return w.take();
}

Bytes CableDelivery(const Multiplex& m) {
  rtl::ByteWriter w;
  // 346000 kHz becomes 0x03460000, read as 0346.0000 MHz.
  w.u32be(uint32_t(Bcd(uint64_t(m.frequency) * 10, 8)));  // MHz with four decimals
  w.u16be(0xFFF2);                                       // outer FEC: RS(204/188)
  // Values not listed, 256 among them, are sent as 5.
  const uint8_t qam = m.qam == 16 ? 1 : m.qam == 32 ? 2 : m.qam == 64 ? 3 : m.qam == 128 ? 4 : 5;
  w.u8(qam);
  w.u32be(uint32_t(Bcd(uint64_t(m.symbolRate) * 10, 7) << 4 | 0xF));  // no inner FEC
  return w.take();
}

Bytes TerrestrialDelivery(const Multiplex& m) {
  rtl::ByteWriter w;
  // Plain binary here, not BCD as for satellite and cable: 506000 kHz is sent as the number
  // 50600000.
  w.u32be(m.frequency * 100);  // 10 Hz units
  // 8 MHz is code 0, which any width other than 6 or 7 also gets.
  const uint8_t bandwidth = m.bandwidth == 7 ? 1 : m.bandwidth == 6 ? 2 : 0;
  w.u8(uint8_t(bandwidth << 5 | 0x1F));  // priority high, no time slicing, no MPE-FEC
  w.u8(0x81);                            // 64-QAM, not hierarchical, HP code rate 2/3
  w.u8(0x02 << 5 | 0x01 << 3 | 0x01 << 1);  // LP 2/3, guard 1/16, 8k
  w.u32be(0xFFFFFFFF);
  return w.take();
}

void MultiplexLoop(rtl::ByteWriter& w, const Multiplex& m) {
  w.u16be(m.transportStreamId);
  w.u16be(m.originalNetworkId);
  Loop12(w, [&](rtl::ByteWriter& d) {
    // Three bytes a service, so one descriptor has room for 85.
    rtl::ByteWriter list;
    for (const Service& s : m.services) {
      list.u16be(s.id);
      list.u8(ServiceType(s));
    }
    Descriptor(d, 0x41, list.take());
    switch (m.delivery) {
      case Delivery::Satellite: Descriptor(d, 0x43, SatelliteDelivery(m)); break;
      case Delivery::Cable: Descriptor(d, 0x44, CableDelivery(m)); break;
      case Delivery::Terrestrial: Descriptor(d, 0x5A, TerrestrialDelivery(m)); break;
      case Delivery::Atsc: break;
    }
  });
}

const char* const kTitles[] = {"Nachrichten", "Wetter", "Spielfilm: Die Brücke", "Dokumentation",
                               "Sport aktuell", "Kinderprogramm", "Musik", "Talkshow"};

// The first stream with a language names that of the event texts; video has none and is passed
// over.
std::string Language(const Service& s) {
  for (const Elementary& e : s.streams)
    if (!e.language.empty()) return e.language;
  return "deu";
}

void EventLoop(rtl::ByteWriter& w, const Service& service, const Event& e, uint8_t running) {
  w.u16be(e.id);
  WriteUtc(w, e.start);
  WriteDuration(w, e.duration);
  const bool freeCa = service.scrambled;
  rtl::ByteWriter d;
  const std::string lang = Language(service);
  {
    rtl::ByteWriter b;
    b.bytes(lang);
    // Each text has a one-byte length, and both texts with the language must fit the 255 bytes of
    // one descriptor.
    const Bytes title = DvbText(e.title), text = DvbText(e.text);
    b.u8(uint8_t(title.size()));
    b.bytes(title);
    b.u8(uint8_t(text.size()));
    b.bytes(text);
    Descriptor(d, 0x4D, b.take());
  }
  {
    rtl::ByteWriter b;
    b.u8(0x00);  // descriptor 0 of 0
    b.bytes(lang);
    b.u8(0);  // no items
    const Bytes text = DvbText(e.extended);
    b.u8(uint8_t(text.size()));
    b.bytes(text);
    Descriptor(d, 0x4E, b.take());
  }
  const Bytes descriptors = d.take();
  // Three bits of running status, one for scrambling and twelve of length share this word. A
  // running, unscrambled event with 100 bytes of descriptors gives 0x8064.
  w.u16be(uint16_t(running << 13 | (freeCa ? 1 : 0) << 12 | descriptors.size()));
  w.bytes(descriptors);
}

Bytes EitSection(uint8_t tableId, const Multiplex& mux, const Service& service, uint8_t number, uint8_t last,
                 uint8_t segmentLast, uint8_t lastTable, const Event* event, uint8_t running) {
  rtl::ByteWriter w;
  w.u16be(mux.transportStreamId);
  w.u16be(mux.originalNetworkId);
  w.u8(segmentLast);
  w.u8(lastTable);
  // Without an event the section goes out with its header fields only, which is how an empty slot
  // is announced.
  if (event) EventLoop(w, service, *event, running);
  return BuildLongSection({.tableId = tableId, .extension = service.id, .sectionNumber = number,
                           .lastSectionNumber = last, .body = w.take()});
}

}  // namespace

// Pure ASCII, an empty string included, goes out as it is, since the default DVB table agrees
// there. Other text gets a prefix naming its table: three bytes for ISO 8859-1, or one byte, 28595
// giving 0x01. Code pages from 28592 to 28594 have no valid one-byte form here.
Bytes DvbText(const std::string& utf8, int codePage) {
  bool ascii = true;
  // Read as unsigned, since with a signed char the bytes of UTF-8 sequences would be negative and
  // pass for ASCII.
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) return Bytes(utf8.begin(), utf8.end());
  Bytes out;
  if (codePage == 0 || codePage == 28591) out = {0x10, 0x00, 0x01};
  else out = {uint8_t(codePage - 28594)};  // 0x01 is ISO 8859-5 ... 0x0B ISO 8859-15
  const std::string coded = rtl::Utf8ToCodePage(utf8, codePage == 0 ? 28591 : codePage);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

std::vector<Event> DemoEvents(const Service& service) {
  std::vector<Event> events;
  // The schedule covers the UTC day that contains kDemoTime, so the noon start falls on event 24
  // with id 25.
  const int64_t midnight = kDemoTime - kDemoTime % kDaySeconds;
  constexpr int count = 24 * 60 / kEventMinutes;
  for (int i = 0; i < count; ++i) {
    // The service id shifts the list of eight titles: service 28106 starts at index 2, the next
    // service at index 3, so they show different titles at the same time.
    const std::string title = kTitles[(i + service.id) % std::size(kTitles)];
    events.push_back({.id = uint16_t(1 + i), .start = midnight + int64_t(i) * kEventMinutes * 60,
                      .duration = kEventMinutes * 60, .title = title,
                      .text = "Folge " + std::to_string(i + 1),
                      .extended = title + " auf " + service.name + ": eine Sendung über Größe und Maß, Teil " +
                                  std::to_string(i + 1) + "."});
  }
  return events;
}

// An event includes its start second but not its end, so on a boundary the later one is chosen. A
// time outside the list yields 0, as does an empty list, so callers must not index without events.
size_t EventAt(const std::vector<Event>& events, int64_t utc) {
  for (size_t i = 0; i < events.size(); ++i)
    if (utc >= events[i].start && utc < events[i].start + events[i].duration) return i;
  return 0;
}

Bytes Pat(const Multiplex& mux) {
  rtl::ByteWriter w;
  // Program number 0 is no service; its entry gives the PID of the NIT.
  w.u16be(0);
  w.u16be(0xE000 | kNitPid);
  for (const Service& s : mux.services) {
    w.u16be(s.id);
    w.u16be(uint16_t(0xE000 | s.pmtPid));
  }
  return BuildLongSection({.tableId = 0x00, .extension = mux.transportStreamId, .privateIndicator = false,
                           .body = w.take()});
}

Bytes Pmt(const Service& service, bool atsc) {
  rtl::ByteWriter w;
  w.u16be(uint16_t(0xE000 | service.PcrPid()));
  // The CA descriptor stands in the program loop and so applies to all streams of the service; for
  // an unscrambled one the loop is empty.
  Loop12(w, [&](rtl::ByteWriter& d) {
    if (service.scrambled) Descriptor(d, 0x09, CaDescriptorBody(kDemoEcmPid));
  });
  for (const Elementary& e : service.streams) {
    // ATSC gives AC-3 a stream type of its own, so the DVB descriptor that marks private data as
    // AC-3 is left out and only the language remains, which must have three letters.
    const bool atscAc3 = atsc && e.codec == Codec::Ac3;
    w.u8(atscAc3 ? 0x81 : StreamType(e.codec));
    w.u16be(uint16_t(0xE000 | e.pid));
    Loop12(w, [&](rtl::ByteWriter& d) {
      if (!atscAc3) return StreamDescriptors(d, e);
      Descriptor(d, 0x0A, {uint8_t(e.language[0]), uint8_t(e.language[1]), uint8_t(e.language[2]), 0});
    });
  }
  return BuildLongSection({.tableId = 0x02, .extension = service.id, .privateIndicator = false, .body = w.take()});
}

Bytes Cat() {
  rtl::ByteWriter w;
  // The CAT names the PID for entitlement messages, one above that of the ECMs.
  Descriptor(w, 0x09, CaDescriptorBody(kDemoEcmPid + 1));
  return BuildLongSection({.tableId = 0x01, .extension = 0xFFFF, .privateIndicator = false, .body = w.take()});
}

Bytes Nit(const Multiplex& mux) {
  rtl::ByteWriter w;
  Loop12(w, [&](rtl::ByteWriter& d) { Descriptor(d, 0x40, DvbText(mux.networkName)); });
  // The network's own multiplex is listed first, then its neighbours, all in a single section
  // whose size limit therefore bounds how large a network can get.
  std::vector<const Multiplex*> all{&mux};
  for (const Multiplex* other : SameNetwork(mux)) all.push_back(other);
  Loop12(w, [&](rtl::ByteWriter& loop) {
    for (const Multiplex* m : all) MultiplexLoop(loop, *m);
  });
  return BuildLongSection({.tableId = 0x40, .extension = mux.networkId, .body = w.take()});
}

// `actual` changes nothing but the table id; the contents always describe `mux`, so a neighbour is
// passed in with false.
Bytes Sdt(const Multiplex& mux, bool actual) {
  rtl::ByteWriter w;
  w.u16be(mux.originalNetworkId);
  w.u8(0xFF);
  for (const Service& s : mux.services) {
    w.u16be(s.id);
    w.u8(0xFC | 0x02 | 0x01);  // EIT schedule and present/following
    rtl::ByteWriter d;
    rtl::ByteWriter b;
    b.u8(ServiceType(s));
    const Bytes provider = DvbText(s.provider), name = DvbText(s.name, s.nameCodePage);
    b.u8(uint8_t(provider.size()));
    b.bytes(provider);
    b.u8(uint8_t(name.size()));
    b.bytes(name);
    Descriptor(d, 0x48, b.take());
    const Bytes descriptors = d.take();
    // Status 4 in the top three bits gives 0x8000; a scrambled service adds 0x1000.
    w.u16be(uint16_t(4 << 13 | (s.scrambled ? 1 : 0) << 12 | descriptors.size()));  // running
    w.bytes(descriptors);
  }
  return BuildLongSection({.tableId = uint8_t(actual ? 0x42 : 0x46), .extension = mux.transportStreamId,
                           .body = w.take()});
}

// Always two sections, 0 for the present event and 1 for the following. During the day's last
// event the second is sent empty, so its number is not missing. Status 4 means running, 1 not
// running.
std::vector<Bytes> EitPresentFollowing(const Multiplex& mux, const Service& service, int64_t utc) {
  const auto events = DemoEvents(service);
  const size_t now = EventAt(events, utc);
  std::vector<Bytes> out;
  out.push_back(EitSection(0x4E, mux, service, 0, 1, 1, 0x4E, &events[now], 4));
  out.push_back(EitSection(0x4E, mux, service, 1, 1, 1, 0x4E,
                           now + 1 < events.size() ? &events[now + 1] : nullptr, 1));
  return out;
}

std::vector<Bytes> EitSchedule(const Multiplex& mux, const Service& service) {
  const auto events = DemoEvents(service);
  constexpr size_t perSegment = 3 * 60 / kEventMinutes;
  const size_t segments = (events.size() + perSegment - 1) / perSegment;
  // Each segment owns eight section numbers though only six are used: with eight segments the last
  // number is 7 * 8 + 5 = 61.
  const uint8_t last = uint8_t((segments - 1) * 8 + perSegment - 1);
  std::vector<Bytes> out;
  for (size_t i = 0; i < events.size(); ++i) {
    const size_t segment = i / perSegment, k = i % perSegment;
    const size_t inSegment = std::min(perSegment, events.size() - segment * perSegment);
    // Event 24 is the first of segment 4 and gets section 32. Numbers 6 and 7 of each segment stay
    // unused, and the segment's own last number, 5 for the first one, tells a receiver not to wait
    // for them.
    out.push_back(EitSection(0x50, mux, service, uint8_t(segment * 8 + k), last,
                             uint8_t(segment * 8 + inSegment - 1), 0x50, &events[i], 1));
  }
  return out;
}

// Carries the time alone; kDemoTime gives the five bytes EE 71 12 00 00.
Bytes Tdt(int64_t utc) {
  rtl::ByteWriter w;
  WriteUtc(w, utc);
  return BuildShortSection(0x70, w.take());
}

Bytes Tot(int64_t utc) {
  rtl::ByteWriter w;
  WriteUtc(w, utc);
  Loop12(w, [&](rtl::ByteWriter& d) {
    rtl::ByteWriter b;
    b.bytes(std::string_view("DEU"));
    // The lowest bit is the sign of the offset, 0 for ahead of UTC.
    b.u8(0x02);        // region 0, reserved, positive offset
    b.u16be(0x0100);   // +01:00
    WriteUtc(b, 1774746000);  // next change: 2026-03-29 01:00 UTC
    // The offset that applies after the change, +02:00.
    b.u16be(0x0200);
    Descriptor(d, 0x58, b.take());
  });
  return BuildShortSection(0x73, w.take(), true);
}

}  // namespace broadcast
