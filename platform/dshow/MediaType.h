#pragma once
// MediaType: an AM_MEDIA_TYPE as a value that owns its format block (task
// memory) and its pUnk reference; copies are deep. The free functions are the
// platform's helpers for bare records handed across interfaces.
#include <cstdint>
#include <span>

#include "platform/dshow/DShowTypes.h"

namespace dshow {

class MediaType : public AM_MEDIA_TYPE {
public:
  MediaType();
  MediaType(const GUID& major, const GUID& sub, const GUID& formatType = com::GUID_NULL,
            std::span<const uint8_t> format = {});
  MediaType(const AM_MEDIA_TYPE& mt);  // deep copy
  MediaType(const MediaType& o);
  MediaType(MediaType&& o) noexcept;
  MediaType& operator=(const MediaType& o);
  MediaType& operator=(const AM_MEDIA_TYPE& o);
  MediaType& operator=(MediaType&& o) noexcept;
  ~MediaType();

  // Copies the bytes as the format block; false (block cleared) when out of memory.
  bool SetFormat(std::span<const uint8_t> bytes);
  void ResetFormat();
  std::span<const uint8_t> Format() const { return {pbFormat, pbFormat ? cbFormat : 0}; }

  bool IsValid() const { return majortype != com::GUID_NULL; }
  // GUID_NULL fields of this type match anything ("partial" types).
  bool IsPartiallySpecified() const;
  bool MatchesPartial(const AM_MEDIA_TYPE& other) const;
  // Same major, sub and format type and the same format bytes.
  bool operator==(const AM_MEDIA_TYPE& other) const;

  // Hands the record's contents to a bare AM_MEDIA_TYPE (task memory).
  AM_MEDIA_TYPE* CreateCopy() const;
};

// Frees the format block and pUnk of a record (not the record).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a record made by CreateMediaType (or handed out by an enumerator).
void DeleteMediaType(AM_MEDIA_TYPE* mt);
// A new task-memory record copying src; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);
// Deep copy into a record whose old contents are not freed.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dest, const AM_MEDIA_TYPE* src);
bool SameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);

}  // namespace dshow
