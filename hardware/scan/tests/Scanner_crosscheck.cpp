// The channel scanner against libdvbpsi (an independent implementation) on
// the same transport streams: a multi-program stream muxed by ffmpeg, and
// tables made by libdvbpsi's own generators.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/Dvbpsi.h"

#include "hardware/scan/UScanner.h"
#include "hardware/tests/FakeDevice.h"
#include "hardware/scan/tests/ScanFeed.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "testing/TsBuilder.h"

namespace hardware::test {
namespace {

using testing_support::TsPacket;

// What libdvbpsi decodes from a stream.
struct TheirService {
  // The PAT callback creates the record with its program and PMT PID; the rest waits for the PMT,
  // and hasPmt tells whether one came.
  uint16_t program = 0, pmtPid = 0, pcrPid = 0;
  bool hasPmt = false;
  struct Es {
    uint8_t type;
    uint16_t pid;
    std::string language;
    bool ac3Registration;
  };
  std::vector<Es> streams;
};

struct TheirSdtEntry {
  std::string name, provider;
  bool freeCa = false;
};

// Filled by the libdvbpsi callbacks, which get its address as their data pointer. It must
// therefore stay in one place while packets are pushed. It also owns the decoder handles.
struct Theirs {
  std::vector<TheirService> services;  // PAT order, network PID left out
  std::map<uint16_t, TheirSdtEntry> sdt;
  uint16_t networkId = 0;
  dvbpsi_t* pat = nullptr;
  dvbpsi_t* sdtHandle = nullptr;
  std::map<uint16_t, dvbpsi_t*> pmts;  // by PMT PID (one handle per program here)

  // Each decoder is detached before its handle is deleted, since deleting the handle does not free
  // what was attached to it.
  ~Theirs() {
    if (pat) {
      dvbpsi_pat_detach(pat);
      dvbpsi_delete(pat);
    }
    for (auto& [pid, h] : pmts) {
      dvbpsi_pmt_detach(h);
      dvbpsi_delete(h);
    }
    if (sdtHandle) {
      dvbpsi_DetachDemux(sdtHandle);
      dvbpsi_delete(sdtHandle);
    }
  }
};

// Finds the record by program number and fills it once, so a repeated PMT cannot append the same
// streams again.
void OnPmt(void* data, dvbpsi_pmt_t* pmt) {
  auto& theirs = *static_cast<Theirs*>(data);
  for (TheirService& s : theirs.services) {
    if (s.program != pmt->i_program_number || s.hasPmt) continue;
    s.hasPmt = true;
    s.pcrPid = pmt->i_pcr_pid;
    for (const dvbpsi_pmt_es_t* es = pmt->p_first_es; es; es = es->p_next) {
      TheirService::Es e{es->i_type, es->i_pid, {}, false};
      for (const dvbpsi_descriptor_t* d = es->p_first_descriptor; d; d = d->p_next) {
        // Only the first language of the descriptor is taken: three letters, with the audio type
        // byte behind them left out.
        if (d->i_tag == 0x0A && d->i_length >= 3) e.language.assign(reinterpret_cast<const char*>(d->p_data), 3);
        // Stream type 0x81 lies in the user private range, so off ATSC the registration descriptor
        // is what tells AC-3.
        if (d->i_tag == 0x05 && d->i_length >= 4 && std::string(reinterpret_cast<const char*>(d->p_data), 4) == "AC-3")
          e.ac3Registration = true;
      }
      s.streams.push_back(e);
    }
  }
  // The callback owns the decoded table and has to free it; the same holds for the PAT and the
  // SDT.
  dvbpsi_pmt_delete(pmt);
}

void OnPat(void* data, dvbpsi_pat_t* pat) {
  auto& theirs = *static_cast<Theirs*>(data);
  // Only the first PAT builds the list, so a later version cannot add its programs a second time.
  if (theirs.services.empty())
    for (const dvbpsi_pat_program_t* p = pat->p_first_program; p; p = p->p_next) {
      // Program 0 gives the network PID and is no service.
      if (p->i_number == 0) continue;
      TheirService service;
      service.program = p->i_number;
      service.pmtPid = p->i_pid;
      theirs.services.push_back(std::move(service));
      if (theirs.pmts.count(p->i_pid)) continue;
      dvbpsi_t* h = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
      // The PMT decoder comes into being with the PAT, so PMT packets that precede the first PAT
      // in the stream are not decoded.
      dvbpsi_pmt_attach(h, p->i_number, OnPmt, data);
      theirs.pmts[p->i_pid] = h;
    }
  dvbpsi_pat_delete(pat);
}

void OnSdt(void* data, dvbpsi_sdt_t* sdt) {
  auto& theirs = *static_cast<Theirs*>(data);
  theirs.networkId = sdt->i_network_id;
  for (const dvbpsi_sdt_service_t* s = sdt->p_first_service; s; s = s->p_next) {
    TheirSdtEntry e;
    e.freeCa = s->b_free_ca;
    for (dvbpsi_descriptor_t* d = s->p_first_descriptor; d; d = d->p_next)
      if (d->i_tag == 0x48)
        if (const dvbpsi_service_dr_t* sd = dvbpsi_DecodeServiceDr(d)) {
          e.provider.assign(reinterpret_cast<const char*>(sd->i_service_provider_name), sd->i_service_provider_name_length);
          e.name.assign(reinterpret_cast<const char*>(sd->i_service_name), sd->i_service_name_length);
        }
    // emplace keeps the first entry for a service ID when the table comes again.
    theirs.sdt.emplace(s->i_service_id, e);
  }
  dvbpsi_sdt_delete(sdt);
}

// Called by the demux for each subtable it meets on the PID. Only 0x42, the SDT of the actual
// transport stream, gets a decoder; services of other streams stay out of the comparison.
void NewSubtable(dvbpsi_t* h, uint8_t tableId, uint16_t extension, void* data) {
  if (tableId == 0x42) dvbpsi_sdt_attach(h, tableId, extension, OnSdt, data);
}

// Pushes each packet to the decoder of its PID, in stream order. The result lives on the heap
// because the attached callbacks hold its address.
std::unique_ptr<Theirs> Decode(const std::vector<TsPacket>& packets) {
  auto theirs = std::make_unique<Theirs>();
  theirs->pat = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
  dvbpsi_pat_attach(theirs->pat, OnPat, theirs.get());
  theirs->sdtHandle = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
  dvbpsi_AttachDemux(theirs->sdtHandle, NewSubtable, theirs.get());
  for (const TsPacket& p : packets) {
    // The PID is 13 bits over two bytes, below three flag bits: 0x41 0x02 gives 0x102.
    const uint16_t pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
    auto* packet = const_cast<uint8_t*>(p.data());
    if (pid == 0) dvbpsi_packet_push(theirs->pat, packet);
    if (pid == 0x11) dvbpsi_packet_push(theirs->sdtHandle, packet);
    // Searched afresh for each packet, since the PAT pushed above may just have added handles.
    if (auto h = theirs->pmts.find(pid); h != theirs->pmts.end()) dvbpsi_packet_push(h->second, packet);
  }
  return theirs;
}

// Cuts the file into 188-byte packets from its first byte, without looking for sync. A rest at the
// end is dropped: 400 bytes give two packets and leave 24. An unreadable file fails the test and
// gives an empty list.
std::vector<TsPacket> ReadPackets(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(rtl::ReadFileBytes(path, bytes)) << path;
  std::vector<TsPacket> packets(bytes.size() / 188);
  for (size_t i = 0; i < packets.size(); ++i) std::copy_n(bytes.begin() + long(i * 188), 188, packets[i].begin());
  return packets;
}

// Copies the generated sections into plain byte vectors and frees the list, which the caller must
// not use again.
std::vector<std::vector<uint8_t>> Sections(dvbpsi_psi_section_t* list) {
  std::vector<std::vector<uint8_t>> out;
  // p_payload_end points at the CRC, so four more bytes make the section whole.
  for (auto* s = list; s; s = s->p_next) out.emplace_back(s->p_data, s->p_payload_end + 4);
  dvbpsi_DeletePSISections(list);
  return out;
}

class ScannerCrosscheck : public ::testing::Test {
protected:
  // Runs the three phases on the packets played in a loop.
  TScanner& Scan(const std::vector<TsPacket>& packets) {
    // Looped, because each phase waits for its tables anew and may start anywhere in the stream.
    feed.Play(packets, true);
    scanner = std::make_unique<TScanner>(&device);
    EXPECT_TRUE(scanner->ScanPAT());
    EXPECT_TRUE(scanner->ScanPMT());
    EXPECT_TRUE(scanner->ScanSDT());
    return *scanner;
  }

  // The order of the members matters: the clock is in place before the device and the feed use it,
  // and the scanner, which points at the device, is destroyed first.
  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock use{clock};
  TFakeDevice device;
  TScanFeed feed{device};
  std::unique_ptr<TScanner> scanner;
};

// The audio streams the scanner takes from a PMT as libdvbpsi listed it, for a satellite tuner.
std::vector<const TheirService::Es*> AudioOf(const TheirService& s) {
  // The pointers lead into the service's own stream list, so they are good only as long as that
  // record is.
  std::vector<const TheirService::Es*> audio;
  for (const TheirService::Es& e : s.streams)
    if (e.type == 0x03 || e.type == 0x04 || e.type == 0x0F || e.type == 0x11 || (e.type == 0x81 && e.ac3Registration))
      audio.push_back(&e);
  return audio;
}

TEST_F(ScannerCrosscheck, AMultiProgramStreamMuxedByFfmpeg) {
  const auto packets = ReadPackets(std::string(SCAN_FIXTURES) + "/multi_program.ts");
  const auto theirs = Decode(packets);
  // Checked before the comparison, so that a fixture libdvbpsi cannot read is not mistaken for a
  // fault of the scanner.
  ASSERT_EQ(theirs->services.size(), 3u);
  const TScanner& ours = Scan(packets);

  ASSERT_EQ(ours.ServiceCount(), 3);
  for (size_t i = 0; i < 3; ++i) {
    const TheirService& t = theirs->services[i];
    const dvb::TPMTInfo& s = ours.Services()[i];
    SCOPED_TRACE(t.program);
    ASSERT_TRUE(t.hasPmt);
    EXPECT_EQ(s.ServiceId, t.program);
    EXPECT_EQ(s.PmtPid, t.pmtPid);
    EXPECT_EQ(s.PcrPid, t.pcrPid);
    // The scanner keeps the first video stream in PMT order, so the expectation does the same; 0
    // stands for none.
    uint16_t video = 0;
    for (const auto& e : t.streams)
      if (video == 0 && (e.type == 0x01 || e.type == 0x02 || e.type == 0x1B)) video = e.pid;
    EXPECT_EQ(s.VideoPid, video);
    const auto audio = AudioOf(t);
    ASSERT_EQ(s.AudioCount, int32_t(audio.size()));
    for (size_t k = 0; k < audio.size(); ++k) {
      EXPECT_EQ(s.AudioPids[k], audio[k]->pid);
      EXPECT_EQ(s.AudioLanguages[k], audio[k]->language);
      const uint8_t kind = audio[k]->type == 0x81 ? dvb::AudioAC3
                           : audio[k]->type == 0x0F || audio[k]->type == 0x11 ? dvb::AudioAAC
                                                                               : dvb::AudioMpeg;
      EXPECT_EQ(s.AudioTypes[k], kind);
    }
    // at() throws for a service the SDT does not name, which fails the test instead of comparing
    // with empty names.
    const TheirSdtEntry& named = theirs->sdt.at(t.program);
    EXPECT_EQ(s.ServiceName, named.name);
    EXPECT_EQ(s.ProviderName, named.provider);
    EXPECT_EQ(s.NetworkId, theirs->networkId);
  }
  // What the fixture was made with, so the comparison is not between two empty sides.
  EXPECT_EQ(ours.Services()[0].AudioCount, 2);
  EXPECT_EQ(ours.Services()[0].AudioTypes[1], dvb::AudioAC3);
  EXPECT_EQ(ours.Services()[1].AudioTypes[0], dvb::AudioAAC);
  EXPECT_EQ(ours.Services()[2].VideoPid, 0);
}

// A PAT of `programs` programs and the network PID, and an SDT naming two PAT
// services (one with free CA mode) and a service the PAT does not list, all
// made by libdvbpsi.
std::vector<TsPacket> GeneratedTables(uint16_t programs) {
  dvbpsi_t* gen = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
  dvbpsi_pat_t pat;
  dvbpsi_pat_init(&pat, 0x0444, 3, true);
  dvbpsi_pat_program_add(&pat, 0, 0x10);
  // For 200 programs these are the numbers 1001 to 1200 on the PIDs 0x101 to 0x1C8.
  for (uint16_t n = 1; n <= programs; ++n) dvbpsi_pat_program_add(&pat, uint16_t(1000 + n), uint16_t(0x100 + n));
  // 253 is the most programs a PAT section can hold: (1021 - 9) / 4. All 200 programs therefore
  // share one section.
  const auto patSections = Sections(dvbpsi_pat_sections_generate(gen, &pat, 253));
  dvbpsi_pat_empty(&pat);
  dvbpsi_sdt_t sdt;
  dvbpsi_sdt_init(&sdt, 0x42, 0x0444, 1, true, 0x0085);
  const auto addService = [&](uint16_t id, bool freeCa, uint8_t type, const std::string& name) {
    dvbpsi_sdt_service_t* s = dvbpsi_sdt_service_add(&sdt, id, false, true, 4, freeCa);
    // A service descriptor's body: type, provider length and provider, name length and name.
    std::vector<uint8_t> body{type, 4, 'P', 'r', 'o', 'v', uint8_t(name.size())};
    body.insert(body.end(), name.begin(), name.end());
    dvbpsi_sdt_service_descriptor_add(s, 0x48, uint8_t(body.size()), body.data());
  };
  addService(1001, false, 0x01, "Erster");
  addService(1002, true, 0x01, "Zweiter");
  addService(7777, true, 0x02, "Nur im SDT");
  const auto sdtSections = Sections(dvbpsi_sdt_sections_generate(gen, &sdt));
  dvbpsi_sdt_empty(&sdt);
  dvbpsi_delete(gen);

  testing_support::TsWriter ts;
  std::vector<TsPacket> packets = ts.Sections(0, patSections);
  const auto sdtPackets = ts.Sections(0x11, sdtSections);
  packets.insert(packets.end(), sdtPackets.begin(), sdtPackets.end());
  return packets;
}

TEST_F(ScannerCrosscheck, APatOf200ProgramsFromLibdvbpsi) {
  const auto packets = GeneratedTables(200);
  const auto theirs = Decode(packets);
  ASSERT_EQ(theirs->services.size(), 200u);
  // No PMT is on air in these streams, so the PMT phase has to end well on its time-outs alone.
  const TScanner& ours = Scan(packets);
  // The first 128 in PAT order; no room for the SDT-only service.
  ASSERT_EQ(ours.ServiceCount(), MaxScanServices);
  for (size_t i = 0; i < size_t(MaxScanServices); ++i) {
    EXPECT_EQ(ours.Services()[i].ServiceId, theirs->services[i].program);
    EXPECT_EQ(ours.Services()[i].PmtPid, theirs->services[i].pmtPid);
    // The SDT describes only two of these services, yet its network ID applies to the whole
    // transport stream and so to each record.
    EXPECT_EQ(ours.Services()[i].NetworkId, theirs->networkId);
  }
}

TEST_F(ScannerCrosscheck, AnSdtFromLibdvbpsiWithFreeCaModeAndAnSdtOnlyService) {
  const auto packets = GeneratedTables(3);
  const auto theirs = Decode(packets);
  ASSERT_EQ(theirs->sdt.size(), 3u);
  const TScanner& ours = Scan(packets);
  // Three services from the PAT, and behind them the one only the SDT knows.
  ASSERT_EQ(ours.ServiceCount(), 4);
  for (const dvb::TPMTInfo& s : ours.Services()) {
    SCOPED_TRACE(s.ServiceId);
    EXPECT_EQ(s.NetworkId, theirs->networkId);
    // Service 1003 is in the PAT but not in the SDT, so it has only a network ID to compare.
    if (!theirs->sdt.count(s.ServiceId)) continue;
    const TheirSdtEntry& t = theirs->sdt.at(s.ServiceId);
    EXPECT_EQ(s.ServiceName, t.name);
    EXPECT_EQ(s.ProviderName, t.provider);
    // Free CA mode marks PAT services and SDT-only services alike (no PMT here names a CA system).
    EXPECT_EQ((s.Flags & dvb::PmtFlagCA) != 0, t.freeCa);
  }
  const dvb::TPMTInfo& extra = ours.Services()[3];
  EXPECT_EQ(extra.ServiceId, 7777);
  // Without a PMT the service type decides: 0x02 is radio, so the audio flag is set and the video
  // flag is not.
  EXPECT_EQ(extra.Flags & (dvb::PmtFlagScan | dvb::PmtFlagVideo | dvb::PmtFlagAudio),
            dvb::PmtFlagScan | dvb::PmtFlagAudio);
  EXPECT_TRUE(theirs->sdt.at(1002).freeCa) << "what the fixture was made with";
  EXPECT_EQ(ours.Services()[1].ServiceId, 1002);
}

}  // namespace
}  // namespace hardware::test
