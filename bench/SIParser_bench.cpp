// Guide assembly and decoding over a 100 MB EIT-heavy transport stream: our
// TSIParser with the EIT section classes against libdvbpsi's demux, EIT decoder
// and event descriptor decoders on the same packets in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/eit.h>
#include <dvbpsi/dr_4d.h>
#include <dvbpsi/dr_4e.h>
}

#include "dvbdata/si/SIParser.h"
#include "dvbdata/si/sections/EventInformationSection.h"
#include "testing/TsBuilder.h"

namespace {

constexpr uint16_t EitPid = 0x12;
constexpr size_t TargetBytes = 100u << 20;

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

void BM_TSIParser_Eit(benchmark::State& state) {
  const auto& stream = Stream();
  size_t events = 0;
  for (auto _ : state) {
    dvb::TSIParser parser([&](dvb::TSITable& t) {
      auto* eit = static_cast<dvb::TEventInformationSection*>(t.Section.get());
      for (int i = 0; i < eit->EventCount(); ++i) events += size_t(eit->GetEvent(i)->Count());
    });
    parser.AddFilter(EitPid, 0x50);
    for (size_t at = 0; at + 188 <= stream.size(); at += 188) parser.ProcessPacket(stream.data() + at);
  }
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_TSIParser_Eit)->Unit(benchmark::kMillisecond)->Iterations(3);

struct DvbpsiCount {
  size_t events = 0;
};

void OnEit(void* data, dvbpsi_eit_t* eit) {
  auto* count = static_cast<DvbpsiCount*>(data);
  for (dvbpsi_eit_event_t* e = eit->p_first_event; e; e = e->p_next) {
    for (dvbpsi_descriptor_t* d = e->p_first_descriptor; d; d = d->p_next) {
      if (d->i_tag == 0x4D) benchmark::DoNotOptimize(dvbpsi_DecodeShortEventDr(d));
      if (d->i_tag == 0x4E) benchmark::DoNotOptimize(dvbpsi_DecodeExtendedEventDr(d));
      ++count->events;
    }
  }
  dvbpsi_eit_delete(eit);
}

void NewSubtable(dvbpsi_t* h, uint8_t tableId, uint16_t extension, void* data) {
  if (tableId >= 0x4E && tableId <= 0x6F) dvbpsi_eit_attach(h, tableId, extension, OnEit, data);
}

void BM_Libdvbpsi_Eit(benchmark::State& state) {
  auto stream = Stream();  // libdvbpsi takes non-const packets
  DvbpsiCount count;
  for (auto _ : state) {
    dvbpsi_t* h = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(h, NewSubtable, &count);
    for (size_t at = 0; at + 188 <= stream.size(); at += 188) dvbpsi_packet_push(h, stream.data() + at);
    dvbpsi_DetachDemux(h);
    dvbpsi_delete(h);
  }
  benchmark::DoNotOptimize(count.events);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_Libdvbpsi_Eit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
