/*
 * Exercises the memory allocator and its samples directly, with no filters or graph around them.
 * Two helpers do the groundwork: one makes a pool that is sized and committed, the other takes a
 * sample from it without waiting. The tests then follow the life of a pool, from setting its
 * properties through commit, use and decommit, and check that a sample's state is wiped between
 * uses. Pools are kept to one or two samples so that running out and reuse can be forced.
 */
#include "platform/dshow/BaseAllocator.h"

#include <gtest/gtest.h>

#include "platform/dshow/MediaGuids.h"

namespace {

using namespace dshow;
using com::ComPtr;

// The order is fixed: properties first, then Commit, which fails on a pool without a size.
ComPtr<TBCMemAllocator> Committed(int32_t count, int32_t size, int32_t align = 1, int32_t prefix = 0) {
  ComPtr<TBCMemAllocator> a = com::Make<TBCMemAllocator>();
  ALLOCATOR_PROPERTIES want{count, size, align, prefix}, got{};
  EXPECT_EQ(com::S_OK, a->SetProperties(&want, &got));
  EXPECT_EQ(com::S_OK, a->Commit());
  return a;
}

// With the default flag an exhausted pool answers at once instead of blocking the test. On failure
// the returned pointer is empty and the reason is in *hr.
ComPtr<IMediaSample> Get(IMemAllocator* a, HRESULT* hr = nullptr, uint32_t flags = AM_GBF_NOWAIT) {
  ComPtr<IMediaSample> s;
  const HRESULT r = a->GetBuffer(s.Put(), nullptr, nullptr, flags);
  if (hr) *hr = r;
  return s;
}

TEST(Allocator, PropertiesAreCheckedAndFixedWhileCommitted) {
  ComPtr<TBCMemAllocator> a = com::Make<TBCMemAllocator>();
  ALLOCATOR_PROPERTIES got{};
  EXPECT_EQ(com::VFW_E_SIZENOTSET, a->Commit());
  // Alignment must be a power of two: 0, 3 and 12 (8 + 4) are not.
  for (int32_t badAlign : {0, 3, 12}) {
    ALLOCATOR_PROPERTIES want{2, 100, badAlign, 0};
    EXPECT_EQ(com::VFW_E_BADALIGN, a->SetProperties(&want, &got)) << badAlign;
  }
  ALLOCATOR_PROPERTIES want{2, 100, 16, 8};
  ASSERT_EQ(com::S_OK, a->SetProperties(&want, &got));
  EXPECT_EQ(2, got.cBuffers);
  EXPECT_EQ(100, got.cbBuffer);
  ASSERT_EQ(com::S_OK, a->Commit());
  EXPECT_EQ(com::VFW_E_ALREADY_COMMITTED, a->SetProperties(&want, &got));
  ComPtr<IMediaSample> s = Get(a.Get());
  ASSERT_TRUE(s);
  uint8_t* p = nullptr;
  s->GetPointer(&p);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
  a->Decommit();
  // Decommit alone doesn't free the pool for resizing: while s is out its buffer is in use, and
  // the same call succeeds after s is released.
  EXPECT_EQ(com::VFW_E_BUFFERS_OUTSTANDING, a->SetProperties(&want, &got));
  s.Reset();
  EXPECT_EQ(com::S_OK, a->SetProperties(&want, &got));
}

TEST(Allocator, SamplesReturnOnLastReleaseWithFlagsCleared) {
  // With a single sample in the pool, the later Get must return this same one, which shows that
  // its old state was cleared.
  ComPtr<TBCMemAllocator> a = Committed(1, 64);
  HRESULT hr;
  ComPtr<IMediaSample> s = Get(a.Get());
  ASSERT_TRUE(s);
  EXPECT_FALSE(Get(a.Get(), &hr));
  EXPECT_EQ(com::VFW_E_TIMEOUT, hr);

  REFERENCE_TIME start = 100, stop = 200;
  s->SetTime(&start, &stop);
  s->SetSyncPoint(true);
  s->SetDiscontinuity(true);
  // One byte more than the 64-byte buffer is refused; exactly 64 is allowed.
  EXPECT_EQ(com::VFW_E_BUFFER_OVERFLOW, s->SetActualDataLength(65));
  EXPECT_EQ(com::S_OK, s->SetActualDataLength(64));
  MediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  s->SetMediaType(&mt);
  ComPtr<IMediaSample> second = s;  // two references: the first release keeps it out
  s.Reset();
  EXPECT_EQ(1, a->SamplesOut());
  second.Reset();
  EXPECT_EQ(0, a->SamplesOut());

  ComPtr<IMediaSample> again = Get(a.Get());
  ASSERT_TRUE(again);
  EXPECT_EQ(com::VFW_E_SAMPLE_TIME_NOT_SET, again->GetTime(&start, &stop));
  EXPECT_EQ(com::S_FALSE, again->IsSyncPoint());
  EXPECT_EQ(com::S_FALSE, again->IsDiscontinuity());
  EXPECT_EQ(0, again->GetActualDataLength());
  AM_MEDIA_TYPE* changed = nullptr;
  EXPECT_EQ(com::S_FALSE, again->GetMediaType(&changed));
  EXPECT_EQ(nullptr, changed);
}

// A start without a stop is a valid state of its own, reported by a success code, with start + 1
// filled in as the stop: 5 gives 6. Two null pointers clear the times again.
TEST(Allocator, SampleTimes) {
  ComPtr<TBCMemAllocator> a = Committed(1, 8);
  ComPtr<IMediaSample> s = Get(a.Get());
  REFERENCE_TIME start = 5, stop = 0;
  s->SetTime(&start, nullptr);
  EXPECT_EQ(com::VFW_S_NO_STOP_TIME, s->GetTime(&start, &stop));
  EXPECT_EQ(6, stop);
  int64_t ms = 1, me = 2;
  EXPECT_EQ(com::VFW_E_MEDIA_TIME_NOT_SET, s->GetMediaTime(&ms, &me));
  s->SetMediaTime(&ms, &me);
  ms = me = 0;
  EXPECT_EQ(com::S_OK, s->GetMediaTime(&ms, &me));
  EXPECT_EQ(2, me);
  s->SetTime(nullptr, nullptr);
  EXPECT_EQ(com::VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&start, &stop));
}

TEST(Allocator, DecommitFailsGetBufferAndThePoolOutlivesItsLastSample) {
  ComPtr<TBCMemAllocator> a = Committed(2, 16);
  ComPtr<IMediaSample> s = Get(a.Get());
  a->Decommit();
  HRESULT hr;
  // Flags of 0 would normally wait for a free sample; on a decommitted pool the call must fail
  // rather than block.
  EXPECT_FALSE(Get(a.Get(), &hr, 0));
  EXPECT_EQ(com::VFW_E_NOT_COMMITTED, hr);
  a.Reset();  // the sample still holds its pool
  uint8_t* p = nullptr;
  s->GetPointer(&p);
  // Writes the last byte of the 16-byte buffer, which must still be valid though the test has let
  // go of the allocator.
  p[15] = 1;
  s.Reset();  // frees the pool (ASan sees any fault)
}

}  // namespace
