#include "platform/bda/PinMediums.h"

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
  if (block) std::memcpy(block, bytes.data(), bytes.size());
  return static_cast<KSMULTIPLE_ITEM*>(block);
}

std::vector<REGPINMEDIUM> ReadMediumList(const KSMULTIPLE_ITEM* block) {
  if (!block) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(block);
  rtl::ByteReader header(bytes, kHeaderSize);
  const uint32_t size = header.u32le();
  const uint32_t count = header.u32le();
  if (size < kHeaderSize || (size - kHeaderSize) / kMediumSize < count) return {};
  rtl::ByteReader r(bytes + kHeaderSize, size_t(count) * kMediumSize);
  std::vector<REGPINMEDIUM> out(count);
  for (auto& m : out) {
    m.clsMedium = com::ReadGUID(r);
    m.dw1 = r.u32le();
    m.dw2 = r.u32le();
  }
  return r.ok() ? out : std::vector<REGPINMEDIUM>{};
}

}  // namespace bda
