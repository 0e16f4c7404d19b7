// The "Data Dump" sample sink: what its pin takes and hands on, by filter state.
#include <gtest/gtest.h>

#include <vector>

#include "hardware/UBDADump.h"
#include "hardware/tests/DumpSample.h"
#include "platform/com/HResult.h"
#include "platform/dshow/PinUtil.h"

namespace hardware::test {
namespace {

// Each call appends its own copy, so the number of runs is the number of callbacks, and a
// zero-length delivery shows as an empty run rather than as nothing.
struct TCollector {
  void Data(const uint8_t* data, int32_t length) { runs.emplace_back(data, data + length); }
  std::vector<std::vector<uint8_t>> runs;
};

class BDADumpTest : public ::testing::Test {
protected:
  com::ComPtr<TBDADumper> dump = com::Make<TBDADumper>();
  TDumpSample sample;
  TCollector collector;
  // Takes the filter's first input pin and asks it for its sample-receiving interface. The result
  // is null when the filter lists no input pin, so check it before use.
  com::ComPtr<dshow::IMemInputPin> Input() {
    auto pins = dshow::PinsOf(dump.Get(), dshow::PINDIR_INPUT);
    return pins.empty() ? com::ComPtr<dshow::IMemInputPin>()
                        : com::QueryAs<dshow::IMemInputPin>(pins[0].Get(), dshow::IID_IMemInputPin);
  }
};

TEST_F(BDADumpTest, IsOneInputPinNamedInputOfTheDataDumpClass) {
  EXPECT_EQ(dump->GetPinCount(), 1);
  // Pins are counted from 0, so index 1 is already past the single pin and has to give null.
  EXPECT_EQ(dump->GetPin(1), nullptr);
  EXPECT_EQ(dshow::PinName(dump->GetPin(0)), u"Input");
  com::CLSID id{};
  dump->GetClassID(&id);
  EXPECT_EQ(id, CLSID_BDADump);
  EXPECT_EQ(Input()->ReceiveCanBlock(), com::S_OK);
  for (const auto* iid : {&bda::IID_IFrequencyMap, &bda::IID_ITIFNotify, &bda::IID_ITIFMarker, &bda::IID_ITuneRequestInfo})
    EXPECT_TRUE(com::QueryAs<com::IUnknown>(static_cast<dshow::IBaseFilter*>(dump.Get()), *iid)) << "stub interface missing";
}

TEST_F(BDADumpTest, HandsSamplesOnOnlyWhileActiveAndWithACallback) {
  auto input = Input();
  ASSERT_TRUE(input);
  // Four bytes are far short of a 188-byte transport packet. The sink is expected to hand on the
  // sample as it came, without cutting it into packets.
  sample.Fill({0x47, 1, 2, 3});
  // Stopped: refused, not delivered.
  ASSERT_EQ(dump->SetCallback(BufferMethod<&TCollector::Data>(&collector)), com::S_OK);
  // The callback is already set here, so the refusal can only come from the filter state.
  EXPECT_EQ(input->Receive(sample.Get()), com::VFW_E_WRONG_STATE);
  EXPECT_TRUE(collector.runs.empty());

  // Pausing is enough to make the filter take samples; Run is not called anywhere in this test.
  ASSERT_TRUE(com::SUCCEEDED(dump->Pause()));
  EXPECT_EQ(input->Receive(sample.Get()), com::S_OK);
  ASSERT_EQ(collector.runs.size(), 1u);
  EXPECT_EQ(collector.runs[0], (std::vector<uint8_t>{0x47, 1, 2, 3}));

  sample.Fill({});
  EXPECT_EQ(input->Receive(sample.Get()), com::S_OK);
  ASSERT_EQ(collector.runs.size(), 2u);
  EXPECT_TRUE(collector.runs[1].empty()) << "a zero-length sample still reaches the callback";

  // Detached: accepted and dropped.
  dump->SetCallback({});
  // Still paused, so this differs from the delivery above only in the missing callback: the sample
  // is accepted, and the count stays at 2.
  EXPECT_EQ(input->Receive(sample.Get()), com::S_OK);
  EXPECT_EQ(collector.runs.size(), 2u);
  dump->Stop();
}

TEST_F(BDADumpTest, StubsAnswerAsTheProviderExpects) {
  auto map = com::QueryAs<bda::IFrequencyMap>(static_cast<dshow::IBaseFilter*>(dump.Get()), bda::IID_IFrequencyMap);
  // The outputs start as 7 and, for the list, as a non-null pointer that is not to be followed.
  // Zero and null afterwards prove that the stub wrote them. S_FALSE is a success code, so a
  // caller testing only for failure goes on to read these values.
  uint32_t count = 7, code = 7;
  uint32_t* list = reinterpret_cast<uint32_t*>(&count);
  EXPECT_EQ(map->get_FrequencyMapping(&count, &list), com::S_FALSE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(map->get_CountryCode(&code), com::S_FALSE);
  EXPECT_EQ(code, 0u);
  auto info = com::QueryAs<bda::ITuneRequestInfo>(static_cast<dshow::IBaseFilter*>(dump.Get()), bda::IID_ITuneRequestInfo);
  bda::ITuneRequest* next = reinterpret_cast<bda::ITuneRequest*>(&count);
  // The call reports failure and must still null its output, so a caller that ignores the result
  // holds no stray pointer.
  EXPECT_EQ(info->GetNextProgram(nullptr, &next), com::E_NOTIMPL);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(info->GetLocatorData(nullptr), com::S_OK);
  auto notify = com::QueryAs<bda::ITIFNotify>(static_cast<dshow::IBaseFilter*>(dump.Get()), bda::IID_ITIFNotify);
  EXPECT_EQ(notify->Notify1(), com::S_FALSE);
  EXPECT_EQ(notify->Notify5(nullptr), com::S_OK);
}

}  // namespace
}  // namespace hardware::test
