// The demo multiplexes read by independent tools: ffprobe lists the programs,
// streams and languages, libdvbpsi decodes the service information.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "testing/Dvbpsi.h"

#include "platform/rtl/Files.h"
#include "sim/broadcast/app/AtscTables.h"
#include "sim/broadcast/app/Lineup.h"
#include "sim/broadcast/app/SiTables.h"
#include "sim/broadcast/app/TeletextPages.h"
#include "testing/ZvbiTeletext.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace broadcast_crosscheck {

using namespace broadcast;

namespace {

// ORVANTA_DEMO_DIR must be a string literal defined by the build.
std::string DemoPath(const Multiplex& mux) { return std::string(ORVANTA_DEMO_DIR) + "/" + mux.file; }

// ffprobe's output lines for its arguments.
std::vector<std::string> Ffprobe(const std::string& arguments) {
  // The exit status of ffprobe is dropped, so a failed run looks like an empty or short list. The
  // callers have to check that they got something.
  std::vector<std::string> lines;
  const std::string command = "ffprobe -v error " + arguments;
  // The pipe closes itself through pclose on every return. A failed popen gives null, for which
  // unique_ptr does not call the deleter.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return lines;
  // A line longer than 4095 characters would arrive as several entries, and just the first of them
  // would hold the key.
  char line[4096];
  while (fgets(line, sizeof line, pipe.get())) lines.emplace_back(line);
  return lines;
}

// ffprobe's flat listing of the programs as key -> value (quotes taken off).
std::map<std::string, std::string> Probe(const std::string& file) {
  // A line such as programs.program.0.pcr_pid="256" becomes the key programs.program.0.pcr_pid
  // with the value 256. Lines without an equals sign are skipped.
  std::map<std::string, std::string> out;
  for (std::string s : Ffprobe("-show_programs -of flat '" + file + "'")) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The split is at the first equals sign, so a value may contain more of them.
    const size_t eq = s.find('=');
    if (eq == std::string::npos) continue;
    std::string value = s.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    out[s.substr(0, eq)] = value;
  }
  return out;
}

// These spellings have to match ffprobe's codec_name exactly. The switch has no default, which
// lets the compiler warn when a new Codec is not handled here.
const char* CodecName(Codec c) {
  switch (c) {
    case Codec::Mpeg2Video: return "mpeg2video";
    case Codec::H264: return "h264";
    case Codec::Mp2: return "mp2";
    case Codec::Ac3: return "ac3";
    case Codec::Aac: return "aac";
    case Codec::Teletext: return "dvb_teletext";
    case Codec::DvbSub: return "dvb_subtitle";
  }
  return "";
}

// Lower case and without leading zeros, as ffprobe prints stream ids: 0x0100 gives 0x100. The
// longest result, 0xffff, needs 7 bytes with its terminator.
std::string Hex(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

}  // namespace

TEST(DemoCrosscheck, FfprobeListsTheProgramsStreamsAndLanguages) {
  for (const Multiplex& mux : DemoLineup()) {
    SCOPED_TRACE(mux.file);
    const auto probe = Probe(DemoPath(mux));
    ASSERT_FALSE(probe.empty()) << "ffprobe gave nothing";
    // Programs are found by id, not by their position in the listing. Cutting the 10 characters of
    // program_id off programs.program.0.program_id leaves programs.program.0. with its final dot,
    // ready for a field name to be appended.
    std::map<int, std::string> programs;  // program id -> key prefix
    for (const auto& [key, value] : probe)
      if (key.size() > 11 && key.ends_with(".program_id")) programs[std::stoi(value)] = key.substr(0, key.size() - 10);
    // Two programs with the same id would fall into one map entry and show up here as a wrong
    // count.
    ASSERT_EQ(programs.size(), mux.services.size());
    for (const Service& s : mux.services) {
      SCOPED_TRACE(s.name);
      ASSERT_TRUE(programs.count(s.id));
      const std::string p = programs[s.id];
      if (mux.delivery != Delivery::Atsc) {  // ATSC names its channels in the VCT, which ffprobe does not read
        EXPECT_EQ(probe.at(p + "tags.service_name"), s.name);
        EXPECT_EQ(probe.at(p + "tags.service_provider"), s.provider);
      }
      // A key that ffprobe did not print makes at() throw, which fails the test instead of
      // comparing with an empty string.
      EXPECT_EQ(probe.at(p + "pcr_pid"), std::to_string(s.PcrPid()));
      ASSERT_EQ(probe.at(p + "nb_streams"), std::to_string(s.streams.size()));
      // Streams are matched by position, so the lineup has to list them in the order ffprobe
      // reports them.
      for (size_t k = 0; k < s.streams.size(); ++k) {
        const Elementary& e = s.streams[k];
        const std::string st = p + "streams.stream." + std::to_string(k) + ".";
        EXPECT_EQ(probe.at(st + "id"), Hex(e.pid));
        EXPECT_EQ(probe.at(st + "codec_name"), CodecName(e.codec));
        // Comparing three letters accepts a tag that joins several language codes, as long as the
        // first is the expected one.
        if (!e.language.empty()) EXPECT_EQ(probe.at(st + "tags.language").substr(0, 3), e.language);
        if (e.codec == Codec::Mpeg2Video) {
          // Captions show as side data of the decoded pictures.
          bool cc = false;
          // Captions are not in the program listing, so ffprobe runs a second time for this stream
          // and reads the first 0.2 seconds of pictures.
          for (const std::string& line : Ffprobe("-select_streams " + probe.at(st + "index") +
                                                 " -read_intervals %+0.2 -show_entries frame_side_data=side_data_type"
                                                 " -of flat '" + DemoPath(mux) + "'"))
            cc = cc || line.find("Closed Captions") != std::string::npos;
          // Checked both ways: captions that appear on a service without them fail as well.
          EXPECT_EQ(cc, s.captions);
        }
      }
    }
  }
}

namespace {

// Collects what the libdvbpsi callbacks deliver for one multiplex and owns it: the destructor
// gives each table back to the library. A copy would free the tables twice, so it is passed by
// reference or pointer.
struct Tables {
  dvbpsi_pat_t* pat = nullptr;
  std::map<uint16_t, dvbpsi_pmt_t*> pmts;
  std::map<uint16_t, dvbpsi_sdt_t*> sdts;  // by transport stream id
  dvbpsi_nit_t* nit = nullptr;
  std::map<std::pair<uint8_t, uint16_t>, dvbpsi_eit_t*> eits;  // (table id, service id)
  ~Tables() {
    if (pat) dvbpsi_pat_delete(pat);
    for (auto& [k, t] : pmts) dvbpsi_pmt_delete(t);
    for (auto& [k, t] : sdts) dvbpsi_sdt_delete(t);
    if (nit) dvbpsi_nit_delete(nit);
    for (auto& [k, t] : eits) dvbpsi_eit_delete(t);
  }
};

// Takes ownership of the table in either case: it goes into the empty slot or is deleted at once.
// The slot is a reference, so a map entry that operator[] has just created as null is filled in
// place.
template <class T>
void Keep(T*& slot, T* table, void (*del)(T*)) {
  if (slot) del(table);  // a repeat of the same version is not announced; keep the first anyway
  else slot = table;
}

// The callbacks get back as d the pointer given when the decoder was attached. It must point to a
// Tables, as the cast is unchecked.
void OnPat(void* d, dvbpsi_pat_t* t) { Keep(static_cast<Tables*>(d)->pat, t, dvbpsi_pat_delete); }
void OnPmt(void* d, dvbpsi_pmt_t* t) { Keep(static_cast<Tables*>(d)->pmts[t->i_program_number], t, dvbpsi_pmt_delete); }
void OnSdt(void* d, dvbpsi_sdt_t* t) { Keep(static_cast<Tables*>(d)->sdts[t->i_extension], t, dvbpsi_sdt_delete); }
void OnNit(void* d, dvbpsi_nit_t* t) { Keep(static_cast<Tables*>(d)->nit, t, dvbpsi_nit_delete); }
// The table id is part of the key because present/following (0x4E) and schedule (0x50) tables of
// one service share the same extension, the service id.
void OnEit(void* d, dvbpsi_eit_t* t) {
  Keep(static_cast<Tables*>(d)->eits[{t->i_table_id, t->i_extension}], t, dvbpsi_eit_delete);
}
// Called by the demultiplexer for a subtable it has no decoder for yet. It attaches the one that
// fits the table id: SDT actual and other, NIT actual, and the whole EIT range. Other tables on
// these PIDs get no decoder and are ignored.
void NewSubtable(dvbpsi_t* h, uint8_t table, uint16_t extension, void* d) {
  if (table == 0x42 || table == 0x46) dvbpsi_sdt_attach(h, table, extension, OnSdt, d);
  if (table == 0x40) dvbpsi_nit_attach(h, table, extension, OnNit, d);
  if (table >= 0x4E && table <= 0x6F) dvbpsi_eit_attach(h, table, extension, OnEit, d);
}

// One decoder per PID; libdvbpsi wants it detached before the handle goes.
struct Handle {
  // detach stays null until a decoder has been attached, so a handle whose attach failed is just
  // deleted.
  Handle() : h(dvbpsi_new(nullptr, DVBPSI_MSG_NONE)) {}
  ~Handle() {
    if (detach) detach(h);
    dvbpsi_delete(h);
  }
  dvbpsi_t* h;
  void (*detach)(dvbpsi_t*) = nullptr;
};

// Gives the first descriptor with the tag, or null when the list is empty or has none. Further
// descriptors with the same tag are not looked at.
dvbpsi_descriptor_t* Find(dvbpsi_descriptor_t* d, uint8_t tag) {
  for (; d; d = d->p_next)
    if (d->i_tag == tag) return d;
  return nullptr;
}

// No character set is decoded: texts are compared byte for byte as sent, including a code page
// marker.
std::string Text(const uint8_t* bytes, size_t n) { return std::string(reinterpret_cast<const char*>(bytes), n); }
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds the 40-bit start time of an EIT event: 16 bits of Modified Julian Date, then hours,
// minutes and seconds in BCD. 40587 is the date of 1 January 1970. For utc 131400, which is day 1
// at 12:30:00, the result is 0x9E8C123000. Times before 1970 would give negative remainders and
// are not supported.
uint64_t StartField(int64_t utc) {
  auto bcd = [](int v) { return uint64_t(v / 10 << 4 | v % 10); };
  const int64_t s = utc % 86400;
  return uint64_t(40587 + utc / 86400) << 24 | bcd(int(s / 3600)) << 16 | bcd(int(s / 60 % 60)) << 8 | bcd(int(s % 60));
}

using Handles = std::map<uint16_t, std::unique_ptr<Handle>>;

// Two passes, as the looping source plays it: the schedule goes round once a pass.
void Push(const Multiplex& mux, Handles& handles) {
  // An ASSERT failure here returns from Push alone, so the caller goes on with whatever tables it
  // has and must check for them.
  std::string ts;
  ASSERT_TRUE(rtl::ReadFileBytes(DemoPath(mux), ts));
  // The offset runs over twice the file size and wraps with the modulo. The second pass starts on
  // a packet boundary just when the file is a whole number of 188-byte packets. An empty file
  // never enters the loop, so the modulo does not divide by zero.
  for (size_t at = 0; at + 188 <= 2 * ts.size(); at += 188) {
    auto* p = reinterpret_cast<uint8_t*>(ts.data() + at % ts.size());
    // The PID is 13 bits wide; the mask removes the three flag bits above it. The bytes 0x40 0x11
    // give PID 0x0011.
    const uint16_t pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
    auto found = handles.find(pid);
    // Packets of PIDs without a handle, such as audio and video, are passed over.
    if (found != handles.end()) dvbpsi_packet_push(found->second->h, p);
  }
}

// Creates the handle on first use. The reference stays valid while more PIDs are added, since map
// entries do not move.
Handle& HandleFor(Handles& handles, uint16_t pid) {
  auto& h = handles[pid];
  if (!h) h = std::make_unique<Handle>();
  return *h;
}

// Attaches the decoders, then plays the file through them; the callbacks fill t during Push. The
// handles end with this function while the tables stay with t. It returns nothing because the
// ASSERT macros need a void function.
void Decode(const Multiplex& mux, Tables& t) {
  Handles handles;
  auto handle = [&](uint16_t pid) -> Handle& { return HandleFor(handles, pid); };
  ASSERT_TRUE(dvbpsi_pat_attach(handle(kPatPid).h, OnPat, &t));
  // Set after the attach succeeded, so that the destructor detaches just what is there.
  handle(kPatPid).detach = dvbpsi_pat_detach;
  // Each PMT PID gets a decoder for one program number, so the services of a multiplex must not
  // share a PMT PID.
  for (const Service& s : mux.services) {
    ASSERT_TRUE(dvbpsi_pmt_attach(handle(s.pmtPid).h, s.id, OnPmt, &t));
    handle(s.pmtPid).detach = dvbpsi_pmt_detach;
  }
  // These PIDs carry several subtables, so they get a demultiplexer that asks NewSubtable for a
  // decoder per table id and extension.
  for (uint16_t pid : {kNitPid, kSdtPid, kEitPid}) {
    ASSERT_TRUE(dvbpsi_AttachDemux(handle(pid).h, NewSubtable, &t));
    handle(pid).detach = dvbpsi_DetachDemux;
  }
  Push(mux, handles);
}

}  // namespace

TEST(DemoCrosscheck, LibdvbpsiDecodesTheServiceInformationAsWritten) {
  for (const Multiplex& mux : DemoLineup()) {
    // The ATSC multiplex is described by PSIP tables instead and has its own test below.
    if (mux.delivery == Delivery::Atsc) continue;
    SCOPED_TRACE(mux.file);
    Tables t;
    Decode(mux, t);
    // PAT: the NIT and every service's PMT.
    ASSERT_TRUE(t.pat);
    EXPECT_EQ(t.pat->i_ts_id, mux.transportStreamId);
    std::map<uint16_t, uint16_t> programs;
    // Program number 0 stands for the network PID, not a service. That is why one more entry than
    // there are services is expected.
    for (auto* p = t.pat->p_first_program; p; p = p->p_next) programs[p->i_number] = p->i_pid;
    EXPECT_EQ(programs[0], kNitPid);
    EXPECT_EQ(programs.size(), mux.services.size() + 1);
    for (const Service& s : mux.services) {
      SCOPED_TRACE(s.name);
      EXPECT_EQ(programs[s.id], s.pmtPid);
      // PMT: PCR PID, streams with their languages, teletext pages, subtitles, CA.
      ASSERT_TRUE(t.pmts.count(s.id));
      dvbpsi_pmt_t* pmt = t.pmts[s.id];
      EXPECT_EQ(pmt->i_pcr_pid, s.PcrPid());
      auto* ca = Find(pmt->p_first_descriptor, 0x09);
      // A scrambled service must have a CA descriptor and a clear one must not.
      ASSERT_EQ(ca != nullptr, s.scrambled);
      if (ca) {
        auto* dr = dvbpsi_DecodeCADr(ca);
        ASSERT_TRUE(dr);
        EXPECT_EQ(dr->i_ca_system_id, kDemoCaSystem);
        EXPECT_EQ(dr->i_ca_pid, kDemoEcmPid);
      }
      size_t k = 0;
      for (auto* es = pmt->p_first_es; es; es = es->p_next, ++k) {
        // Stops before the index runs past the lineup. A stream missing from the PMT is caught by
        // the count after the loop.
        ASSERT_LT(k, s.streams.size());
        const Elementary& e = s.streams[k];
        EXPECT_EQ(es->i_pid, e.pid);
        if (e.codec == Codec::Teletext) {
          auto* dr = dvbpsi_DecodeTeletextDr(Find(es->p_first_descriptor, 0x56));
          ASSERT_TRUE(dr);
          // The descriptor lists the initial page (type 1, magazine 1) and the subtitle page (type
          // 2). The page number holds tens and units as two hex digits, so page 888 reads 0x88
          // here.
          ASSERT_EQ(dr->i_pages_number, 2);
          EXPECT_EQ(Text(dr->p_pages[0].i_iso6392_language_code, 3), e.language);
          EXPECT_EQ(dr->p_pages[0].i_teletext_type, 1);
          EXPECT_EQ(dr->p_pages[0].i_teletext_magazine_number, 1);
          EXPECT_EQ(dr->p_pages[1].i_teletext_type, 2);
          EXPECT_EQ(dr->p_pages[1].i_teletext_page_number, 0x88);
        } else if (e.codec == Codec::DvbSub) {
          auto* dr = dvbpsi_DecodeSubtitlingDr(Find(es->p_first_descriptor, 0x59));
          ASSERT_TRUE(dr);
          ASSERT_EQ(dr->i_subtitles_number, 1);
          EXPECT_EQ(Text(dr->p_subtitle[0].i_iso6392_language_code, 3), e.language);
          EXPECT_EQ(dr->p_subtitle[0].i_composition_page_id, 1);
        } else if (!e.language.empty()) {
          auto* dr = dvbpsi_DecodeISO639Dr(Find(es->p_first_descriptor, 0x0A));
          ASSERT_TRUE(dr);
          EXPECT_EQ(Text(dr->code[0].iso_639_code, 3), e.language);
          // The AC-3 descriptor (0x6A) has to be on AC-3 streams and on none of the other streams
          // that reach this branch.
          EXPECT_EQ(Find(es->p_first_descriptor, 0x6A) != nullptr, e.codec == Codec::Ac3);
        }
      }
      EXPECT_EQ(k, s.streams.size());
      // EIT present/following: the event at the demo time and the next; the schedule: the whole day.
      const auto events = DemoEvents(s);
      // The next event is read as now + 1 below, so the demo time must not fall into the last
      // event of the day.
      const size_t now = EventAt(events, kDemoTime);
      ASSERT_TRUE(t.eits.count({0x4E, s.id}));
      dvbpsi_eit_t* pf = t.eits[{0x4E, s.id}];
      EXPECT_EQ(pf->i_ts_id, mux.transportStreamId);
      EXPECT_EQ(pf->i_network_id, mux.originalNetworkId);
      std::vector<dvbpsi_eit_event_t*> got;
      for (auto* ev = pf->p_first_event; ev; ev = ev->p_next) got.push_back(ev);
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0]->i_event_id, events[now].id);
      EXPECT_EQ(got[0]->i_start_time, StartField(events[now].start));
      // Durations are BCD hours, minutes and seconds: 0x003000 is 00:30:00. Running status 4 means
      // running.
      EXPECT_EQ(got[0]->i_duration, 0x003000u);
      EXPECT_EQ(got[0]->i_running_status, 4);
      EXPECT_EQ(got[0]->b_free_ca, s.scrambled);
      EXPECT_EQ(got[1]->i_event_id, events[now + 1].id);
      auto* title = dvbpsi_DecodeShortEventDr(Find(got[0]->p_first_descriptor, 0x4D));
      ASSERT_TRUE(title);
      EXPECT_EQ(Text(title->i_event_name, title->i_event_name_length), Text(DvbText(events[now].title)));
      // Table id 0x50 covers the first four days of a schedule, so the whole demo day is expected
      // in this one table.
      ASSERT_TRUE(t.eits.count({0x50, s.id}));
      size_t scheduled = 0;
      // Compares by position: the events must come out of the sections in the order of DemoEvents.
      for (auto* ev = t.eits[{0x50, s.id}]->p_first_event; ev; ev = ev->p_next, ++scheduled)
        ASSERT_EQ(ev->i_start_time, StartField(events[scheduled].start));
      EXPECT_EQ(scheduled, events.size());
    }
    // SDT actual and other: names and providers as sent, free CA where scrambled.
    std::vector<const Multiplex*> described{&mux};
    for (const Multiplex* other : SameNetwork(mux)) described.push_back(other);
    EXPECT_EQ(t.sdts.size(), described.size());
    for (const Multiplex* m : described) {
      ASSERT_TRUE(t.sdts.count(m->transportStreamId));
      dvbpsi_sdt_t* sdt = t.sdts[m->transportStreamId];
      // Compares addresses, not contents: the multiplex being read is described by the actual
      // table (0x42), its neighbours by the other one (0x46).
      EXPECT_EQ(sdt->i_table_id, m == &mux ? 0x42 : 0x46);
      EXPECT_EQ(sdt->i_network_id, m->originalNetworkId);
      size_t k = 0;
      for (auto* sv = sdt->p_first_service; sv; sv = sv->p_next, ++k) {
        ASSERT_LT(k, m->services.size());
        const Service& s = m->services[k];
        EXPECT_EQ(sv->i_service_id, s.id);
        EXPECT_EQ(sv->b_free_ca, s.scrambled);
        auto* dr = dvbpsi_DecodeServiceDr(Find(sv->p_first_descriptor, 0x48));
        ASSERT_TRUE(dr);
        // Radio wins over the codec; otherwise the first stream decides, H.264 giving the HD type
        // 0x19 and anything else 0x01. The video must therefore be the first stream of a
        // television service.
        EXPECT_EQ(dr->i_service_type, s.radio ? 0x02 : s.streams[0].codec == Codec::H264 ? 0x19 : 0x01);
        EXPECT_EQ(Text(dr->i_service_name, dr->i_service_name_length), Text(DvbText(s.name, s.nameCodePage)));
        EXPECT_EQ(Text(dr->i_service_provider_name, dr->i_service_provider_name_length), Text(DvbText(s.provider)));
      }
      EXPECT_EQ(k, m->services.size());
    }
    // NIT: the network and a delivery descriptor per multiplex that matches the world.
    ASSERT_TRUE(t.nit);
    EXPECT_EQ(t.nit->i_network_id, mux.networkId);
    auto* name = dvbpsi_DecodeNetworkNameDr(Find(t.nit->p_first_descriptor, 0x40));
    ASSERT_TRUE(name);
    EXPECT_EQ(Text(name->i_name_byte, name->i_name_length), mux.networkName);
    size_t k = 0;
    for (auto* ts = t.nit->p_first_ts; ts; ts = ts->p_next, ++k) {
      ASSERT_LT(k, described.size());
      const Multiplex& m = *described[k];
      EXPECT_EQ(ts->i_ts_id, m.transportStreamId);
      if (m.delivery == Delivery::Satellite) {
        auto* dr = dvbpsi_DecodeSatDelivSysDr(Find(ts->p_first_descriptor, 0x43));
        ASSERT_TRUE(dr);
        // Satellite frequencies are BCD in steps of 10 kHz: 11836 MHz is sent as 01183600. The
        // orbital position is BCD in tenths of a degree, so 192 (19.2 degrees) becomes 0x0192.
        EXPECT_EQ(dr->i_frequency, m.frequency == 11836 ? 0x01183600u : 0x01176600u);
        EXPECT_EQ(dr->i_orbital_position, m.orbital == 192 ? 0x0192 : 0x0130);
        EXPECT_EQ(dr->i_west_east_flag, 1);
        EXPECT_EQ(dr->i_polarization, m.polarisation == 'H' ? 0 : 1);
        EXPECT_EQ(dr->i_modulation_system, m.s2 ? 1 : 0);
        // BCD in steps of 100 symbols per second: 0275000 is 27.5 Msymbol/s.
        EXPECT_EQ(dr->i_symbol_rate, 0x0275000u);
      } else if (m.delivery == Delivery::Cable) {
        auto* dr = dvbpsi_DecodeCableDelivSysDr(Find(ts->p_first_descriptor, 0x44));
        ASSERT_TRUE(dr);
        // Cable frequencies are BCD in steps of 100 Hz, so 03460000 is 346 MHz. The symbol rate
        // below, 0069000, is 6.9 Msymbol/s.
        EXPECT_EQ(dr->i_frequency, 0x03460000u);
        EXPECT_EQ(dr->i_modulation, 3);  // 64-QAM
        EXPECT_EQ(dr->i_symbol_rate, 0x0069000u);
      } else {
        auto* dr = dvbpsi_DecodeTerrDelivSysDr(Find(ts->p_first_descriptor, 0x5A));
        ASSERT_TRUE(dr);
        // Unlike the other two systems this is a plain binary number, in steps of 10 Hz: 50600000
        // is 506 MHz.
        EXPECT_EQ(dr->i_centre_frequency, 50600000u);
        EXPECT_EQ(dr->i_bandwidth, 0);  // 8 MHz
      }
    }
    EXPECT_EQ(k, described.size());
  }
}

TEST(DemoCrosscheck, LibzvbiReadsTheTeletextPages) {
  for (const Multiplex& mux : DemoLineup())
    for (const Service& s : mux.services)
      for (const Elementary& e : s.streams) {
        if (e.codec != Codec::Teletext) continue;
        SCOPED_TRACE(s.name);
        std::string ts;
        ASSERT_TRUE(rtl::ReadFileBytes(DemoPath(mux), ts));
        std::vector<uint8_t> pid;
        // A teletext page is complete when the next header arrives, so the second pass closes the
        // page that was last in the file. The low PID byte goes through uint8_t because a signed
        // char above 0x7F would spoil the comparison.
        for (int pass = 0; pass < 2; ++pass)
          for (size_t at = 0; at + 188 <= ts.size(); at += 188)
            if (((ts[at + 1] & 0x1F) << 8 | uint8_t(ts[at + 2])) == e.pid) pid.insert(pid.end(), &ts[at], &ts[at] + 188);
        ASSERT_FALSE(pid.empty());
        testing_zvbi::Zvbi zvbi;
        zvbi.Feed(pid);
        // The texts are what a receiver shows after applying the national character set: the bytes
        // Gr|~e are expected as Größe. Page 102 stops before its subpage number, as either subpage
        // may be the one found.
        struct Expect {
          int page, sub, row;
          std::u32string text;
        } expects[] = {
            {100, 0, 3, U" 101  Nachrichten"},
            {101, 0, 3, U" Größe und Maß für Äpfel"},
            {101, 0, 4, U" aus Österreich"},
            {102, 0, 1, U" Météo "},
        };
        for (const Expect& x : expects) {
          std::vector<std::u32string> rows;
          std::array<int, 6> links{};
          ASSERT_TRUE(zvbi.Fetch(x.page, x.sub, rows, links)) << x.page << "/" << x.sub;
          // Just the beginning of the row is compared; what follows the expected text does not
          // matter.
          EXPECT_EQ(rows[size_t(x.row)].substr(0, x.text.size()), x.text) << x.page << "/" << x.sub << " row " << x.row;
          // The first link comes from the links line that is sent for page 100 alone.
          if (x.page == 100) EXPECT_EQ(links[0], 101);
        }
        // Page 102 goes round its two subpages: the one sent last is either.
        std::vector<std::u32string> rows;
        std::array<int, 6> links{};
        ASSERT_TRUE(zvbi.Fetch(102, 0, rows, links));
        EXPECT_TRUE(rows[3].starts_with(U" Forêt: pluie légère") || rows[3].starts_with(U" Château: soleil")) << "102";
        // The subtitle page 888 is not in libzvbi's page cache (it shows subtitles
        // through its own caption path), so only the pages above are compared.
      }
}

namespace {

// The counterpart of Tables for the ATSC multiplex: filled by the callbacks below, owner of the
// tables, not to be copied.
struct Psip {
  dvbpsi_atsc_mgt_t* mgt = nullptr;
  dvbpsi_atsc_vct_t* vct = nullptr;
  dvbpsi_atsc_stt_t* stt = nullptr;
  std::map<uint16_t, dvbpsi_atsc_eit_t*> eits;  // by source id
  std::map<uint32_t, dvbpsi_atsc_ett_t*> etts;  // by ETM id
  ~Psip() {
    if (mgt) dvbpsi_atsc_DeleteMGT(mgt);
    if (vct) dvbpsi_atsc_DeleteVCT(vct);
    if (stt) dvbpsi_atsc_DeleteSTT(stt);
    for (auto& [k, e] : eits) dvbpsi_atsc_DeleteEIT(e);
    for (auto& [k, e] : etts) dvbpsi_atsc_DeleteETT(e);
  }
};

void OnMgt(void* d, dvbpsi_atsc_mgt_t* t) { Keep(static_cast<Psip*>(d)->mgt, t, dvbpsi_atsc_DeleteMGT); }
void OnVct(void* d, dvbpsi_atsc_vct_t* t) { Keep(static_cast<Psip*>(d)->vct, t, dvbpsi_atsc_DeleteVCT); }
void OnStt(void* d, dvbpsi_atsc_stt_t* t) { Keep(static_cast<Psip*>(d)->stt, t, dvbpsi_atsc_DeleteSTT); }
// One EIT is kept per source id, which is enough while the multiplex carries EIT-0 alone.
void OnAtscEit(void* d, dvbpsi_atsc_eit_t* t) { Keep(static_cast<Psip*>(d)->eits[t->i_source_id], t, dvbpsi_atsc_DeleteEIT); }
void OnEtt(void* d, dvbpsi_atsc_ett_t* t) { Keep(static_cast<Psip*>(d)->etts[t->i_etm_id], t, dvbpsi_atsc_DeleteETT); }
// Serves all three PSIP PIDs, since the table id alone decides which decoder is attached.
void NewPsipSubtable(dvbpsi_t* h, uint8_t table, uint16_t extension, void* d) {
  if (table == 0xC7) dvbpsi_atsc_AttachMGT(h, table, extension, OnMgt, d);
  if (table == 0xC8) dvbpsi_atsc_AttachVCT(h, table, extension, OnVct, d);
  if (table == 0xCD) dvbpsi_atsc_AttachSTT(h, table, extension, OnStt, d);
  if (table == 0xCB) dvbpsi_atsc_AttachEIT(h, table, extension, OnAtscEit, d);
  if (table == 0xCC) dvbpsi_atsc_AttachETT(h, table, extension, OnEtt, d);
}

}  // namespace

TEST(DemoCrosscheck, LibdvbpsiDecodesThePsipOfTheAtscMultiplex) {
  for (const Multiplex& mux : DemoLineup()) {
    if (mux.delivery != Delivery::Atsc) continue;
    Psip t;
    {
      // The inner scope detaches and deletes the decoders before the checks begin; the tables they
      // delivered stay with t.
      Handles handles;
      for (uint16_t pid : {kPsipBasePid, kAtscEitPid, kAtscEttPid}) {
        ASSERT_TRUE(dvbpsi_AttachDemux(HandleFor(handles, pid).h, NewPsipSubtable, &t));
        HandleFor(handles, pid).detach = dvbpsi_DetachDemux;
      }
      Push(mux, handles);
    }
    // MGT: the VCT, EIT-0 and its ETT where the generator put them.
    ASSERT_TRUE(t.mgt);
    std::map<uint16_t, uint16_t> pids;
    for (auto* e = t.mgt->p_first_table; e; e = e->p_next) pids[e->i_table_type] = e->i_table_type_pid;
    // The whole map is compared, so a table type too many fails as well as a missing one.
    EXPECT_EQ(pids, (std::map<uint16_t, uint16_t>{{0x0000, kPsipBasePid}, {0x0100, kAtscEitPid}, {0x0200, kAtscEttPid}}));
    // VCT: a terrestrial channel per service with its number, name and program.
    ASSERT_TRUE(t.vct);
    EXPECT_FALSE(t.vct->b_cable_vct);
    size_t k = 0;
    for (auto* c = t.vct->p_first_channel; c; c = c->p_next, ++k) {
      ASSERT_LT(k, mux.services.size());
      const Service& s = mux.services[k];
      // The short name is seven 16-bit characters, high byte first. Taking the low bytes and
      // skipping zeros gives the name without its padding, which works for ASCII names of up to
      // seven characters.
      std::string name;
      for (int i = 0; i < 14; i += 2)
        if (c->i_short_name[i + 1]) name += char(c->i_short_name[i + 1]);
      EXPECT_EQ(name, s.name);
      EXPECT_EQ(c->i_major_number, kAtscMajor);
      // Minor numbers count from 1 in lineup order, so the first service has minor number 1.
      EXPECT_EQ(c->i_minor_number, k + 1);
      EXPECT_EQ(c->i_program_number, s.id);
      EXPECT_EQ(c->i_channel_tsid, mux.transportStreamId);
      EXPECT_EQ(c->i_service_type, 0x02);
      EXPECT_FALSE(c->b_hidden);
      // EIT-0: the slot's events, each with an extended text in the ETT.
      ASSERT_TRUE(t.eits.count(c->i_source_id));
      size_t events = 0;
      for (auto* e = t.eits[c->i_source_id]->p_first_event; e; e = e->p_next, ++events) {
        EXPECT_EQ(e->i_length_seconds, 1800u);
        EXPECT_EQ(e->i_etm_location, 1);
        // Start times count GPS seconds, which run ahead of UTC by the leap second offset.
        // 315964800, the GPS epoch in Unix time, is a multiple of 1800, so an event on the half
        // hour leaves just the offset as remainder: 18 for an offset of 18.
        EXPECT_EQ(e->i_start_time % 1800, uint32_t(kGpsUtcOffset + 315964800u) % 1800) << "on the half hour";
        // An event's text id has the source id in the upper 16 bits, then the event id, then the
        // bits 10. Source 1 with event 5 gives 0x00010016.
        const uint32_t etm = uint32_t(c->i_source_id) << 16 | uint32_t(e->i_event_id) << 2 | 2;
        EXPECT_TRUE(t.etts.count(etm)) << "event " << e->i_event_id;
      }
      // Six half-hour events fill the three-hour slot of EIT-0.
      EXPECT_EQ(events, 6u);
    }
    EXPECT_EQ(k, mux.services.size());
    ASSERT_TRUE(t.stt);
    EXPECT_EQ(t.stt->i_gps_utc_offset, kGpsUtcOffset);
    // Unix time is moved to the GPS epoch and then advanced by the leap second offset.
    EXPECT_EQ(t.stt->i_system_time, uint32_t(kDemoTime - 315964800 + kGpsUtcOffset));
  }
}

}  // namespace broadcast_crosscheck
