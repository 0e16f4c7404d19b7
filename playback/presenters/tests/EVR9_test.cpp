// The run-time binding against machine profiles with libraries withdrawn, and
// the attribute helpers on the stand-in's media types.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/com/ComPtr.h"
#include "platform/evr/Profile.h"
#include "playback/presenters/EVR9.h"

namespace playback::evr9 {
namespace {

// Runs the binding under a machine profile that each test picks. TearDown frees the libraries and
// puts the Windows 7 profile back, but binds nothing again, so a test that needs the entries has
// to call Use itself.
class Evr9BindingTest : public ::testing::Test {
protected:
  // Rebinds in a fixed order. The old libraries are freed while the profile they were loaded under
  // still applies, then the profile changes, and EVR9Start binds against the new one. Swapping the
  // profile without the restart would leave the earlier bindings in force.
  void Use(const evr::TVideoProfile& p) {
    EVR9End();
    evr::ApplyVideoProfile(p);
    EVR9Start();
  }
  void TearDown() override {
    EVR9End();
    evr::ApplyVideoProfile(evr::TVideoProfile::Windows7());
  }
};

TEST_F(Evr9BindingTest, EachWithdrawnLibraryGivesItsFallback) {
  struct TCase {
    const char* Name;
    // A pointer to one of the profile's bool flags, so a single loop can withdraw a different
    // library for each case.
    bool evr::TVideoProfile::*Library;
    std::function<void()> Check;
  };
  const TCase cases[] = {
      {"DXVA2", &evr::TVideoProfile::Dxva2,
       [] {
         UINT32 token = 7;
         com::ComPtr<evr::IDirect3DDeviceManager9> m;
         EXPECT_EQ(evr9::DXVA2CreateDirect3DDeviceManager9(&token, m.Put()), com::E_NOTIMPL);
       }},
      {"evr", &evr::TVideoProfile::Evr,
       [] {
         // The pointer starts as a non-null dummy that is never dereferenced. With a null start
         // the check below would pass even if the fallback left the out parameter alone.
         evr::IMFSample* s = reinterpret_cast<evr::IMFSample*>(0x1);  // must come back nil
         EXPECT_EQ(evr9::MFCreateVideoSampleFromSurface(nullptr, &s), com::E_NOTIMPL);
         EXPECT_EQ(s, nullptr);
       }},
      {"mfplat", &evr::TVideoProfile::Mfplat,
       [] {
         // 0 is the fallback's answer; the same 25/1 rate gives 400000 when the library is bound.
         EXPECT_EQ(MFFrameRateToAverageTimePerFrame(25, 1), 0u);
         evr::IMFMediaType* t = reinterpret_cast<evr::IMFMediaType*>(0x1);
         EXPECT_FALSE(evr9::MFCreateMediaType(&t));
         EXPECT_EQ(t, nullptr);
       }},
      {"AVRT", &evr::TVideoProfile::Avrt,
       [] {
         DWORD index = 0;
         // The fallback gives 0 for the task handle, which is the failure value callers test for.
         // The two calls below get the made-up handle 1 and must return false without a library
         // behind them.
         EXPECT_EQ(AvSetMmThreadCharacteristicsW(u"Playback", &index), 0u);
         EXPECT_FALSE(AvSetMmThreadPriority(1, AVRT_PRIORITY_HIGH));
         EXPECT_FALSE(AvRevertMmThreadCharacteristics(1));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The profile is built afresh for each case, so exactly one library is missing at a time and
    // an earlier withdrawal does not carry over.
    auto p = evr::TVideoProfile::Windows7();
    p.*c.Library = false;
    Use(p);
    c.Check();
  }
}

TEST_F(Evr9BindingTest, EveryEntryBoundOnWindows7) {
  Use(evr::TVideoProfile::Windows7());
  UINT32 token = 0;
  com::ComPtr<evr::IDirect3DDeviceManager9> m;
  EXPECT_EQ(evr9::DXVA2CreateDirect3DDeviceManager9(&token, m.Put()), com::S_OK);
  com::ComPtr<evr::IMFSample> s;
  EXPECT_EQ(evr9::MFCreateVideoSampleFromSurface(nullptr, s.Put()), com::S_OK);
  EXPECT_EQ(MFFrameRateToAverageTimePerFrame(25, 1), 400000u);
  EXPECT_EQ(MFFrameRateToAverageTimePerFrame(30000, 1001), 333667u);
  com::ComPtr<evr::IMFMediaType> t;
  EXPECT_TRUE(evr9::MFCreateMediaType(t.Put()));
  EXPECT_TRUE(t);
  DWORD index = 0;
  const HANDLE task = AvSetMmThreadCharacteristicsW(u"Playback", &index);
  EXPECT_NE(task, 0u);
  EXPECT_TRUE(AvSetMmThreadPriority(task, AVRT_PRIORITY_HIGH));
  EXPECT_TRUE(AvRevertMmThreadCharacteristics(task));
}

// The duration is 10,000,000 * denominator / numerator, so a zero numerator would be the divisor.
// Both zero cases must give 0, the same value as the fallback without the library.
TEST_F(Evr9BindingTest, ZeroFrameRateNeverDivides) {
  Use(evr::TVideoProfile::Windows7());
  EXPECT_EQ(MFFrameRateToAverageTimePerFrame(0, 1), 0u);
  EXPECT_EQ(MFFrameRateToAverageTimePerFrame(25, 0), 0u);
}

TEST_F(Evr9BindingTest, AvrtNotLoadedBeforeVistaEvenWhenPresent) {
  auto p = evr::TVideoProfile::WindowsXP();
  // All four libraries are marked as present, so only the older system can explain why AVRT stays
  // unloaded. Mfplat loads under the same profile and gives its real result, 400000.
  p.Avrt = p.Dxva2 = p.Evr = p.Mfplat = true;
  Use(p);
  EXPECT_FALSE(LibraryLoaded(evr::kAvrtDll));
  EXPECT_TRUE(LibraryLoaded(evr::kMfplatDll));
  DWORD index = 0;
  EXPECT_EQ(AvSetMmThreadCharacteristicsW(u"Playback", &index), 0u);
  EXPECT_EQ(MFFrameRateToAverageTimePerFrame(25, 1), 400000u);
}

TEST_F(Evr9BindingTest, EndFreesEveryLibrary) {
  Use(evr::TVideoProfile::Windows7());
  for (const char* name : {evr::kDxva2Dll, evr::kEvrDll, evr::kMfplatDll, evr::kAvrtDll})
    EXPECT_TRUE(LibraryLoaded(name)) << name;
  // TearDown calls EVR9End again after this, so a second call with nothing loaded has to be
  // harmless.
  EVR9End();
  for (const char* name : {evr::kDxva2Dll, evr::kEvrDll, evr::kMfplatDll, evr::kAvrtDll})
    EXPECT_FALSE(LibraryLoaded(name)) << name;
}

class Evr9HelpersTest : public ::testing::Test {
protected:
  // Takes the media type straight from the platform's evr:: function, not the bound evr9:: one, so
  // these tests need no EVR9Start.
  void SetUp() override { ASSERT_EQ(evr::MFCreateMediaType(type.Put()), com::S_OK); }
  com::ComPtr<evr::IMFMediaType> type;
};

// An offset is a whole part plus a fraction in 1/65536 steps: 2.5 gives 2 and 0.5 * 65536 = 32768,
// and 7.25 gives 7 and 16384.
TEST_F(Evr9HelpersTest, MakeOffsetAndArea) {
  struct TCase {
    float Value;
    int16_t Whole;
    uint16_t Fraction;
  } cases[] = {{2.5f, 2, 32768}, {0.0f, 0, 0}, {7.25f, 7, 16384}, {100.0f, 100, 0}};
  for (const auto& c : cases) {
    const evr::MFOffset o = MakeOffset(c.Value);
    EXPECT_EQ(o.value, c.Whole) << c.Value;
    EXPECT_EQ(o.fract, c.Fraction) << c.Value;
  }
  const evr::MFVideoArea a = MakeArea(0.5f, 3.0f, 720, 576);
  EXPECT_EQ(a.OffsetX.value, 0);
  EXPECT_EQ(a.OffsetX.fract, 32768);
  EXPECT_EQ(a.OffsetY.value, 3);
  EXPECT_EQ(a.cx, 720);
  EXPECT_EQ(a.cy, 576);
  // One millisecond is 10000 units and the remainder is dropped: 333667 gives 33, and 9999 gives
  // 0.
  EXPECT_EQ(HnsToMilliseconds(333667), 33);
  EXPECT_EQ(HnsToMilliseconds(9999), 0);
}

TEST_F(Evr9HelpersTest, PairsHighHalfFirst) {
  ASSERT_EQ(SetFrameSize(type.Get(), 720, 576), com::S_OK);
  UINT64 raw = 0;
  ASSERT_EQ(type->GetUINT64(evr::MF_MT_FRAME_SIZE, &raw), com::S_OK);
  // The first value sits in the upper 32 bits. The cast must come before the shift, because
  // shifting a 32-bit value by 32 is undefined.
  EXPECT_EQ(raw, (UINT64(720) << 32) | 576);
  UINT32 w = 0, h = 0;
  EXPECT_EQ(GetFrameSize(type.Get(), &w, &h), com::S_OK);
  EXPECT_EQ(w, 720u);
  EXPECT_EQ(h, 576u);
  ASSERT_EQ(SetAttributePair(type.Get(), evr::MF_MT_FRAME_RATE, 30000, 1001), com::S_OK);
  TMFRatio r;
  EXPECT_EQ(GetFrameRateRatio(type.Get(), &r), com::S_OK);
  EXPECT_EQ(r.Numerator, 30000u);
  EXPECT_EQ(r.Denominator, 1001u);
}

TEST_F(Evr9HelpersTest, MissingOrMistypedAttributesGiveDefaults) {
  // The 99s show that the getter writes its default even when it returns an error: a missing
  // aspect ratio reads as 1:1, so callers can compute with it without checking the result.
  UINT32 x = 99, y = 99;
  EXPECT_EQ(GetPixelAspectRatio(type.Get(), &x, &y), com::MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(x, 1u);
  EXPECT_EQ(y, 1u);
  ASSERT_EQ(SetPixelAspectRatio(type.Get(), 16, 11), com::S_OK);
  EXPECT_EQ(GetPixelAspectRatio(type.Get(), &x, &y), com::S_OK);
  EXPECT_EQ(x, 16u);
  EXPECT_EQ(y, 11u);

  // Frame size stored with the wrong type: the store's error, a zero size.
  ASSERT_EQ(type->SetUINT32(evr::MF_MT_FRAME_SIZE, 5), com::S_OK);
  UINT32 w = 99, h = 99;
  EXPECT_EQ(GetFrameSize(type.Get(), &w, &h), com::MF_E_INVALIDTYPE);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);

  // 42 comes back only while the attribute is missing; once 2 is stored, the default is ignored. A
  // null store, at the end of this test, also yields the default.
  EXPECT_EQ(GetAttributeUInt32(type.Get(), evr::MF_MT_YUV_MATRIX, 42), 42u);
  ASSERT_EQ(SetYuvMatrix(type.Get(), 2), com::S_OK);
  EXPECT_EQ(GetAttributeUInt32(type.Get(), evr::MF_MT_YUV_MATRIX, 42), 2u);
  UINT32 range = 99;
  EXPECT_EQ(GetNominalRange(type.Get(), &range), com::MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(range, 0u);
  EXPECT_EQ(GetAttributeUInt32(nullptr, evr::MF_MT_YUV_MATRIX, 42), 42u);
}

TEST_F(Evr9HelpersTest, SubtypeFormatAperturesAndFlags) {
  DWORD format = 0;
  EXPECT_EQ(GetVideoSubtypeFormat(type.Get(), &format), com::MF_E_ATTRIBUTENOTFOUND);
  ASSERT_EQ(type->SetGUID(evr::MF_MT_SUBTYPE, evr::MFVideoFormat_NV12), com::S_OK);
  EXPECT_EQ(GetVideoSubtypeFormat(type.Get(), &format), com::S_OK);
  // The format is the first 32 bits of the subtype GUID, which for NV12 hold its four-character
  // code.
  EXPECT_EQ(format, com::MakeFourCC('N', 'V', '1', '2'));

  ASSERT_EQ(SetNominalRange(type.Get(), 2), com::S_OK);
  ASSERT_EQ(SetPanScanEnabled(type.Get(), false), com::S_OK);
  EXPECT_EQ(GetAttributeUInt32(type.Get(), evr::MF_MT_VIDEO_NOMINAL_RANGE, 0), 2u);
  // The default of 9 tells a stored false, read as 0, from an attribute that was never written.
  EXPECT_EQ(GetAttributeUInt32(type.Get(), evr::MF_MT_PAN_SCAN_ENABLED, 9), 0u);

  const evr::MFVideoArea area = MakeArea(0, 0, 1920, 1080);
  // Pairs each setter with the key it must write. Reading the blob back under that key would
  // expose a setter that stored its area under another aperture's key.
  for (const auto& [set, key] : {std::pair{&SetGeometricAperture, evr::MF_MT_GEOMETRIC_APERTURE},
                                 std::pair{&SetPanScanAperture, evr::MF_MT_PAN_SCAN_APERTURE},
                                 std::pair{&SetMinimumDisplayAperture, evr::MF_MT_MINIMUM_DISPLAY_APERTURE}}) {
    ASSERT_EQ(set(type.Get(), area), com::S_OK);
    evr::MFVideoArea back;
    UINT32 written = 0;
    ASSERT_EQ(type->GetBlob(key, reinterpret_cast<uint8_t*>(&back), sizeof back, &written), com::S_OK);
    // Two 4-byte offsets and an 8-byte size make 16 bytes.
    EXPECT_EQ(written, 16u);
    EXPECT_EQ(back.cx, 1920);
    EXPECT_EQ(back.cy, 1080);
  }
}

TEST_F(Evr9HelpersTest, BufferServiceWithoutObjectOrInterface) {
  void* out = reinterpret_cast<void*>(0x1);
  // A null object gives the same error as an object without the service interface, and the dummy
  // out pointer must be cleared.
  EXPECT_EQ(GetBufferService(nullptr, evr::MF_MT_SUBTYPE, evr::IID_IMFClock, &out), com::MF_E_UNSUPPORTED_SERVICE);
  EXPECT_EQ(out, nullptr);
  // A media type has no IMFGetService.
  EXPECT_EQ(GetBufferService(type.Get(), evr::MF_MT_SUBTYPE, evr::IID_IMFClock, &out), com::MF_E_UNSUPPORTED_SERVICE);
}

}  // namespace
}  // namespace playback::evr9
