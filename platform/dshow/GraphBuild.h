#pragma once
// How a graph finds filters it inserts itself: intermediate filters from the
// filter mapper (Connect, Render) and source filters for files and addresses
// (AddSourceFilter), registered by extension (".ts") or scheme ("http").
#include <string>
#include <utility>

#include "platform/dshow/DShowTypes.h"

namespace dshow {

class TFileSourceRegistration {
public:
  TFileSourceRegistration() = default;
  explicit TFileSourceRegistration(uint64_t id) : id_(id) {}
  TFileSourceRegistration(TFileSourceRegistration&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  TFileSourceRegistration& operator=(TFileSourceRegistration&& o) noexcept;
  ~TFileSourceRegistration();
  void Keep() { id_ = 0; }

private:
  uint64_t id_ = 0;
};

// key: ".ext" (any case), "scheme" for "scheme://..." addresses, or "*" for any file.
[[nodiscard]] TFileSourceRegistration RegisterFileSource(std::string key, const CLSID& clsid);
// The source class for a name: scheme, then extension, then "*"; false when none.
bool FindFileSource(const std::u16string& name, CLSID& out);

// Intermediate filters are chained at most this deep.
constexpr int kMaxConnectDepth = 5;

}  // namespace dshow
