/*
 * Converts medium records to and from the task-memory block that pins exchange, field by field in
 * little-endian order.
 */
#include "platform/bda/KsPin.h"

#include <cstring>

#include "platform/com/Guid.h"
#include "platform/com/TaskMem.h"

namespace bda {

const com::IID IID_IKsPin = {0xB61178D1, 0xA2D9, 0x11CF, {0x9E, 0x53, 0x00, 0xAA, 0x00, 0xA2, 0x16, 0xA1}};

namespace {
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kMediumSize = 24;
}  // namespace

void* MakeMediumList(const std::vector<REGPINMEDIUM>& mediums) {
  rtl::ByteWriter w;
  // The size includes the header: two mediums give 8 + 2 * 24 = 56.
  w.u32le(uint32_t(kHeaderSize + kMediumSize * mediums.size()));
  w.u32le(uint32_t(mediums.size()));
  for (const auto& m : mediums) {
    com::WriteGUID(w, m.clsMedium);
    w.u32le(m.Id);
    w.u32le(m.Flags);
  }
  const auto& bytes = w.data();
  // A failed allocation comes back as null; otherwise the caller owns the block.
  void* block = com::CoTaskMemAlloc(bytes.size());
  if (block) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

std::vector<REGPINMEDIUM> ReadMediumList(const void* block) {
  if (!block) return {};
  rtl::ByteReader header(static_cast<const uint8_t*>(block), kHeaderSize);
  const uint32_t size = header.u32le();
  const uint32_t count = header.u32le();
  // Dividing avoids the overflow of count * 24: size 56 leaves 48 / 24 = 2 records, so a count of
  // 3 yields an empty list.
  if (size < kHeaderSize || (size - kHeaderSize) / kMediumSize < count) return {};
  rtl::ByteReader r(static_cast<const uint8_t*>(block) + kHeaderSize, size_t(count) * kMediumSize);
  std::vector<REGPINMEDIUM> out(count);
  for (auto& m : out) {
    m.clsMedium = com::ReadGUID(r);
    m.Id = r.u32le();
    m.Flags = r.u32le();
  }
  return r.ok() ? out : std::vector<REGPINMEDIUM>{};
}

}  // namespace bda
