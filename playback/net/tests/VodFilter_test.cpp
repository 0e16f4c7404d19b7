/*
 * Tests the network source filter through its pins and interfaces, with data from a local HTTP
 * server or a temporary file. Load comes first: it chooses a pull pin for a source of known size
 * and a push pin for a live one, and what the pin offers depends on whether an audio format was
 * recognised. Some tests then drive a pin by hand with samples of their own, and one puts the
 * filter in a graph to stop it while it waits. The last tests cover the control, tag and property
 * page interfaces and creation through the registered class.
 */
#include "playback/net/VodFilter.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/com/TaskMem.h"
#include "platform/dshow/BaseAllocator.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/StreamSubtype.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/rtl/CodePage.h"
#include "playback/net/tests/StreamFixtures.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace playback;
using namespace stream_fixtures;
using testing_support::HttpTestReply;
using testing_support::HttpTestRequest;
using testing_support::HttpTestServer;

namespace {

std::u16string Wide(const std::string& s) { return rtl::Utf8ToUtf16(s); }

// Converts the text and frees it, so the pointer must not be used afterwards. The "<null>" text
// keeps a missing string apart from an empty one in a comparison.
std::string TakeOle(char16_t* s) {
  std::string out = s ? rtl::Utf16ToUtf8(s) : "<null>";
  std::free(s);
  return out;
}

// Does the same for a BSTR, which needs SysFreeString: its pointer does not point at the start of
// the allocated block, so std::free would be wrong.
std::string TakeBstr(com::BSTR s) {
  std::string out = s ? rtl::Utf16ToUtf8(s) : "<null>";
  com::SysFreeString(s);
  return out;
}

// Samples of a fixed size from a committed allocator.
struct Samples {
  com::ComPtr<dshow::TBCMemAllocator> allocator = com::Make<dshow::TBCMemAllocator>();
  explicit Samples(int32_t size, int32_t count = 2) {
    // The fields are the number of buffers, their size, the alignment and the prefix.
    dshow::ALLOCATOR_PROPERTIES want{count, size, 1, 0}, got{};
    allocator->SetProperties(&want, &got);
    // An allocator hands out no buffers until it is committed.
    allocator->Commit();
  }
  // Makes a sample that asks for a byte range. An asynchronous reader takes the range from the
  // sample times, one byte per second: position 1000 and length 10000 give 1000 and 11000 times
  // UNITS. With all buffers in use, GetBuffer waits, so a caller has to release samples before
  // asking for more than count.
  com::ComPtr<dshow::IMediaSample> Get(int64_t position, int64_t length) {
    com::ComPtr<dshow::IMediaSample> s;
    allocator->GetBuffer(s.Put(), nullptr, nullptr, 0);
    dshow::REFERENCE_TIME start = position * dshow::UNITS, stop = (position + length) * dshow::UNITS;
    s->SetTime(&start, &stop);
    return s;
  }
};

// Copies the valid bytes, not the whole buffer, so that a shortened read shows in the length of
// the result.
std::string SampleBytes(dshow::IMediaSample* s) {
  uint8_t* p = nullptr;
  s->GetPointer(&p);
  return std::string(reinterpret_cast<char*>(p), size_t(s->GetActualDataLength()));
}

// Returns 0 if the sample carries no times, since the variables are set before the call.
dshow::REFERENCE_TIME StopTime(dshow::IMediaSample* s) {
  dshow::REFERENCE_TIME start = 0, stop = 0;
  s->GetTime(&start, &stop);
  return stop;
}

}  // namespace

TEST(VodSource, LoadPicksThePinByTheKindOfSource) {
  NoProxy env;
  HttpTestServer server;
  testing_support::TempDir dir;
  const std::string data = PatternBytes(0, 50000);
  dir.write("clip.bin", data);
  server.Route("/sized", HttpTestReply::Ok(data, "application/octet-stream"));
  LiveStream live;
  live.audio = data;
  live.maxBlocks = 50;
  server.Route("/live", live.Reply({{"Content-Type", "application/octet-stream"}}));

  auto filter = com::Make<TAsyncFileSource>();
  // Before the first Load the filter has no pin and no current file.
  EXPECT_EQ(0, filter->GetPinCount());
  char16_t* name = nullptr;
  EXPECT_EQ(com::E_FAIL, filter->GetCurFile(&name, nullptr));
  struct Case {
    std::string address;
    bool pull;
  } cases[] = {{dir.file("clip.bin"), true}, {server.Url("/live"), false}, {server.Url("/sized"), true}};
  for (const Case& k : cases) {
    ASSERT_EQ(com::S_OK, filter->Load(Wide(k.address).c_str(), nullptr)) << k.address;
    ASSERT_EQ(1, filter->GetPinCount());
    EXPECT_EQ(k.pull, dynamic_cast<TPullPin*>(filter->GetPin(0)) != nullptr) << k.address;
    EXPECT_EQ(!k.pull, dynamic_cast<TPushPin*>(filter->GetPin(0)) != nullptr) << k.address;
    ASSERT_EQ(com::S_OK, filter->GetCurFile(&name, nullptr));
    EXPECT_EQ(k.address, TakeOle(name));
    // No probed format: a byte stream of three subtypes.
    dshow::MediaType mt;
    // The pin is fetched again after every Load, because the one from the round before has been
    // replaced.
    dshow::TBCBasePin* pin = filter->GetPin(0);
    ASSERT_EQ(com::S_OK, pin->GetMediaType(0, &mt));
    EXPECT_EQ(dshow::MEDIATYPE_Stream, mt.majortype);
    EXPECT_EQ(dshow::MEDIASUBTYPE_Avi, mt.subtype);
    // The last of the three types has an empty subtype; index 3 is past the end of the list.
    ASSERT_EQ(com::S_OK, pin->GetMediaType(2, &mt));
    EXPECT_EQ(com::GUID_NULL, mt.subtype);
    EXPECT_EQ(com::VFW_S_NO_MORE_ITEMS, pin->GetMediaType(3, &mt));
    EXPECT_EQ(com::S_OK, pin->CheckMediaType(dshow::MediaType(dshow::MEDIATYPE_Stream, dshow::MEDIASUBTYPE_WAVE)));
    EXPECT_EQ(com::S_FALSE, pin->CheckMediaType(dshow::MediaType(dshow::MEDIATYPE_Audio, dshow::MEDIASUBTYPE_MP3)));
  }
  // A failed load still has a pin, which offers nothing.
  EXPECT_NE(com::S_OK, filter->Load(Wide(server.Url("/none")).c_str(), nullptr));
  ASSERT_NE(nullptr, dynamic_cast<TPushPin*>(filter->GetPin(0)));
  dshow::MediaType mt;
  EXPECT_EQ(com::E_FAIL, filter->GetPin(0)->GetMediaType(0, &mt));
}

TEST(VodSource, ProbedLiveAudioOffersOneAudioType) {
  NoProxy env;
  HttpTestServer server;
  struct Case {
    const char* file;
    dshow::GUID subtype;
  } cases[] = {{"mp3_cbr.mp3", dshow::MEDIASUBTYPE_MP3}, {"aac_48k.adts", com::FourCCGUID(0x00FF)}};
  // Both files are announced as audio/mpeg, yet the second has to be offered as AAC, so the
  // subtype has to come from the data.
  for (const Case& k : cases) {
    LiveStream live;
    live.audio = ReadFileBytes(std::string(ORV_PLAYBACK_AUDIO_FIXTURES) + "/" + k.file);
    live.metaInt = 2000;
    live.maxBlocks = 40;
    server.Route(std::string("/") + k.file, live.Reply({{"Content-Type", "audio/mpeg"}}));
    auto filter = com::Make<TAsyncFileSource>();
    ASSERT_EQ(com::S_OK, filter->Load(Wide(server.Url(std::string("/") + k.file)).c_str(), nullptr));
    dshow::TBCBasePin* pin = filter->GetPin(0);
    dshow::MediaType mt;
    ASSERT_EQ(com::S_OK, pin->GetMediaType(0, &mt)) << k.file;
    EXPECT_EQ(dshow::MEDIATYPE_Audio, mt.majortype);
    EXPECT_EQ(com::VFW_S_NO_MORE_ITEMS, pin->GetMediaType(1, &mt));
    EXPECT_EQ(com::S_OK, pin->CheckMediaType(dshow::MediaType(dshow::MEDIATYPE_Audio, k.subtype))) << k.file;
    // Once the format is known, the general byte stream type is no longer accepted.
    EXPECT_EQ(com::S_FALSE, pin->CheckMediaType(dshow::MediaType(dshow::MEDIATYPE_Stream, com::GUID_NULL)));
  }
}

TEST(VodSource, PullPinRequestsAreCutAtTheEndAndAtTheBuffer) {
  NoProxy env;
  HttpTestServer server;
  const std::string data = PatternBytes(0, 200000);
  server.Route("/f", HttpTestReply::Ok(data, "application/octet-stream"));
  auto filter = com::Make<TAsyncFileSource>();
  ASSERT_EQ(com::S_OK, filter->Load(Wide(server.Url("/f")).c_str(), nullptr));
  com::ComPtr<dshow::IAsyncReader> reader;
  ASSERT_EQ(com::S_OK, filter->GetPin(0)->QueryInterface(dshow::IID_IAsyncReader, reinterpret_cast<void**>(reader.Put())));
  int64_t total = 0, available = 0;
  ASSERT_EQ(com::S_OK, reader->Length(&total, &available));
  EXPECT_EQ(200000, total);

  // Four buffers are enough: the loop returns its sample on each round, and big and flushed hold
  // one each after it.
  Samples samples(4096, 4);
  struct Case {
    int64_t position, length, expectLength;
  } cases[] = {
      {199900, 1000, 100},  // shortened to the end, its stop time too
      {1000, 10000, 4096},  // longer than the buffer: cut to it
      {5000, 2000, 2000},
  };
  // The first row asks for 199900 to 200900 of 200,000 bytes and gets 100; the second asks for
  // 10,000 and gets the 4,096 that fit. The stop time is already corrected when Request returns,
  // before the data is waited for.
  for (const Case& k : cases) {
    auto s = samples.Get(k.position, k.length);
    // The position doubles as the user value, which WaitForNext has to hand back unchanged so that
    // a caller can match answers to requests.
    ASSERT_EQ(com::S_OK, reader->Request(s.Get(), uintptr_t(k.position)));
    EXPECT_EQ((k.position + k.expectLength) * dshow::UNITS, StopTime(s.Get()));
    dshow::IMediaSample* done = nullptr;
    uintptr_t user = 0;
    EXPECT_EQ(com::S_OK, reader->WaitForNext(10000, &done, &user));
    ASSERT_EQ(s.Get(), done);
    EXPECT_EQ(uintptr_t(k.position), user);
    EXPECT_EQ(data.substr(size_t(k.position), size_t(k.expectLength)), SampleBytes(done));
    // WaitForNext hands over a reference in a raw pointer, which has to be released by hand. The
    // smart pointer s still holds its own.
    done->Release();
  }
  auto big = samples.Get(100, 9000);
  // The synchronous read follows the same rule: 9,000 bytes are asked for and 4,096 are read.
  EXPECT_EQ(com::S_OK, reader->SyncReadAligned(big.Get()));
  EXPECT_EQ(data.substr(100, 4096), SampleBytes(big.Get()));

  dshow::IMediaSample* none = nullptr;
  uintptr_t user = 0;
  // No request is pending, so the wait runs out after 5 ms and leaves the sample null.
  EXPECT_EQ(com::VFW_E_TIMEOUT, reader->WaitForNext(5, &none, &user));
  EXPECT_EQ(nullptr, none);
  uint8_t b[10];
  // Ten bytes from 199995 run five past the end. The buffer version shortens such a read and
  // reports S_OK, while this one reports it with S_FALSE.
  EXPECT_EQ(com::S_FALSE, reader->SyncRead(199995, 10, b));

  // Between BeginFlush and EndFlush, requests, waits and plain reads are all refused. The read
  // after EndFlush shows that the pin works again without a new Load.
  reader->BeginFlush();
  auto flushed = samples.Get(0, 10);
  EXPECT_EQ(com::VFW_E_WRONG_STATE, reader->Request(flushed.Get(), 0));
  EXPECT_EQ(com::VFW_E_WRONG_STATE, reader->WaitForNext(5, &none, &user));
  EXPECT_EQ(com::VFW_E_WRONG_STATE, reader->SyncRead(0, 10, b));
  reader->EndFlush();
  EXPECT_EQ(com::S_OK, reader->SyncRead(0, 10, b));

  com::ComPtr<dshow::IMemAllocator> own;
  dshow::ALLOCATOR_PROPERTIES props{2, 1000, 16, 0};
  // With no preferred allocator the pin supplies its own. It was asked for an alignment of 16 and
  // settles on 1.
  ASSERT_EQ(com::S_OK, reader->RequestAllocator(nullptr, &props, own.Put()));
  dshow::ALLOCATOR_PROPERTIES got{};
  own->GetProperties(&got);
  EXPECT_EQ(1, got.cbAlign);
}

TEST(VodSource, PushPinStampsFromTheBitRateAndEndsWhenTheReaderStops) {
  NoProxy env;
  HttpTestServer server;
  // 36,384 bytes are four buffers of 8,192 and a rest of 3,616, so the end of the data falls
  // inside a buffer.
  const std::string data = PatternBytes(0, 16384 + 20000);
  HttpTestReply reply = HttpTestReply::Ok(data, "application/octet-stream");
  reply.contentLength = false;  // live
  server.Route("/live", reply);
  auto filter = com::Make<TAsyncFileSource>();
  ASSERT_EQ(com::S_OK, filter->Load(Wide(server.Url("/live")).c_str(), nullptr));
  auto* pin = dynamic_cast<TPushPin*>(filter->GetPin(0));
  ASSERT_NE(nullptr, pin);
  // There is a single buffer, so the sample of one round has to be released before the next is
  // fetched; s going out of scope does that.
  Samples samples(TPushPin::kBufferSize, 1);
  std::string got;
  dshow::REFERENCE_TIME lastStop = 0;
  // The limit of 100 rounds ends the test even if the pin never reports the end.
  for (int i = 0; i < 100; ++i) {
    auto s = samples.Get(0, 0);
    const com::HRESULT hr = pin->FillBuffer(s.Get());
    if (hr != com::S_OK) {
      EXPECT_EQ(com::S_FALSE, hr);
      break;
    }
    dshow::REFERENCE_TIME start = 0, stop = 0;
    // Each start has to equal the stop before it, so the stamps leave no gap. The duration is
    // 8,192 * 8 / 128,000 = 0.512 seconds, or 5,120,000 units of 100 ns, and it is expected for a
    // partly filled buffer too.
    s->GetTime(&start, &stop);
    EXPECT_EQ(lastStop, start);
    // 8,192 bytes at 128 kbit/s without a probed rate.
    EXPECT_EQ(5120000, stop - start);
    lastStop = stop;
    got += SampleBytes(s.Get());
  }
  EXPECT_EQ(data, got);
  // The end leaves the position where the data ended.
  EXPECT_EQ(int64_t(data.size()), filter->PushPosition());
  auto s = samples.Get(0, 0);
  // Asking again after the end gives the same answer and does not move the position.
  EXPECT_EQ(com::S_FALSE, pin->FillBuffer(s.Get()));
  EXPECT_EQ(int64_t(data.size()), filter->PushPosition());
}

TEST(VodSource, StopWhileThePushPinWaitsForData) {
  NoProxy env;
  // Both outlive the server, whose thread reads them until it stops.
  std::atomic<bool> done{false};
  const std::string data = PatternBytes(0, 20000);
  HttpTestServer server;
  // The first call delivers all 20,000 bytes; later ones return true without data, which keeps the
  // connection open but silent. The flag is held by a shared pointer so that copies of the handler
  // share it.
  server.Route("/stall", HttpTestReply::Live(
                             [&, first = std::make_shared<bool>(true)](std::string& piece) {
                               if (*first) {
                                 piece = data;
                                 *first = false;
                                 return true;
                               }
                               // The pause keeps the server's thread from spinning while it has
                               // nothing to send.
                               std::this_thread::sleep_for(std::chrono::milliseconds(5));
                               return !done.load();
                             },
                             "application/octet-stream"));
  com::ComPtr<dshow::IGraphBuilder> graph;
  ASSERT_EQ(com::S_OK, dshow::CreateFilterGraph(nullptr, dshow::IID_IGraphBuilder, reinterpret_cast<void**>(graph.Put())));
  auto source = com::Make<TAsyncFileSource>();
  ASSERT_EQ(com::S_OK, source->Load(Wide(server.Url("/stall")).c_str(), nullptr));
  auto sink = com::Make<dshow::testing::TRecorderFilter>(com::GUID_NULL);
  ASSERT_EQ(com::S_OK, graph->AddFilter(source.Get(), u"source"));
  ASSERT_EQ(com::S_OK, graph->AddFilter(sink.Get(), u"sink"));
  ASSERT_EQ(com::S_OK, graph->ConnectDirect(source->GetPin(0), sink->GetPin(0), nullptr));
  com::ComPtr<dshow::IMediaControl> control;
  ASSERT_EQ(com::S_OK, graph->QueryInterface(dshow::IID_IMediaControl, reinterpret_cast<void**>(control.Put())));
  ASSERT_TRUE(com::SUCCEEDED(control->Run()));
  // Two buffers of the first 16 KB go out; the third waits for bytes that never come.
  ASSERT_TRUE(Eventually([&] { return source->PushPosition() == 16384; }));
  // Stop runs on another thread so that a hang shows as a timeout in the next check and does not
  // block the test.
  auto stopped = std::async(std::launch::async, [&] { return control->Stop(); });
  // This has to be an EXPECT. An ASSERT would leave the test with done still false, and the
  // future's destructor would then wait for a Stop that may not return.
  EXPECT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(10)));
  // Set after the wait, so that a Stop that returned in time cannot owe it to the server ending
  // the stream.
  done = true;
  EXPECT_TRUE(com::SUCCEEDED(stopped.get()));
  graph->RemoveFilter(source.Get());
  graph->RemoveFilter(sink.Get());
}

TEST(VodSource, ControlAndMediaContentInterfaces) {
  NoProxy env;
  HttpTestServer server;
  LiveStream live;
  live.audio = PatternBytes(0, 5000);
  live.metaInt = 3000;
  live.titles = {"Band - Hit"};
  live.maxBlocks = 30;
  server.Route("/radio", live.Reply({{"Content-Type", "audio/aacp"},
                                     {"icy-name", "Station"},
                                     {"icy-genre", "Pop"},
                                     {"icy-url", "http://station.example:8080/"}}));
  auto filter = com::Make<TAsyncFileSource>();
  com::ComPtr<IVodSourceControl> control;
  ASSERT_EQ(com::S_OK, filter->QueryInterface(IID_IVodSourceControl, reinterpret_cast<void**>(control.Put())));
  // The two later interface ids give the same pointer as the first, so one object serves all
  // three.
  for (const com::IID& iid : {IID_IVodSourceControl2, IID_IVodSourceControl3}) {
    com::ComPtr<IVodSourceControl> same;
    ASSERT_EQ(com::S_OK, filter->QueryInterface(iid, reinterpret_cast<void**>(same.Put())));
    EXPECT_EQ(control.Get(), same.Get());
  }
  TVodStatistics stats;
  win::HWND hwnd;
  // Before a Load there is no stream to ask, and statistics, recording, window and title all
  // report E_FAIL.
  EXPECT_EQ(com::E_FAIL, control->GetStatistics(&stats));
  EXPECT_EQ(com::E_FAIL, control->StartRecording(u"x"));
  EXPECT_EQ(com::E_FAIL, control->GetNotifyWindow(&hwnd));
  com::ComPtr<dshow::IAMMediaContent> content;
  ASSERT_EQ(com::S_OK, filter->QueryInterface(dshow::IID_IAMMediaContent, reinterpret_cast<void**>(content.Put())));
  com::BSTR text = nullptr;
  EXPECT_EQ(com::E_FAIL, content->get_Title(&text));

  // Loads through the control interface this time, where the other tests call the filter itself.
  ASSERT_EQ(com::S_OK, control->Load(Wide(server.Url("/radio")).c_str(), nullptr));
  EXPECT_EQ(com::E_FAIL, control->Reserved1());
  EXPECT_EQ(com::E_FAIL, control->Reserved4(u"x"));
  EXPECT_EQ(com::E_FAIL, control->SetRecordNamePattern(nullptr));
  ASSERT_EQ(com::S_OK, control->GetStatistics(&stats));
  EXPECT_EQ("Band - Hit", stats.StreamTitle.Str());
  char16_t* s = nullptr;
  ASSERT_EQ(com::S_OK, control->GetContentType(&s));
  EXPECT_EQ("audio/aacp", TakeOle(s));
  // Nothing is being recorded: the call succeeds with an empty name, which the caller still has to
  // free.
  ASSERT_EQ(com::S_OK, control->GetRecordFileName(&s));
  EXPECT_EQ("", TakeOle(s));
  ASSERT_EQ(com::S_OK, control->SetNotifyWindow(win::HWND(77)));
  ASSERT_EQ(com::S_OK, control->GetNotifyWindow(&hwnd));
  EXPECT_EQ(win::HWND(77), hwnd);
  // The window is cleared again because 77 is a made-up handle.
  control->SetNotifyWindow(win::HWND());

  // Pairs a getter with its expected text so that one loop can check them all. The station, genre
  // and address values begin with a space, while the title does not, and the tag without a value
  // succeeds with an empty text.
  struct Tag {
    com::HRESULT (dshow::IAMMediaContent::*get)(com::BSTR*);
    std::string value;
  } tags[] = {{&dshow::IAMMediaContent::get_Title, "Band - Hit"},
              {&dshow::IAMMediaContent::get_AuthorName, " Station"},
              {&dshow::IAMMediaContent::get_Description, " Pop"},
              {&dshow::IAMMediaContent::get_BaseURL, " http://station.example:8080/"},
              {&dshow::IAMMediaContent::get_MoreInfoURL, ""}};
  for (const Tag& t : tags) {
    ASSERT_EQ(com::S_OK, (content.Get()->*t.get)(&text));
    EXPECT_EQ(t.value, TakeBstr(text));
  }
  EXPECT_EQ(com::E_NOTIMPL, content->get_Rating(&text));

  com::ComPtr<dshow::ISpecifyPropertyPages> pages;
  ASSERT_EQ(com::S_OK, filter->QueryInterface(dshow::IID_ISpecifyPropertyPages, reinterpret_cast<void**>(pages.Put())));
  dshow::CAUUID list{};
  ASSERT_EQ(com::S_OK, pages->GetPages(&list));
  ASSERT_EQ(1u, list.cElems);
  EXPECT_EQ(CLSID_VodSourcePropertyPage, list.pElems[0]);
  // GetPages allocates the list and the caller frees it, with the task allocator that COM
  // prescribes for it.
  com::CoTaskMemFree(list.pElems);
}

TEST(VodSource, RegisteredAtStartUp) {
  auto registration = RegisterNetworkSource();
  dshow::TRegFilter found;
  // An ASSERT, because the checks below read found, which is filled in by a successful search.
  ASSERT_TRUE(dshow::FindRegisteredFilter(CLSID_VodSource, found));
  EXPECT_EQ("Lumivarta VOD Source", found.Name);
  EXPECT_EQ(0x200000u, found.Merit);
  EXPECT_EQ(dshow::CLSID_LegacyAmFilterCategory, found.Category);
  // Creating the filter by its class id shows that it can be made as well as listed.
  com::ComPtr<dshow::IFileSourceFilter> made =
      com::CreateInstance<dshow::IFileSourceFilter>(CLSID_VodSource, dshow::IID_IFileSourceFilter);
  EXPECT_TRUE(made);
}
