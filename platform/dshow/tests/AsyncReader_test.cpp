/*
 * Reads a small file through the file source's IAsyncReader, the way a pulling splitter would. The
 * fixture writes a file with a known byte pattern, adds it to a graph as a source and connects it
 * to a sink that never reads, so the tests issue the requests themselves. Queued requests go in
 * through Request with a sample and a number, and come back through WaitForNext. The tests cover
 * order, short reads at the end of the file, flushing and a missing file.
 */
#include "platform/dshow/AsyncReader.h"

#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/InputPin.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/rtl/CodePage.h"
#include "testing/TempDir.h"

namespace {

using namespace dshow;
using com::ComPtr;

// A splitter's input in miniature: takes any byte stream, pulls nothing itself.
class TPullSink final : public TBCBaseFilter {
public:
  TPullSink() : TBCBaseFilter("Pull sink", {0x9B000001, 0, 0, {3, 3, 3, 3, 3, 3, 3, 3}}), pin_(this, &lock_) {}
  int GetPinCount() override { return 1; }
  TBCBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

private:
  class TIn final : public TBCBasePin {
  public:
    TIn(TPullSink* f, std::recursive_mutex* lock) : TBCBasePin("pull in", f, lock, u"Input", PINDIR_INPUT) {}
    // The subtype is not looked at, so the connection doesn't depend on what the source makes of
    // the file's first bytes.
    HRESULT CheckMediaType(const MediaType& mt) override {
      return mt.majortype == MEDIATYPE_Stream ? com::S_OK : com::S_FALSE;
    }
    // Nothing is queued in this sink, so a flush has nothing to discard.
    HRESULT BeginFlush() override { return com::S_OK; }
    HRESULT EndFlush() override { return com::S_OK; }
  } pin_;
};

class AsyncReader : public ::testing::Test {
protected:
  AsyncReader() {
    RegisterClasses();
    std::vector<uint8_t> bytes(1000);
    // Byte i holds i * 7 modulo 256. As 7 is odd, the pattern repeats only after 256 bytes, so a
    // read from a slightly wrong position shows up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    dir_.write("clip.ts", bytes);
    graph_ = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  }

  // The file source connected to a pull sink; its reader.
  ComPtr<IAsyncReader> Open() {
    const std::u16string name = rtl::Utf8ToUtf16(dir_.file("clip.ts"));
    ComPtr<IBaseFilter> source;
    EXPECT_EQ(com::S_OK, graph_->AddSourceFilter(name.c_str(), u"Source", source.Put()));
    sink_ = com::Make<TPullSink>();
    graph_->AddFilter(sink_.Get(), u"Sink");
    auto out = PinsOf(source.Get(), PINDIR_OUTPUT).at(0);
    EXPECT_EQ(com::S_OK, graph_->ConnectDirect(out.Get(), PinsOf(sink_.Get(), PINDIR_INPUT)[0].Get(), nullptr));
    // The reader belongs to the source's output pin, so it is reached from the sink's input
    // through the connection.
    return com::QueryAs<IAsyncReader>(ConnectedPin(PinsOf(sink_.Get(), PINDIR_INPUT)[0].Get()).Get(), IID_IAsyncReader);
  }

  // A request carries its byte range as sample times, in UNITS per byte: position 900 and length
  // 200 become 900 * UNITS to 1100 * UNITS.
  ComPtr<IMediaSample> Sample(IMemAllocator* a, int64_t position, int64_t length) {
    ComPtr<IMediaSample> s;
    // Flags of 0 wait for a free sample, so a test must not ask for more than its pool holds at
    // one time.
    a->GetBuffer(s.Put(), nullptr, nullptr, 0);
    REFERENCE_TIME start = position * UNITS, stop = (position + length) * UNITS;
    s->SetTime(&start, &stop);
    return s;
  }

  testing_support::TempDir dir_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<TPullSink> sink_;
};

TEST_F(AsyncReader, QueuedReadsComeBackInOrderWithTheirBytes) {
  auto reader = Open();
  ASSERT_TRUE(reader);
  int64_t total = 0, available = 0;
  EXPECT_EQ(com::S_OK, reader->Length(&total, &available));
  EXPECT_EQ(1000, total);

  // Two buffers, because both requests are outstanding together.
  ALLOCATOR_PROPERTIES props{2, 512, 1, 0};
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(com::S_OK, reader->RequestAllocator(nullptr, &props, allocator.Put()));
  allocator->Commit();
  ASSERT_EQ(com::S_OK, reader->Request(Sample(allocator.Get(), 0, 512).Get(), 1));
  ASSERT_EQ(com::S_OK, reader->Request(Sample(allocator.Get(), 900, 200).Get(), 2));  // runs past the end

  for (uintptr_t expect : {uintptr_t(1), uintptr_t(2)}) {
    IMediaSample* got = nullptr;
    uintptr_t user = 0;
    // The timeout is 0, so this also expects the finished reads to be handed over without waiting.
    const HRESULT hr = reader->WaitForNext(0, &got, &user);
    // Adopts the reference that WaitForNext returned, so the sample goes back to the pool after
    // each round.
    ComPtr<IMediaSample> held(got, false);
    ASSERT_TRUE(got);
    EXPECT_EQ(expect, user);
    uint8_t* p = nullptr;
    got->GetPointer(&p);
    if (user == 1) {
      EXPECT_EQ(com::S_OK, hr);
      EXPECT_EQ(512, got->GetActualDataLength());
      EXPECT_EQ(uint8_t(511 * 7), p[511]);
    } else {
      // The request covers 900 to 1100 in a file of 1000 bytes, so 100 bytes arrive, and S_FALSE
      // marks the short read.
      EXPECT_EQ(com::S_FALSE, hr);
      EXPECT_EQ(100, got->GetActualDataLength());
      EXPECT_EQ(uint8_t(900 * 7), p[0]);
    }
  }
  IMediaSample* none = nullptr;
  uintptr_t user = 0;
  EXPECT_EQ(com::VFW_E_TIMEOUT, reader->WaitForNext(0, &none, &user));

  uint8_t buf[8];
  EXPECT_EQ(com::S_OK, reader->SyncRead(10, 8, buf));
  // Eight bytes from position 10 end at byte 17.
  EXPECT_EQ(uint8_t(17 * 7), buf[7]);
  // Only four bytes are left after 996: a short read gives S_FALSE, while a negative position is
  // an error.
  EXPECT_EQ(com::S_FALSE, reader->SyncRead(996, 8, buf));
  EXPECT_EQ(com::E_INVALIDARG, reader->SyncRead(-1, 8, buf));
}

// A flush must not lose samples: a pending one is still returned, with its number, but under a
// failure code. Once none is left the pointer is null. New requests are refused until EndFlush.
TEST_F(AsyncReader, FlushHandsBackPendingRequestsAndRefusesNewOnes) {
  auto reader = Open();
  ALLOCATOR_PROPERTIES props{1, 64, 1, 0};
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(com::S_OK, reader->RequestAllocator(nullptr, &props, allocator.Put()));
  allocator->Commit();
  reader->Request(Sample(allocator.Get(), 0, 64).Get(), 7);
  reader->BeginFlush();
  IMediaSample* got = nullptr;
  uintptr_t user = 0;
  EXPECT_EQ(com::VFW_E_WRONG_STATE, reader->WaitForNext(1000, &got, &user));
  ASSERT_TRUE(got);  // the pending sample comes back to be released
  EXPECT_EQ(7u, user);
  // The pool has one sample. Without this release, the next Sample call would wait for it forever.
  got->Release();
  EXPECT_EQ(com::VFW_E_WRONG_STATE, reader->WaitForNext(1000, &got, &user));
  EXPECT_EQ(nullptr, got);
  EXPECT_EQ(com::VFW_E_WRONG_STATE, reader->Request(Sample(allocator.Get(), 0, 64).Get(), 8));
  reader->EndFlush();
  EXPECT_EQ(com::S_OK, reader->Request(Sample(allocator.Get(), 0, 64).Get(), 9));
}

TEST_F(AsyncReader, MissingFileIsReportedAndLeavesNothingInTheGraph) {
  ComPtr<IBaseFilter> source;
  EXPECT_EQ(com::VFW_E_NOT_FOUND, graph_->AddSourceFilter(u"/no/such/file.ts", nullptr, source.Put()));
  ComPtr<IEnumFilters> e;
  graph_->EnumFilters(e.Put());
  IBaseFilter* f = nullptr;
  // S_FALSE with one filter asked for means the graph is empty, so the source was taken out again
  // after the failed load.
  EXPECT_EQ(com::S_FALSE, e->Next(1, &f, nullptr));
}

}  // namespace
