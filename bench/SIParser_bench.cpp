// Guide assembly and decoding over a 100 MB EIT-heavy transport stream: our
// TSIParser with the EIT section classes against libdvbpsi's section assembly,
// EIT section decoder and event descriptor decoders on the same packets in the
// same run, every section decoded on both sides, in alternating rounds on one
// core, and the counts of both compared in every round.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

extern "C" {
#include "testing/Dvbpsi.h"

// Exported by libdvbpsi but declared only in its private header.
void dvbpsi_eit_sections_decode(dvbpsi_eit_t* p_eit, dvbpsi_psi_section_t* p_section);
}

#include "bench/BenchRounds.h"
#include "dvbdata/si/SIParser.h"
#include "dvbdata/si/sections/EventInformationSection.h"
#include "testing/TsBuilder.h"

namespace {

constexpr uint16_t EitPid = 0x12;
const size_t TargetBytes = bench::Scaled<size_t>(100u << 20, 1u << 20);

void Text(std::vector<uint8_t>& out, const char* text) {
  const size_t n = std::char_traits<char>::length(text);
  out.push_back(uint8_t(n));
  out.insert(out.end(), text, text + n);
}

// Ten events with a short and an extended event descriptor each.
std::vector<uint8_t> EventLoop(int seed) {
  std::vector<uint8_t> loop;
  for (int i = 0; i < 10; ++i) {
    std::vector<uint8_t> d = {0x4D, 0, 'e', 'n', 'g'};
    Text(d, "The evening news and weather");
    Text(d, "Headlines from home and abroad");
    d[1] = uint8_t(d.size() - 2);
    std::vector<uint8_t> x = {0x4E, 0, 0x00, 'e', 'n', 'g', 0};
    Text(x, "A longer description of the programme, with the people who appear in it, where it was "
            "filmed and what happens next week in the same series.");
    x[1] = uint8_t(x.size() - 2);
    d.insert(d.end(), x.begin(), x.end());
    const uint16_t id = uint16_t(seed * 10 + i);
    std::vector<uint8_t> e = {uint8_t(id >> 8), uint8_t(id), 0xEA, 0x60, 0x20, 0x00, 0x00, 0x00, 0x30, 0x00,
                              uint8_t(0x80 | d.size() >> 8), uint8_t(d.size())};
    loop.insert(loop.end(), e.begin(), e.end());
    loop.insert(loop.end(), d.begin(), d.end());
  }
  return loop;
}

// Schedule tables of 20 services, 8 sections each, with a new version every round.
const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = [] {
    testing_support::TsWriter ts;
    std::vector<uint8_t> out;
    out.reserve(TargetBytes + (1 << 20));
    for (int round = 0; out.size() < TargetBytes; ++round) {
      std::vector<std::vector<uint8_t>> sections;
      for (uint16_t service = 1; service <= 20; ++service) {
        for (uint8_t number = 0; number < 8; ++number) {
          std::vector<uint8_t> body = {0x04, 0x25, 0x00, 0x01, 7, 0x50};
          auto events = EventLoop(number);
          body.insert(body.end(), events.begin(), events.end());
          sections.push_back(testing_support::BuildLongSection({.tableId = 0x50, .extension = service,
                                                                .version = uint8_t(round % 32),
                                                                .sectionNumber = number,
                                                                .lastSectionNumber = 7, .body = body}));
        }
      }
      auto packets = testing_support::Concat(ts.Sections(EitPid, sections));
      out.insert(out.end(), packets.begin(), packets.end());
    }
    return out;
  }();
  return stream;
}

struct TCounts {
  size_t sections = 0, events = 0, descriptors = 0;
  bool operator==(const TCounts&) const = default;
};

double Ours(const std::vector<uint8_t>& stream, TCounts& count) {
  const auto start = bench::Clock::now();
  dvb::TSIParser parser([&](dvb::TSITable& t) {
    auto* eit = static_cast<dvb::TEventInformationSection*>(t.Section.get());
    ++count.sections;
    for (int i = 0; i < eit->EventCount(); ++i) {
      ++count.events;
      count.descriptors += size_t(eit->GetEvent(i)->Count());
    }
  });
  parser.AddFilter(EitPid, 0x50);
  for (size_t at = 0; at + 188 <= stream.size(); at += 188) parser.ProcessPacket(stream.data() + at);
  return bench::Seconds(start);
}

// libdvbpsi's packet assembly checks each section's CRC and hands it to this
// gather callback, which decodes it at once with the library's EIT section
// decoder: every section decoded, as ours are, rather than whole tables only
// once a version repeats.
void GatherEveryEit(dvbpsi_t* h, dvbpsi_psi_section_t* s) {
  auto* count = static_cast<TCounts*>(h->p_sys);
  if (s->i_table_id >= 0x4E && s->i_table_id <= 0x6F && s->p_payload_end - s->p_payload_start >= 6) {
    const uint8_t* p = s->p_payload_start;
    dvbpsi_eit_t* eit = dvbpsi_eit_new(s->i_table_id, s->i_extension, s->i_version, s->b_current_next,
                                       uint16_t(p[0] << 8 | p[1]), uint16_t(p[2] << 8 | p[3]), p[4], p[5]);
    s->p_next = nullptr;
    dvbpsi_eit_sections_decode(eit, s);
    ++count->sections;
    for (dvbpsi_eit_event_t* e = eit->p_first_event; e; e = e->p_next) {
      ++count->events;
      for (dvbpsi_descriptor_t* d = e->p_first_descriptor; d; d = d->p_next) {
        if (d->i_tag == 0x4D) benchmark::DoNotOptimize(dvbpsi_DecodeShortEventDr(d));
        if (d->i_tag == 0x4E) benchmark::DoNotOptimize(dvbpsi_DecodeExtendedEventDr(d));
        ++count->descriptors;
      }
    }
    dvbpsi_eit_delete(eit);
  }
  dvbpsi_DeletePSISections(s);
}

double Libdvbpsi(std::vector<uint8_t>& stream, TCounts& count) {
  const auto start = bench::Clock::now();
  dvbpsi_t* h = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
  h->p_sys = &count;
  h->p_decoder = static_cast<dvbpsi_decoder_t*>(dvbpsi_decoder_new(GatherEveryEit, 4096, true, sizeof(dvbpsi_decoder_t)));
  for (size_t at = 0; at + 188 <= stream.size(); at += 188) dvbpsi_packet_push(h, stream.data() + at);
  dvbpsi_decoder_delete(h->p_decoder);
  h->p_decoder = nullptr;
  dvbpsi_delete(h);
  return bench::Seconds(start);
}

// Both sides on the same bytes in every round, ours first; the ratio is taken
// within the round.
void BM_EitVsLibdvbpsi(benchmark::State& state) {
  bench::TPinnedToOneCore pin;
  auto stream = Stream();  // libdvbpsi takes non-const packets
  bench::TSpread ours, peer, ratio;
  TCounts ourCount, peerCount;
  for (auto _ : state) {
    ourCount = peerCount = {};
    const double o = Ours(stream, ourCount);
    const double l = Libdvbpsi(stream, peerCount);
    if (!(ourCount == peerCount) || ourCount.sections == 0)
      return state.SkipWithError("the two sides decoded different counts");
    ours.Add(double(stream.size()) / o);
    peer.Add(double(stream.size()) / l);
    ratio.Add(l / o);
  }
  ours.Report(state, "ours_MB_per_s", 1e-6);
  peer.Report(state, "libdvbpsi_MB_per_s", 1e-6);
  ratio.Report(state, "x");
  state.counters["sections"] = double(ourCount.sections);
  state.counters["events"] = double(ourCount.events);
  state.counters["descriptors"] = double(ourCount.descriptors);
  state.counters["MB"] = double(stream.size()) / 1e6;
}
BENCHMARK(BM_EitVsLibdvbpsi)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();

}  // namespace
