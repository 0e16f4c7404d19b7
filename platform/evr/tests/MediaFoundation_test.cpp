// Attribute stores, media types, surface samples and their tracking, the
// device manager, and the profile's libraries and answers.
#include <gtest/gtest.h>

#include "platform/com/ComObject.h"
#include "platform/d3d9/tests/SceneHelpers.h"
#include "platform/evr/Dxva2.h"
#include "platform/evr/MediaFoundation.h"
#include "platform/evr/Profile.h"
#include "platform/win/Library.h"

namespace evr::test {
namespace {

using com::ComPtr;

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one.
ComPtr<IMFMediaType> VideoType(UINT32 w, UINT32 h, const GUID& sub = MFVideoFormat_RGB32) {
  ComPtr<IMFMediaType> t;
  EXPECT_EQ(MFCreateMediaType(t.Put()), com::S_OK);
  t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  t->SetGUID(MF_MT_SUBTYPE, sub);
  SetAttributePair(t.Get(), MF_MT_FRAME_SIZE, w, h);
  return t;
}

// For tests that switch the process-wide profile; it is put back even when an ASSERT leaves the
// test early.
class ProfileScope : public ::testing::Test {
protected:
  void TearDown() override { ApplyVideoProfile(TVideoProfile::Windows7()); }
};

// Checks that a stored value keeps its type and that CopyAllItems replaces the target's contents
// instead of merging into them.
TEST(MediaTypeTest, AttributesKeepTheirTypesAndCopyWhole) {
  ComPtr<IMFMediaType> t = VideoType(720, 576);
  UINT32 w = 0, h = 0;
  ASSERT_EQ(GetAttributePair(t.Get(), MF_MT_FRAME_SIZE, &w, &h), com::S_OK);
  EXPECT_EQ(w, 720u);
  EXPECT_EQ(h, 576u);
  UINT32 wrong = 0;
  // The frame size is one 64-bit value, with the width in the upper half and the height in the
  // lower. Reading it as 32 bits is a type error, which has another code than an absent key.
  EXPECT_EQ(t->GetUINT32(MF_MT_FRAME_SIZE, &wrong), com::MF_E_INVALIDTYPE);
  EXPECT_EQ(t->GetUINT32(MF_MT_YUV_MATRIX, &wrong), com::MF_E_ATTRIBUTENOTFOUND);
  const uint8_t blob[3] = {1, 2, 3};
  t->SetBlob(MF_MT_USER_DATA, blob, 3);
  // The store ties no type to a key: a string is accepted under a key that normally holds a
  // number.
  t->SetString(MF_MT_DEFAULT_STRIDE, u"x");

  ComPtr<IMFMediaType> copy;
  ASSERT_EQ(MFCreateMediaType(copy.Put()), com::S_OK);
  copy->SetUINT32(MF_MT_YUV_MATRIX, 1);  // dropped by the copy
  ASSERT_EQ(t->CopyAllItems(copy.Get()), com::S_OK);
  DWORD flags = 0;
  EXPECT_EQ(t->IsEqual(copy.Get(), &flags), com::S_OK);
  // All four bits set: major type, format type, format data and user data agree.
  EXPECT_EQ(flags, 0xFu);
  BOOL same = 0;
  EXPECT_EQ(t->Compare(copy.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), com::S_OK);
  EXPECT_TRUE(same);
  ComPtr<IMFVideoMediaType> video = com::QueryAs<IMFVideoMediaType>(copy.Get(), IID_IMFVideoMediaType);
  EXPECT_TRUE(video);
}

// Each row changes one attribute and lists the bits that remain: 0x1 major type, 0x2 subtype, 0x4
// format data, 0x8 user data. Changing the subtype or the major type also clears 0x4, since both
// count as format data. A new size clears 0x4 alone (0xB), and user data clears only 0x8 (0x7).
TEST(MediaTypeTest, IsEqualNamesWhatDiffers) {
  struct TCase {
    const char* Name;
    std::function<void(IMFMediaType*)> Change;
    DWORD Flags;
  };
  const TCase cases[] = {
      {"subtype", [](IMFMediaType* t) { t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12); }, 0x1 | 0x8},
      {"size", [](IMFMediaType* t) { SetAttributePair(t, MF_MT_FRAME_SIZE, 1, 1); }, 0x1 | 0x2 | 0x8},
      {"user data", [](IMFMediaType* t) { const uint8_t b = 7; t->SetBlob(MF_MT_USER_DATA, &b, 1); }, 0x7},
      {"major", [](IMFMediaType* t) { t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio); }, 0x2 | 0x8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ComPtr<IMFMediaType> a = VideoType(720, 576), b = VideoType(720, 576);
    c.Change(b.Get());
    DWORD flags = 0;
    EXPECT_EQ(a->IsEqual(b.Get(), &flags), com::S_FALSE);
    EXPECT_EQ(flags, c.Flags);
  }
  ComPtr<IMFMediaType> a = VideoType(1, 1), empty;
  // A type without a major type cannot be compared, so the answer is an error and not "different";
  // null gets the same code.
  MFCreateMediaType(empty.Put());
  DWORD flags = 0;
  EXPECT_EQ(a->IsEqual(empty.Get(), &flags), com::E_INVALIDARG);
  EXPECT_EQ(a->IsEqual(nullptr, &flags), com::E_INVALIDARG);
}

// The result is 10000000 * Den / Num in 100 ns units, rounded: 30000/1001 gives 333666.67 and so
// 333667. A rate of 0 gives 0 instead of a division by zero.
TEST(MediaFoundationTest, FrameRateToAverageTimePerFrame) {
  struct TCase {
    UINT32 Num, Den;
    UINT64 Expected;
  };
  for (const TCase c : {TCase{25, 1, 400000}, {30000, 1001, 333667}, {50, 1, 200000}, {0, 1, 0}}) {
    // Starts at 99 so that the 0 expected for rate 0 has to be written.
    UINT64 t = 99;
    EXPECT_EQ(MFFrameRateToAverageTimePerFrame(c.Num, c.Den, &t), com::S_OK);
    EXPECT_EQ(t, c.Expected) << c.Num << "/" << c.Den;
  }
}

// Keeps each sample that comes back. Invoke takes a new reference to it, which is what lets the
// sample live on after its last user let go.
class TReturnCallback final : public IMFAsyncCallback, public com::TUnknown {
public:
  COM_DECLARE_UNKNOWN(IMFAsyncCallback)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMFAsyncCallback) return com::GetInterface(static_cast<IMFAsyncCallback*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetParameters(DWORD*, DWORD*) override { return com::E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    ComPtr<IUnknown> object;
    result->GetObject(object.Put());
    Returned.push_back(com::QueryAs<IMFSample>(object.Get(), IID_IMFSample));
    return com::S_OK;
  }
  std::vector<ComPtr<IMFSample>> Returned;
};

TEST(SampleTest, SurfaceSampleAnswersItsSurfaceAndComesBackWhenReleased) {
  d3d9::test::TTestDevice dev;
  ASSERT_EQ(dev.Create(64, 32), com::S_OK);
  ComPtr<d3d9::IDirect3DTexture9> tex;
  ASSERT_EQ(dev.Device->CreateTexture(32, 16, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_X8R8G8B8,
                                      d3d9::D3DPOOL_DEFAULT, tex.Put(), nullptr), com::S_OK);
  ComPtr<d3d9::IDirect3DSurface9> surface;
  ASSERT_EQ(tex->GetSurfaceLevel(0, surface.Put()), com::S_OK);

  ComPtr<IMFSample> sample;
  ASSERT_EQ(MFCreateVideoSampleFromSurface(surface.Get(), sample.Put()), com::S_OK);
  ComPtr<IMFMediaBuffer> buffer;
  ASSERT_EQ(sample->ConvertToContiguousBuffer(buffer.Put()), com::S_OK);
  auto service = com::QueryAs<IMFGetService>(buffer.Get(), IID_IMFGetService);
  ASSERT_TRUE(service);
  ComPtr<d3d9::IDirect3DSurface9> back;
  ASSERT_EQ(service->GetService(MR_BUFFER_SERVICE, d3d9::IID_IDirect3DSurface9, reinterpret_cast<void**>(back.Put())),
            com::S_OK);
  // The very same surface, not a copy: drawing into the sample's buffer draws into the texture.
  EXPECT_EQ(back.Get(), surface.Get());
  void* none = nullptr;
  EXPECT_EQ(service->GetService(MR_VIDEO_RENDER_SERVICE, d3d9::IID_IDirect3DSurface9, &none),
            com::MF_E_UNSUPPORTED_SERVICE);
  buffer.Reset();
  service.Reset();

  LONGLONG t = 0, d = 0;
  // A new sample has no time of its own. The desired time set below is kept apart from it, and
  // Clear makes reading it fail again.
  EXPECT_EQ(sample->GetSampleTime(&t), MF_E_NO_SAMPLE_TIMESTAMP);
  auto desired = com::QueryAs<IMFDesiredSample>(sample.Get(), IID_IMFDesiredSample);
  desired->SetDesiredSampleTimeAndDuration(5, 6);
  EXPECT_EQ(desired->GetDesiredSampleTimeAndDuration(&t, &d), com::S_OK);
  desired->Clear();
  EXPECT_NE(desired->GetDesiredSampleTimeAndDuration(&t, &d), com::S_OK);
  // This pointer is a reference to the sample too; while it or tracked is held, resetting sample
  // would not be the last release.
  desired.Reset();

  auto callback = com::Make<TReturnCallback>();
  auto tracked = com::QueryAs<IMFTrackedSample>(sample.Get(), IID_IMFTrackedSample);
  ASSERT_EQ(tracked->SetAllocator(callback.Get(), nullptr), com::S_OK);
  // One callback at a time: a second is refused while the first still waits for the sample.
  EXPECT_EQ(tracked->SetAllocator(callback.Get(), nullptr), com::MF_E_NOTACCEPTING);
  // Holds no reference and is only compared, never used to reach the sample.
  IMFSample* raw = sample.Get();
  tracked.Reset();
  sample.Reset();  // the last reference: the sample comes back
  ASSERT_EQ(callback->Returned.size(), 1u);
  EXPECT_EQ(callback->Returned[0].Get(), raw);
  // Tracking is once per SetAllocator: the next release frees it.
  callback->Returned.clear();
  // Clearing the list released the last reference; had tracking still been on, Invoke would have
  // added the sample here again.
  EXPECT_TRUE(callback->Returned.empty());
}

// Pins the distinct code for each kind of bad input, as callers may branch on them.
TEST(SampleTest, BadInputGetsItsCode) {
  ComPtr<IMFSample> s;
  EXPECT_EQ(MFCreateVideoSampleFromSurface(nullptr, s.Put()), com::S_OK);  // a sample without buffers
  ComPtr<IMFMediaBuffer> b;
  // With no buffers there is nothing to join, which is a failure; asking for index 0 is a bad
  // argument.
  EXPECT_EQ(s->ConvertToContiguousBuffer(b.Put()), com::E_FAIL);
  EXPECT_EQ(s->GetBufferByIndex(0, b.Put()), com::E_INVALIDARG);
  ComPtr<IMFAttributes> notASurface;
  // A valid object that does not answer the surface interface, unlike the null above, which is
  // allowed.
  MFCreateAttributes(notASurface.Put(), 0);
  ComPtr<IMFSample> none;
  EXPECT_EQ(MFCreateVideoSampleFromSurface(notASurface.Get(), none.Put()), com::E_INVALIDARG);
  EXPECT_EQ(MFCreateVideoSampleFromSurface(nullptr, nullptr), com::E_POINTER);
}

// Follows two handles through locking and then through a change of device.
TEST(DeviceManagerTest, TokenHandlesLocksAndTheNewDeviceAfterAReset) {
  d3d9::test::TTestDevice a, b;
  ASSERT_EQ(a.Create(32, 32), com::S_OK);
  ASSERT_EQ(b.Create(32, 32), com::S_OK);
  UINT32 token = 0;
  ComPtr<IDirect3DDeviceManager9> m;
  ASSERT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, m.Put()), com::S_OK);
  HANDLE h = 0;
  // No handle is given out before the manager has a device.
  EXPECT_EQ(m->OpenDeviceHandle(&h), com::DXVA2_E_NOT_INITIALIZED);
  // The token proves that the caller created this manager; any other value is refused and no
  // device is set.
  EXPECT_EQ(m->ResetDevice(a.Device.Get(), token + 1), com::E_INVALIDARG);
  ASSERT_EQ(m->ResetDevice(a.Device.Get(), token), com::S_OK);
  ASSERT_EQ(m->OpenDeviceHandle(&h), com::S_OK);
  HANDLE other = 0;
  ASSERT_EQ(m->OpenDeviceHandle(&other), com::S_OK);
  EXPECT_EQ(m->TestDevice(h), com::S_OK);

  ComPtr<d3d9::IDirect3DDevice9> locked;
  ASSERT_EQ(m->LockDevice(h, locked.Put(), 0), com::S_OK);
  EXPECT_EQ(locked.Get(), a.Device.Get());
  ComPtr<d3d9::IDirect3DDevice9> second;
  // The last argument 0 means do not wait, so a device locked through the other handle is reported
  // at once.
  EXPECT_EQ(m->LockDevice(other, second.Put(), 0), com::DXVA2_E_VIDEO_DEVICE_LOCKED);
  // Only the handle that holds the lock can release it.
  EXPECT_EQ(m->UnlockDevice(other, 0), com::E_INVALIDARG);
  EXPECT_EQ(m->UnlockDevice(h, 0), com::S_OK);
  void* service = nullptr;
  EXPECT_EQ(m->GetVideoService(h, IID_IDirect3DDeviceManager9, &service), com::E_NOINTERFACE);

  ASSERT_EQ(m->ResetDevice(b.Device.Get(), token), com::S_OK);
  // A reset does not move old handles to the new device. They keep reporting the change, even to a
  // waiting LockDevice, until they are closed and opened again.
  EXPECT_EQ(m->TestDevice(h), com::DXVA2_E_NEW_VIDEO_DEVICE);
  EXPECT_EQ(m->LockDevice(h, locked.Put(), 1), com::DXVA2_E_NEW_VIDEO_DEVICE);
  EXPECT_EQ(m->CloseDeviceHandle(h), com::S_OK);
  // A closed handle has its own code, so it cannot be mistaken for an outdated one.
  EXPECT_EQ(m->TestDevice(h), com::E_HANDLE);
  ASSERT_EQ(m->OpenDeviceHandle(&h), com::S_OK);
  ASSERT_EQ(m->LockDevice(h, locked.Put(), 1), com::S_OK);
  EXPECT_EQ(locked.Get(), b.Device.Get());
  m->UnlockDevice(h, 0);
}

// Each row ties a library's file name and entries to the profile switch that removes it.
TEST_F(ProfileScope, LibrariesAreBoundByNameAndWithdrawnWithTheProfile) {
  struct TLib {
    const char* File;
    std::vector<const char*> Entries;
    bool TVideoProfile::*Present;
  };
  const TLib libs[] = {
      {"DXVA2.dll", {"DXVA2CreateDirect3DDeviceManager9"}, &TVideoProfile::Dxva2},
      {"evr.dll", {"MFCreateVideoSampleFromSurface"}, &TVideoProfile::Evr},
      {"mfplat.dll", {"MFFrameRateToAverageTimePerFrame", "MFCreateMediaType"}, &TVideoProfile::Mfplat},
      {"AVRT.dll", {"AvSetMmThreadCharacteristicsW", "AvSetMmThreadPriority", "AvRevertMmThreadCharacteristics"},
       &TVideoProfile::Avrt},
      {"dwmapi.dll", {"DwmIsCompositionEnabled", "DwmEnableMMCSS"}, &TVideoProfile::Dwmapi},
  };
  for (const TLib& lib : libs) {
    SCOPED_TRACE(lib.File);
    {
      win::TLibrary l(lib.File);
      ASSERT_TRUE(l.Loaded());
      for (const char* e : lib.Entries) EXPECT_NE(l.Proc(e), nullptr) << e;
      EXPECT_EQ(l.Proc("NoSuchEntry"), nullptr);
    }
    TVideoProfile p;
    p.*lib.Present = false;
    ApplyVideoProfile(p);
    EXPECT_FALSE(win::TLibrary(lib.File).Loaded());
    // Removing one library must leave the other four loadable.
    for (const TLib& still : libs)
      if (&still != &lib) EXPECT_TRUE(win::TLibrary(still.File).Loaded()) << still.File;
    // Back to the default profile, where all are present, so the next row starts clean.
    ApplyVideoProfile(TVideoProfile());
  }
  // A library missing one entry.
  TVideoProfile p;
  // Removes a single entry: the library still loads and its other entries are still found.
  p.MissingEntries = {"MFCreateMediaType"};
  ApplyVideoProfile(p);
  // Upper case on purpose: names are matched without regard to case.
  win::TLibrary mf("MFPLAT.DLL");
  EXPECT_EQ(mf.Proc("MFCreateMediaType"), nullptr);
  EXPECT_NE(mf.Proc("MFFrameRateToAverageTimePerFrame"), nullptr);

  // Bound entries are the stand-ins themselves.
  ApplyVideoProfile(TVideoProfile());
  win::TLibrary mf2("mfplat.dll");
  // Calls through the looked-up pointer: 25 frames a second give 400000, the same as the direct
  // call.
  auto rate = mf2.ProcAs<HRESULT (*)(UINT32, UINT32, UINT64*)>("MFFrameRateToAverageTimePerFrame");
  UINT64 t = 0;
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate(25, 1, &t), com::S_OK);
  EXPECT_EQ(t, 400000u);
}

// Runs each system's profile through version, composition and thread scheduling; XP is the one row
// without the last two and without evr.dll.
TEST_F(ProfileScope, SystemsAnswerTheirVersionCompositionAndMmcss) {
  struct TCase {
    const char* Name;
    TVideoProfile Profile;
    uint32_t Major;
    bool Vista, Composition;
  };
  const TCase cases[] = {{"XP", TVideoProfile::WindowsXP(), 5, false, false},
                         {"Vista", TVideoProfile::WindowsVista(), 6, true, true},
                         {"7", TVideoProfile::Windows7(), 6, true, true},
                         {"10", TVideoProfile::Windows10(), 10, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ApplyVideoProfile(c.Profile);
    EXPECT_EQ(win::GetSystemVersion().Major, c.Major);
    EXPECT_EQ(win::GetSystemVersion().Major > 5, c.Vista);  // what IsVistaOrLater tests
    // Starts at 7, which reads as true, so the XP row passes only if the call writes 0.
    BOOL on = 7;
    EXPECT_EQ(DwmIsCompositionEnabled(&on), com::S_OK);
    EXPECT_EQ(bool(on), c.Composition);
    DWORD index = 0;
    const HANDLE task = AvSetMmThreadCharacteristicsW(u"Playback", &index);
    EXPECT_EQ(task != 0, c.Vista);
    // Where no task was given out the handle is 0, and giving that back fails.
    EXPECT_EQ(bool(AvRevertMmThreadCharacteristics(task)), c.Vista);
    EXPECT_EQ(win::TLibrary("evr.dll").Loaded(), c.Vista);
  }
  // Composition can be off while the call itself still works, apart from any system's preset.
  TVideoProfile off;
  off.Composition = false;
  ApplyVideoProfile(off);
  BOOL on = 1;
  DwmIsCompositionEnabled(&on);
  EXPECT_FALSE(on);
  EXPECT_EQ(DwmIsCompositionEnabled(nullptr), com::E_INVALIDARG);
}

TEST_F(ProfileScope, TimerPeriodsAndCallsAreRecorded) {
  // The log is shared by the process, so calls made by earlier tests are dropped first.
  ClearRecordedCalls();
  TIMECAPS caps;
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  // 0 lies below the reported minimum of 1, so it is refused and does not become an active period.
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(ActiveTimerPeriods(), std::vector<uint32_t>{1});
  // Ending a period that was not begun is refused and leaves the active 1 in place.
  EXPECT_EQ(timeEndPeriod(5), TIMERR_NOCANDO);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  EXPECT_TRUE(ActiveTimerPeriods().empty());
  EXPECT_EQ(DwmEnableMMCSS(1), com::S_OK);
  // Refused calls are logged as well, in call order; ActiveTimerPeriods holds accepted ones only.
  const std::vector<std::string> expected = {"timeGetDevCaps", "timeBeginPeriod 1", "timeBeginPeriod 0",
                                             "timeEndPeriod 5", "timeEndPeriod 1", "DwmEnableMMCSS on"};
  EXPECT_EQ(RecordedCalls(), expected);
}

// Calls the functions directly, past the library lookup: under the XP profile they answer
// E_NOTIMPL instead of creating an object.
TEST_F(ProfileScope, WithoutTheLibrariesTheEntriesRefuse) {
  ApplyVideoProfile(TVideoProfile::WindowsXP());
  ComPtr<IMFMediaType> t;
  EXPECT_EQ(MFCreateMediaType(t.Put()), com::E_NOTIMPL);
  ComPtr<IMFSample> s;
  EXPECT_EQ(MFCreateVideoSampleFromSurface(nullptr, s.Put()), com::E_NOTIMPL);
  UINT32 token;
  ComPtr<IDirect3DDeviceManager9> m;
  EXPECT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, m.Put()), com::E_NOTIMPL);
}

}  // namespace
}  // namespace evr::test
