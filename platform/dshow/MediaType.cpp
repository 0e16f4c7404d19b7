// Media types as values and the helpers for bare records.
#include "platform/dshow/MediaType.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/com/TaskMem.h"

namespace dshow {

namespace {

// Builds and releases media type records whose format block lives in task memory and whose pUnk
// counts as one reference. CopyMediaType does the deep copy that both CreateMediaType and the
// copying constructor of MediaType rest on, and FreeMediaType undoes it. The MediaType class ties
// these to its lifetime: its constructors start from a zeroed record, moves take the two owned
// pointers out of the source, and the destructor frees what is left. Comparisons go through
// SameFormat, which looks at the bytes of the blocks, not at their addresses.
void ZeroRecord(AM_MEDIA_TYPE& mt) {
  mt.majortype = mt.subtype = mt.formattype = com::GUID_NULL;
  mt.bFixedSizeSamples = 1;
  mt.bTemporalCompression = 0;
  mt.lSampleSize = 1;
  mt.pUnk = nullptr;
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
}

}  // namespace

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) com::CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  // The field is cleared before Release runs, so the record no longer points at the object if
  // Release destroys it. A second FreeMediaType on the same record then does nothing.
  if (mt.pUnk) std::exchange(mt.pUnk, nullptr)->Release();
}

void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaType(*mt);
  com::CoTaskMemFree(mt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dest, const AM_MEDIA_TYPE* src) {
  if (!dest || !src) return com::E_POINTER;
  // Copying a record onto itself would replace its own block with a new one and lose the old, so
  // it stops here.
  if (dest == src) return com::S_OK;
  *dest = *src;
  // The assignment above also copied the two pointers. From here the format pointer is replaced by
  // a block of dest's own, or cleared if src lacks either a pointer or a length, so both records
  // never free the same block.
  if (src->pbFormat && src->cbFormat) {
    dest->pbFormat = static_cast<uint8_t*>(com::CoTaskMemAlloc(src->cbFormat));
    if (!dest->pbFormat) {
      dest->cbFormat = 0;
      return com::E_OUTOFMEMORY;
    }
    std::memcpy(dest->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    dest->pbFormat = nullptr;
    dest->cbFormat = 0;
  }
  // Both records now hold the same pUnk, and each will release it once, so dest needs its own
  // reference.
  if (dest->pUnk) dest->pUnk->AddRef();
  return com::S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(com::CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (!src) {
    ZeroRecord(*mt);
    return mt;
  }
  // A failed copy leaves no block and no added reference in mt, so only the record's memory is
  // freed. DeleteMediaType here would release a reference that belongs to src.
  if (com::FAILED(CopyMediaType(mt, src))) {
    com::CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

bool SameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  // A length without a block counts as 0: a record with cbFormat 40 and a null pbFormat equals one
  // with no format. The na == 0 test below then keeps memcmp away from null pointers.
  const uint32_t na = a.pbFormat ? a.cbFormat : 0, nb = b.pbFormat ? b.cbFormat : 0;
  return na == nb && (na == 0 || std::memcmp(a.pbFormat, b.pbFormat, na) == 0);
}

MediaType::MediaType() { ZeroRecord(*this); }

MediaType::MediaType(const GUID& major, const GUID& sub, const GUID& formatType, std::span<const uint8_t> format)
    : MediaType() {
  majortype = major;
  subtype = sub;
  formattype = formatType;
  SetFormat(format);
}

MediaType::MediaType(const AM_MEDIA_TYPE& mt) : MediaType() {
  if (com::FAILED(CopyMediaType(this, &mt))) ResetFormat();
}

// The cast picks the AM_MEDIA_TYPE constructor; without it this one would delegate to itself.
MediaType::MediaType(const MediaType& o) : MediaType(static_cast<const AM_MEDIA_TYPE&>(o)) {}

// Takes over all fields as they are, then clears the owned ones in o so that its destructor frees
// nothing. The GUIDs of o stay set.
MediaType::MediaType(MediaType&& o) noexcept : AM_MEDIA_TYPE(o) {
  o.pbFormat = nullptr;
  o.cbFormat = 0;
  o.pUnk = nullptr;
}

MediaType& MediaType::operator=(const AM_MEDIA_TYPE& o) {
  if (&o != this) {
    // The copy is complete before the old contents are freed by the move assignment.
    MediaType copy(o);
    *this = std::move(copy);
  }
  return *this;
}

MediaType& MediaType::operator=(const MediaType& o) { return *this = static_cast<const AM_MEDIA_TYPE&>(o); }

MediaType& MediaType::operator=(MediaType&& o) noexcept {
  if (&o != this) {
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE&>(*this) = o;
    o.pbFormat = nullptr;
    o.cbFormat = 0;
    o.pUnk = nullptr;
  }
  return *this;
}

MediaType::~MediaType() { FreeMediaType(*this); }

bool MediaType::SetFormat(std::span<const uint8_t> bytes) {
  ResetFormat();
  if (bytes.empty()) return true;
  pbFormat = static_cast<uint8_t*>(com::CoTaskMemAlloc(bytes.size()));
  if (!pbFormat) return false;
  std::memcpy(pbFormat, bytes.data(), bytes.size());
  // Set only once the block exists; after a failed allocation the length stays at the 0 that
  // ResetFormat left.
  cbFormat = uint32_t(bytes.size());
  return true;
}

void MediaType::ResetFormat() {
  if (pbFormat) com::CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

bool MediaType::IsPartiallySpecified() const {
  return majortype == com::GUID_NULL || subtype == com::GUID_NULL || formattype == com::GUID_NULL;
}

// The test is one-sided: null GUIDs in this type are wildcards, those in other are plain values.
// With major set and the rest null, any subtype and format of that major match. The format bytes
// count only when this type names a format type, and then an empty block matches only an empty
// block.
bool MediaType::MatchesPartial(const AM_MEDIA_TYPE& other) const {
  if (majortype != com::GUID_NULL && majortype != other.majortype) return false;
  if (subtype != com::GUID_NULL && subtype != other.subtype) return false;
  if (formattype != com::GUID_NULL) {
    if (formattype != other.formattype) return false;
    if (!SameFormat(*this, other)) return false;
  }
  return true;
}

// The sample size, the two flags and pUnk take no part in the comparison.
bool MediaType::operator==(const AM_MEDIA_TYPE& other) const {
  return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
         SameFormat(*this, other);
}

AM_MEDIA_TYPE* MediaType::CreateCopy() const { return CreateMediaType(this); }

}  // namespace dshow
