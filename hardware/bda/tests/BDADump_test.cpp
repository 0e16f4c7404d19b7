// The "Data Dump" sample sink: what its pin takes and hands on, by filter state.
#include <gtest/gtest.h>

#include <vector>

#include "hardware/bda/UBDADump.h"
#include "hardware/bda/tests/DumpSample.h"
#include "platform/com/ComObject.h"
#include "platform/com/HResult.h"
#include "platform/dshow/PinUtil.h"

namespace hardware::test {
namespace {

// Samples are pushed into the sink by calling Receive on its input pin directly, with no graph and
// no second thread. The callback has run by the time Receive returns, so the collected runs can be
// checked at once. Each delivery is copied into a run of its own, which keeps an empty delivery
// visible and lets the sample be refilled. The remaining tests query the filter for its stub
// interfaces and its connection points.
struct TCollector {
  void Data(const uint8_t* data, int32_t length) { runs.emplace_back(data, data + length); }
  std::vector<std::vector<uint8_t>> runs;
};

class BDADumpTest : public ::testing::Test {
protected:
  com::ComPtr<TBDADumper> dump = com::Make<TBDADumper>();
  TDumpSample sample;
  TCollector collector;
  // Finds the pin by enumeration, as a graph would, and gives an empty pointer if there is no
  // input pin.
  com::ComPtr<dshow::IMemInputPin> Input() {
    auto pins = dshow::PinsOf(dump.Get(), dshow::PINDIR_INPUT);
    return pins.empty() ? com::ComPtr<dshow::IMemInputPin>()
                        : com::QueryAs<dshow::IMemInputPin>(pins[0].Get(), dshow::IID_IMemInputPin);
  }
};

TEST_F(BDADumpTest, IsOneInputPinNamedInputOfTheDataDumpClass) {
  EXPECT_EQ(dump->GetPinCount(), 1);
  EXPECT_EQ(dump->GetPin(1), nullptr);
  EXPECT_EQ(dshow::PinName(dump->GetPin(0)), u"Input");
  com::CLSID id{};
  dump->GetClassID(&id);
  EXPECT_EQ(id, CLSID_BDADump);
  // In DirectShow S_OK means that Receive may block, which fits a sink that runs its callback
  // inside the call.
  EXPECT_EQ(Input()->ReceiveCanBlock(), com::S_OK);
  for (const auto* iid : {&bda::IID_IFrequencyMap, &bda::IID_ITIFNotify, &bda::IID_ITIFMarker, &bda::IID_ITuneRequestInfo})
    EXPECT_TRUE(com::QueryAs<com::IUnknown>(static_cast<dshow::IBaseFilter*>(dump.Get()), *iid)) << "stub interface missing";
}

TEST_F(BDADumpTest, HandsSamplesOnOnlyWhileActiveAndWithACallback) {
  auto input = Input();
  ASSERT_TRUE(input);
  sample.Fill({0x47, 1, 2, 3});
  // Stopped: refused, not delivered.
  ASSERT_EQ(dump->SetCallback(BufferMethod<&TCollector::Data>(&collector)), com::S_OK);
  // The callback is already set, so the refusal can come only from the stopped state.
  EXPECT_EQ(input->Receive(sample.Get()), com::VFW_E_WRONG_STATE);
  EXPECT_TRUE(collector.runs.empty());

  // Pausing is enough to make the pin accept samples. Any success code will do, since a filter may
  // report a state change that is not finished yet.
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
  EXPECT_EQ(input->Receive(sample.Get()), com::S_OK);
  EXPECT_EQ(collector.runs.size(), 2u);
  dump->Stop();
}

TEST_F(BDADumpTest, StubsAnswerAsTheProviderExpects) {
  auto map = com::QueryAs<bda::IFrequencyMap>(static_cast<dshow::IBaseFilter*>(dump.Get()), bda::IID_IFrequencyMap);
  uint32_t count = 7, code = 7;
  // A deliberately wrong, non-null start value that is never followed; it shows that the call
  // itself clears the pointer. The same trick is used for next below.
  uint32_t* list = reinterpret_cast<uint32_t*>(&count);
  EXPECT_EQ(map->get_FrequencyMapping(&count, &list), com::S_FALSE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(map->get_CountryCode(&code), com::S_FALSE);
  EXPECT_EQ(code, 0u);
  auto info = com::QueryAs<bda::ITuneRequestInfo>(static_cast<dshow::IBaseFilter*>(dump.Get()), bda::IID_ITuneRequestInfo);
  bda::ITuneRequest* next = reinterpret_cast<bda::ITuneRequest*>(&count);
  // COM expects out parameters to be cleared on failure as well, so a caller cannot pick up a
  // stale pointer.
  EXPECT_EQ(info->GetNextProgram(nullptr, &next), com::E_NOTIMPL);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(info->GetLocatorData(nullptr), com::S_OK);
  auto notify = com::QueryAs<bda::ITIFNotify>(static_cast<dshow::IBaseFilter*>(dump.Get()), bda::IID_ITIFNotify);
  EXPECT_EQ(notify->Notify1(), com::S_FALSE);
  EXPECT_EQ(notify->Notify5(nullptr), com::S_OK);
}

// Answers any interface asked of it.
class TAnySink final : public com::TUnknown, public com::IUnknown {
public:
  COM_DECLARE_UNKNOWN(com::IUnknown)
  com::HRESULT NonDelegatingQueryInterface(const com::IID&, void** out) override {
    // The requested ID is ignored, so Advise succeeds whichever event interface the connection
    // point asks for.
    return com::GetInterface(static_cast<com::IUnknown*>(this), out);
  }
};

TEST_F(BDADumpTest, TwoConnectionPointsTakeSinksAndLetThemGo) {
  auto container = com::QueryAs<com::IConnectionPointContainer>(static_cast<dshow::IBaseFilter*>(dump.Get()),
                                                                 com::IID_IConnectionPointContainer);
  ASSERT_TRUE(container);
  com::ComPtr<com::IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.Put()), com::S_OK);
  com::IConnectionPoint* listed[3] = {};
  uint32_t fetched = 0;
  // Three are requested and two exist, so S_FALSE reports a short batch and the third slot stays
  // null. Each returned pointer carries a reference that the loop below gives back.
  EXPECT_EQ(points->Next(3, listed, &fetched), com::S_FALSE);
  ASSERT_EQ(fetched, 2u);
  for (auto* p : listed)
    if (p) p->Release();

  com::ComPtr<com::IConnectionPoint> point;
  // The filter implements this interface but offers no events through it, so there is no
  // connection point.
  EXPECT_EQ(container->FindConnectionPoint(bda::IID_IFrequencyMap, point.Put()), com::CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(bda::IID_ITIFEvents2, point.Put()), com::S_OK);
  auto sink = com::Make<TAnySink>();
  uint32_t first = 0, second = 0;
  ASSERT_EQ(point->Advise(sink.Get(), &first), com::S_OK);
  ASSERT_EQ(point->Advise(sink.Get(), &second), com::S_OK) << "multi-connection";
  EXPECT_NE(first, second);
  // One reference is the test's own and two come from the Advise calls.
  EXPECT_EQ(sink->RefCount(), 3u);
  EXPECT_EQ(point->Unadvise(first), com::S_OK);
  EXPECT_EQ(point->Unadvise(first), com::CONNECT_E_NOCONNECTION);
  // The second connection is deliberately left in place. All references that could keep the filter
  // alive are dropped first, so the count falls from 2 to 1 only if the filter releases its sinks
  // when it is destroyed.
  point.Reset();
  container.Reset();
  points.Reset();
  dump.Reset();
  EXPECT_EQ(sink->RefCount(), 1u) << "the sink's last connection goes with the filter";
}

}  // namespace
}  // namespace hardware::test
