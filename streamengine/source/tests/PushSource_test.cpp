// The "DVB Source" filter without a running graph: its pins' media types,
// interfaces, settings through the property page, and the pool's lifetime
// behind the pins' allocators.
#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PropertyPage.h"
#include "streamengine/headers/MediaTypePresets.h"
#include "streamengine/source/PinDefs.h"
#include "streamengine/source/PushSource.h"
#include "streamengine/source/SourcePropPage.h"
#include "streamengine/demux/UTSDemuxer.h"
#include "testing/TempDir.h"

namespace streamengine {
namespace {

using namespace dshow;
using testing_support::TempDir;

// The result starts as E_FAIL, so a Create that never writes it fails the check instead of passing
// by chance.
com::ComPtr<TBCPushSource> MakeSource() {
  HRESULT hr = com::E_FAIL;
  auto filter = TBCPushSource::Create(&hr);
  EXPECT_EQ(com::S_OK, hr);
  return filter;
}

// Collects subtypes by position until the answer is no longer S_OK. The end of the list is
// VFW_S_NO_MORE_ITEMS, itself a success code, so a test with SUCCEEDED would never leave the loop.
std::vector<GUID> Offered(TBCPushPinMpeg* pin) {
  std::vector<GUID> out;
  MediaType mt;
  for (int i = 0; pin->GetMediaType(i, &mt) == com::S_OK; ++i) out.push_back(mt.subtype);
  return out;
}

// Dereferences the parsed block without a check, so the type passed in must carry a wave format.
uint16_t WaveTag(const MediaType& mt) { return ReadWaveFormatEx(mt.Format())->FormatTag; }

TEST(PushSource, PinsOfferTheirTypeListsAndTheAudioTagFollowsTheSubtypeOnACopy) {
  auto f = MakeSource();
  EXPECT_EQ(4u, Offered(f->Pin(pinVideo)).size());
  EXPECT_EQ(9u, Offered(f->Pin(pinAudio)).size());
  EXPECT_EQ(std::vector<GUID>{MEDIASUBTYPE_MPEG2_TRANSPORT}, Offered(f->Pin(pinData)));

  MediaType mt;
  // Position 5 shows both halves of the rule: the subtype is the FourCC GUID of 0x1602, and the
  // tag inside the format block was rewritten to match.
  ASSERT_EQ(com::S_OK, f->Pin(pinAudio)->GetMediaType(5, &mt));
  EXPECT_EQ(com::FourCCGUID(0x1602), mt.subtype);
  EXPECT_EQ(0x1602, WaveTag(mt));
  EXPECT_EQ(com::VFW_S_NO_MORE_ITEMS, f->Pin(pinAudio)->GetMediaType(9, &mt));
  EXPECT_EQ(com::E_INVALIDARG, f->Pin(pinAudio)->GetMediaType(-1, &mt));
  EXPECT_EQ(com::E_POINTER, f->Pin(pinAudio)->GetMediaType(0, nullptr));
  // The template and the other positions keep their own tags.
  EXPECT_EQ(0x00FF, WaveTag(PresetMediaType(kindAac)));
  ASSERT_EQ(com::S_OK, f->Pin(pinAudio)->GetMediaType(7, &mt));
  EXPECT_EQ(0x00FF, WaveTag(mt));
  ASSERT_EQ(com::S_OK, f->Pin(pinAudio)->GetMediaType(3, &mt));
  EXPECT_EQ(0x01FF, WaveTag(mt));
  // The pin's own record is left alone by the enumeration.
  EXPECT_FALSE(f->PinMediaType(pinAudio).Get().IsValid());
}

TEST(PushSource, CheckMediaTypeWantsAListedSubtypeWithAFormatBlock) {
  auto f = MakeSource();
  MediaType h264 = PresetMediaType(kindH264);
  // Same major type and subtype as the H.264 preset but no format block, which is the only reason
  // the video pin refuses it. The transport stream type below has no block either, yet the data
  // pin takes it.
  MediaType bare(MEDIATYPE_Video, h264.subtype);
  MediaType ts(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
  MediaType pcm(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, BuildWaveFormatEx({1, 2, 48000, 192000, 4, 16, 0}));
  const struct {
    int32_t Pin;
    // A reference to one of the locals above, so those must stay alive as long as the table is
    // used.
    const MediaType& Type;
    HRESULT Expected;
  } cases[] = {
      {pinVideo, h264, com::S_OK},       {pinVideo, bare, com::E_INVALIDARG},
      {pinData, ts, com::S_OK},          {pinAudio, pcm, com::E_INVALIDARG},
      {pinAudio, h264, com::E_INVALIDARG},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, f->Pin(c.Pin)->CheckMediaType(c.Type)) << c.Pin;
}

TEST(PushSource, AGivenTypeNarrowsThePinToItsGroup) {
  auto f = MakeSource();
  MediaType adts = PresetMediaType(kindAac);
  // Only the subtype changes here; the format block keeps the preset's tag 0x00FF, which the last
  // check on this record relies on.
  adts.subtype = com::FourCCGUID(0xFF);
  ASSERT_EQ(com::S_OK, f->SetMediaType(&adts, 1));
  const GUID adtsAlt = {0xAACE71A1, 0x8259, 0x4250, {0x85, 0x83, 0x49, 0x61, 0x3A, 0xF3, 0x1C, 0x93}};
  // The nine audio positions shrink to three. The given subtype comes last, after the others of
  // its group, so position 1 below is 0x1600 and not the type that was set.
  EXPECT_EQ((std::vector<GUID>{adtsAlt, com::FourCCGUID(0x1600), com::FourCCGUID(0xFF)}), Offered(f->Pin(pinAudio)));
  MediaType mt;
  ASSERT_EQ(com::S_OK, f->Pin(pinAudio)->GetMediaType(1, &mt));
  EXPECT_EQ(0x1600, WaveTag(mt));
  // The record given keeps its tag: only the copy handed out changes.
  EXPECT_EQ(0x00FF, WaveTag(f->PinMediaType(pinAudio).Get()));

  // A subtype without alternatives is offered alone, in place of the four default video types.
  // Slot 4 reaches the video pin as slot 1 reached the audio pin, and slot 6 is out of range.
  const MediaType other(MEDIATYPE_Video, MEDIASUBTYPE_NV12);
  ASSERT_EQ(com::S_OK, f->SetMediaType(&other, 4));
  EXPECT_EQ(std::vector<GUID>{MEDIASUBTYPE_NV12}, Offered(f->Pin(pinVideo)));
  EXPECT_EQ(com::E_INVALIDARG, f->SetMediaType(&other, 6));
  EXPECT_EQ(com::E_POINTER, f->SetMediaType(nullptr, 0));
}

TEST(PushSource, FilterInterfacesAndStates) {
  auto f = MakeSource();
  com::ComPtr<IReferenceClock> clock;
  EXPECT_EQ(com::E_NOINTERFACE, f->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(clock.Put())));
  com::ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(com::S_OK, f->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(pages.Put())));
  CAUUID ids{};
  // GetPages allocates the array and the caller owns it, hence the CoTaskMemFree once the entry
  // has been compared.
  ASSERT_EQ(com::S_OK, pages->GetPages(&ids));
  ASSERT_EQ(1u, ids.cElems);
  EXPECT_EQ(CLSID_DVBSourcePropPage, ids.pElems[0]);
  com::CoTaskMemFree(ids.pElems);
  EXPECT_EQ(AM_FILTER_MISC_FLAGS_IS_SOURCE, f->GetMiscFlags());

  com::ComPtr<IAMPushSource> push;
  ASSERT_EQ(com::S_OK, f->Pin(pinAudio)->QueryInterface(IID_IAMPushSource, reinterpret_cast<void**>(push.Put())));
  uint32_t flags = 0;
  EXPECT_EQ(com::S_OK, push->GetPushSourceFlags(&flags));
  EXPECT_EQ(AM_PUSHSOURCECAPS_NOT_LIVE, flags);
  REFERENCE_TIME latency = 0;
  // The call reports E_NOTIMPL and still fills in a value: 10000 units of 100 ns, which is 1 ms.
  // Both the code and the value are part of what callers see.
  EXPECT_EQ(com::E_NOTIMPL, push->GetLatency(&latency));
  EXPECT_EQ(10000, latency);

  TSourcePids pids{};
  // The record is read and written: Flags goes in as 0 and comes back filled.
  EXPECT_EQ(com::S_OK, f->SetPids(&pids));
  EXPECT_EQ(0x03050000u, pids.Flags);
  ASSERT_EQ(com::S_OK, f->Pause());
  FILTER_STATE state{};
  // VFW_S_CANT_CUE is a success code, and the state is reported along with it. While paused, the
  // stream selection and the file mode are locked, so both setters below fail.
  EXPECT_EQ(com::VFW_S_CANT_CUE, f->GetState(0, &state));
  EXPECT_EQ(State_Paused, state);
  EXPECT_EQ(com::E_FAIL, f->SetPids(&pids));
  EXPECT_EQ(com::E_FAIL, f->SetFileMode(true));
  int64_t t = 0;
  // No stream offset has been fixed yet, which gives a different error from the unknown time kind
  // 9 on the next line.
  EXPECT_EQ(com::VFW_E_NO_CLOCK, f->GetTime(stStreamOffset, &t));
  EXPECT_EQ(com::E_INVALIDARG, f->GetTime(9, &t));
  EXPECT_EQ(com::S_OK, f->Stop());
  EXPECT_EQ(com::S_OK, f->GetState(0, &state));
}

TEST(PushSource, TheDVBClockIsOfferedOnlyWhenTheSettingsAskForIt) {
  TempDir dir;
  // The file and its path must be in place before AddFilter, because the filter takes its settings
  // when it joins a graph.
  dir.write("DVBSource.ini", "[Params]\nUseDVBClock=1\n");
  auto f = MakeSource();
  f->SetSettingsPath(dir.file("DVBSource.ini"));
  RegisterDVBSource();
  auto graph = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  ASSERT_TRUE(graph);
  ASSERT_TRUE(com::SUCCEEDED(graph->AddFilter(f.Get(), u"DVB Source")));
  com::ComPtr<IReferenceClock> clock;
  ASSERT_EQ(com::S_OK, f->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(clock.Put())));
  // Starts at -1 so that a GetTime that writes nothing fails the check for a time of at least 0.
  REFERENCE_TIME now = -1;
  EXPECT_TRUE(com::SUCCEEDED(clock->GetTime(&now)));
  EXPECT_GE(now, 0);
  // On the graph's clock the pins say live for live input, not live for files.
  auto mf = com::QueryAs<IMediaFilter>(graph.Get(), IID_IMediaFilter);
  ASSERT_EQ(com::S_OK, mf->SetSyncSource(clock.Get()));
  com::ComPtr<IAMPushSource> push;
  ASSERT_EQ(com::S_OK, f->Pin(pinVideo)->QueryInterface(IID_IAMPushSource, reinterpret_cast<void**>(push.Put())));
  // Starts at a value that is neither expected answer, so an untouched output cannot pass for
  // "live", which is 0.
  uint32_t flags = 9;
  push->GetPushSourceFlags(&flags);
  EXPECT_EQ(0u, flags);
  ASSERT_EQ(com::S_OK, f->SetFileMode(true));
  push->GetPushSourceFlags(&flags);
  EXPECT_EQ(AM_PUSHSOURCECAPS_NOT_LIVE, flags);
  // The graph lets go of the clock before the filter that supplied it is removed.
  mf->SetSyncSource(nullptr);
  graph->RemoveFilter(f.Get());
}

// ClockCorrection is a number only while the DVB clock steers live input.
TEST(PushSource, ClockCorrectionIsEmptyUnlessTheDVBClockSteersLiveInput) {
  RegisterDVBSource();
  const struct {
    const char* what;
    const char* ini;
    bool fileMode;
    int32_t want;
  } cases[] = {
      {"DVB clock, live", "[Params]\nUseDVBClock=1\nPCRDelta=1\n", false, 0},
      {"DVB clock, file mode", "[Params]\nUseDVBClock=1\nPCRDelta=1\n", true, kNoClockCorrection},
      {"DVB clock, window 0", "[Params]\nUseDVBClock=1\nPCRDelta=0\n", false, kNoClockCorrection},
      {"DVB clock, negative window", "[Params]\nUseDVBClock=1\nPCRDelta=-2\n", false, kNoClockCorrection},
      {"no DVB clock", "[Params]\nUseDVBClock=0\nPCRDelta=1\n", false, kNoClockCorrection},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("DVBSource.ini", c.ini);
    auto f = MakeSource();
    f->SetSettingsPath(dir.file("DVBSource.ini"));
    auto graph = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ASSERT_TRUE(graph);
    ASSERT_TRUE(com::SUCCEEDED(graph->AddFilter(f.Get(), u"DVB Source"))) << c.what;
    TSourcePids pids{};
    // File mode comes in through the flags of SetPids here; the live cases leave them 0.
    if (c.fileMode) pids.Flags = spTSFile;
    ASSERT_EQ(com::S_OK, f->SetPids(&pids)) << c.what;
    TSourceStats stats{};
    ASSERT_EQ(com::S_OK, f->GetStatistics(&stats)) << c.what;
    // A wanted 0 differs from kNoClockCorrection: the clock is steering but, with no PCR fed, has
    // corrected nothing yet.
    EXPECT_EQ(c.want, stats.ClockCorrection) << c.what;
    // Switched on its own, file mode empties the field as well.
    if (!c.fileMode && c.want != kNoClockCorrection) {
      // Uses SetFileMode without another SetPids, so the field must follow the current mode and
      // not the one given at selection.
      ASSERT_EQ(com::S_OK, f->SetFileMode(true));
      ASSERT_EQ(com::S_OK, f->GetStatistics(&stats));
      EXPECT_EQ(kNoClockCorrection, stats.ClockCorrection) << c.what;
    }
    graph->RemoveFilter(f.Get());
  }
}

TEST(PushSource, TheClassTableMakesTheFilterAndItsPage) {
  RegisterDVBSource();
  // Goes through the class table that RegisterDVBSource fills, not through TBCPushSource::Create
  // as the other tests do.
  auto filter = com::CreateInstance<IBaseFilter>(CLSID_DVBSource, IID_IBaseFilter);
  ASSERT_TRUE(filter);
  EXPECT_TRUE(com::QueryAs<IDVBSourceSet>(filter.Get(), IID_IDVBSourceSet));
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(CLSID_DVBSource, clsid);
  EXPECT_TRUE(com::CreateInstance<IPropertyPage>(CLSID_DVBSourcePropPage, IID_IPropertyPage));
}

TEST(PushSource, ThePoolOutlivesTheFilterWhileAnAllocatorHoldsIt) {
  com::ComPtr<IMemAllocator> allocator;
  // A weak pointer watches the demultiplexer without keeping it alive, so it expires exactly when
  // the last real owner lets go.
  std::weak_ptr<TTSDemuxer> demuxer;
  {
    auto f = MakeSource();
    demuxer = f->Demuxer();
    ASSERT_EQ(com::S_OK, f->Pin(pinVideo)->InitAllocator(allocator.Put()));
  }
  EXPECT_FALSE(demuxer.expired());
  // A sample pointing at a pooled buffer comes back after the filter is gone.
  ALLOCATOR_PROPERTIES want{2, 8192, 1, 16}, got{};
  // A prefix of 16 bytes is asked for and 0 is granted.
  ASSERT_EQ(com::S_OK, allocator->SetProperties(&want, &got));
  EXPECT_EQ(0, got.cbPrefix);
  ASSERT_EQ(com::S_OK, allocator->Commit());
  IMediaSample* sample = nullptr;
  ASSERT_EQ(com::S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  TPESBufferPtr buffer = TPESBuffer::Allocate(8192);
  // Ownership leaves the smart pointer here and passes to the sample through SetPointer; keeping
  // the smart pointer as well would free the buffer twice.
  TPESBuffer* raw = buffer.release();
  static_cast<TBCMediaSample*>(sample)->SetPointer(raw->Data(), int32_t(raw->Capacity));
  // Decommit comes while the sample is still out, so the Release after it has to return the buffer
  // through an allocator that is already shut down.
  allocator->Decommit();
  sample->Release();
  // A cleared pointer shows that the buffer was taken back. The sample belongs to the allocator,
  // so this is read before the allocator is let go.
  EXPECT_EQ(nullptr, static_cast<TBCMediaSample*>(sample)->Pointer());
  allocator.Reset();
  EXPECT_TRUE(demuxer.expired());
}

// The second case is 3723045 ms in 90 kHz ticks and gives 01:02:03.045. A negative time is shown
// without its sign, and 999.5 ms rounds to 1000 and carries into the seconds.
TEST(PushSource, SourceTimeTexts) {
  const struct {
    // Units is the number of ticks in a millisecond: 90 for 90 kHz stamps, 10000 for 100 ns, 27000
    // for a 27 MHz PCR.
    int64_t Value, Units;
    const char* Text;
  } cases[] = {
      {kNoTime, 90, ""},
      {0, 10000, "00:00:00.000"},
      {(3600000LL + 2 * 60000 + 3 * 1000 + 45) * 90, 90, "01:02:03.045"},
      {-1500 * 10000LL, 10000, "00:00:01.500"},
      {27000 * 999 + 13500, 27000, "00:00:01.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Text, SourceTimeText(c.Value, c.Units)) << c.Value;
}

TEST(PushSource, ThePropertyPageEditsTheSettingsAndShowsTheStatistics) {
  TempDir dir;
  auto f = MakeSource();
  f->SetSettingsPath(dir.file("DVBSource.ini"));
  auto page = com::Make<TfrmPropPage>();
  // The filter has several COM bases, each with its own IUnknown, so the cast names the one to go
  // through.
  com::IUnknown* object = static_cast<IBaseFilter*>(f.Get());
  // Before the filter joined a graph every getter fails: the design values stay.
  ASSERT_EQ(com::S_OK, page->SetObjects(1, &object));
  EXPECT_EQ(500, page->View().MaxTVRadioMS);
  EXPECT_TRUE(page->TimerEnabled());
  // A second page is refused, and the filter names no pages while one is open.
  auto second = com::Make<TfrmPropPage>();
  EXPECT_EQ(com::E_INVALIDARG, second->SetObjects(1, &object));
  com::ComPtr<ISpecifyPropertyPages> pages;
  EXPECT_EQ(com::E_NOINTERFACE, f->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(pages.Put())));

  RegisterDVBSource();
  auto graph = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  ASSERT_TRUE(com::SUCCEEDED(graph->AddFilter(f.Get(), u"DVB Source")));
  // Detaching the page lets the filter name its pages again; without it the frame would find none
  // to open.
  page->SetObjects(0, nullptr);
  // The way a property sheet opens it: through the filter's page list.
  auto frame = com::Make<TPropertyFrame>();
  ASSERT_EQ(com::S_OK, frame->Open(object));
  ASSERT_EQ(1u, frame->PageCount());
  // From here on the page is the one the frame made, not the one created by hand above.
  page = com::ComPtr<TfrmPropPage>(static_cast<TfrmPropPage*>(frame->Page(0)));
  EXPECT_EQ(700, page->View().MaxTVRadioMS);
  EXPECT_EQ(350, page->View().Latency);
  page->View().Latency = 120;
  page->View().InDepth = true;
  // Editing the view alone tells nobody; this call marks the page as changed, which enables Apply.
  page->OnParamChange();
  EXPECT_TRUE(frame->ApplyEnabled());
  EXPECT_EQ(com::S_OK, frame->ApplyAll());
  int32_t ms = 0, on = 0;
  f->GetLatency(&ms);
  f->GetMPEG2InDepth(&on);
  EXPECT_EQ(120, ms);
  // True comes back as -1, the COM boolean, so a comparison with 1 would fail.
  EXPECT_EQ(-1, on);
  EXPECT_EQ(3500000, f->Settings().Latency);  // taken at the next stop or pause
  f->Stop();
  EXPECT_EQ(1200000, f->Settings().Latency);

  // Called by hand so that the test need not wait for the timer.
  page->TimerUpdate();
  EXPECT_EQ("Stopped", page->View().State);
  EXPECT_EQ("None", page->View().Error);
  EXPECT_EQ("No data / Unconnected", page->View().VideoState);
  EXPECT_EQ("", page->View().ClockDrift);
  page->ImageClick();
  EXPECT_FALSE(page->TimerEnabled());

  // Leaving the graph closes the page and writes the settings.
  graph->RemoveFilter(f.Get());
  EXPECT_EQ(com::S_OK, f->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(pages.Put())));
  EXPECT_TRUE(std::filesystem::exists(dir.file("DVBSource.ini")));
  EXPECT_FALSE(page->TimerEnabled());
  frame->Close();
}

TEST(PushSource, NumberEditsTakeDigitsMinusAndControlKeys) {
  // 8 is Backspace and 13 is Enter. Character 0 in the refused list shows that control characters
  // are not let through as a whole.
  for (char16_t k : {u'0', u'9', u'-', char16_t(8), char16_t(13)}) EXPECT_TRUE(TfrmPropPage::NumKeyAllowed(k)) << int(k);
  for (char16_t k : {u'a', u'+', u' ', u'.', char16_t(0)}) EXPECT_FALSE(TfrmPropPage::NumKeyAllowed(k)) << int(k);
}

}  // namespace
}  // namespace streamengine
