/*
 * Packs medium records into one flat block and unpacks it again, the pointer reader deriving only
 * a length from the header and leaving the checks to the span reader.
 */
#include "platform/bda/PinMediums.h"

#include <algorithm>
#include <cstring>

#include "platform/com/Guid.h"
#include "platform/com/TaskMem.h"

namespace bda {
namespace {
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kMediumSize = 24;
}  // namespace

KSMULTIPLE_ITEM* MakeMediumList(const std::vector<REGPINMEDIUM>& mediums) {
  rtl::ByteWriter w;
  w.u32le(uint32_t(kHeaderSize + kMediumSize * mediums.size()));
  w.u32le(uint32_t(mediums.size()));
  for (const auto& m : mediums) {
    com::WriteGUID(w, m.clsMedium);
    w.u32le(m.dw1);
    w.u32le(m.dw2);
  }
  const auto& bytes = w.data();
  void* block = com::CoTaskMemAlloc(bytes.size());
  // A failed allocation comes back to the caller as null.
  if (block) std::memcpy(block, bytes.data(), bytes.size());
  return static_cast<KSMULTIPLE_ITEM*>(block);
}

std::vector<REGPINMEDIUM> ReadMediumList(const KSMULTIPLE_ITEM* block) {
  if (!block) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(block);
  rtl::ByteReader header(bytes, kHeaderSize);
  // A Size below 8 still yields an 8-byte span, so Size 4 is read and then refused.
  return ReadMediumList(std::span<const uint8_t>(bytes, std::max(header.u32le(), kHeaderSize)));
}

std::vector<REGPINMEDIUM> ReadMediumList(std::span<const uint8_t> block) {
  rtl::ByteReader r(block);
  const uint32_t size = r.u32le();
  const uint32_t count = r.u32le();
  // Size is tested first so the subtraction cannot wrap, and dividing keeps a huge Count from
  // overflowing. Size 56 allows (56 - 8) / 24 = 2 records.
  if (!r.ok() || size < kHeaderSize || size > block.size() || (size - kHeaderSize) / kMediumSize < count) return {};
  std::vector<REGPINMEDIUM> out(count);
  for (auto& m : out) {
    m.clsMedium = com::ReadGUID(r);
    m.dw1 = r.u32le();
    m.dw2 = r.u32le();
  }
  return r.ok() ? out : std::vector<REGPINMEDIUM>{};
}

}  // namespace bda
