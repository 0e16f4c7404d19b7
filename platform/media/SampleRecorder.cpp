/*
 * Records what reaches the end of a graph as a list of small entries, hashing the sample bytes and
 * not keeping them. DoRenderSample fills an entry without the lock and takes it just to append, so
 * readers are not held up by the hashing. Samples, Count and Clear take the same lock and may be
 * called while the graph runs.
 */
#include "platform/media/SampleRecorder.h"

#include "platform/media/AudioFormat.h"
#include "platform/media/VideoFormat.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace media {

using namespace dshow;

std::string Md5Hex(const uint8_t* data, size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, data, size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // High nibble first: the byte 0x3A becomes "3a", and 16 bytes make 32 characters.
  for (uint8_t b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

TSampleRecorder::TSampleRecorder(TAccept accept)
    : TBCBaseRenderer("Sample recorder", CLSID_SampleRecorder), accept_(std::move(accept)) {}

HRESULT TSampleRecorder::CheckMediaType(const MediaType& mt) {
  // An empty accept_ tests false and selects the default check.
  const bool ok = accept_ ? accept_(mt) : ReadVideoTarget(mt) || ReadPcmType(mt);
  return ok ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TSampleRecorder::DoRenderSample(IMediaSample* sample) {
  TRecordedSample r;
  r.HasTime = com::SUCCEEDED(sample->GetTime(&r.Start, &r.Stop));
  r.Discontinuity = sample->IsDiscontinuity() == com::S_OK;
  r.SyncPoint = sample->IsSyncPoint() == com::S_OK;
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  r.Size = sample->GetActualDataLength();
  // A null pointer or a negative length is hashed as zero bytes.
  r.Md5 = Md5Hex(data, data ? size_t(std::max(r.Size, 0)) : 0);
  AM_MEDIA_TYPE* type = nullptr;
  // S_OK means that a type came with the sample; S_FALSE means no change. The returned type
  // belongs to the caller, hence DeleteMediaType.
  if (sample->GetMediaType(&type) == com::S_OK && type) {
    r.NewType = MediaType(*type);
    DeleteMediaType(type);
  }
  REFERENCE_TIME now = 0;
  if (com::SUCCEEDED(StreamTime(now))) r.PresentedAt = now;
  std::lock_guard lock(lock_);
  samples_.push_back(std::move(r));
  return com::S_OK;
}

std::vector<TRecordedSample> TSampleRecorder::Samples() {
  // Returns a copy, so the caller can go through it while new samples arrive.
  std::lock_guard lock(lock_);
  return samples_;
}

size_t TSampleRecorder::Count() {
  std::lock_guard lock(lock_);
  return samples_.size();
}

void TSampleRecorder::Clear() {
  std::lock_guard lock(lock_);
  samples_.clear();
}

}  // namespace media
