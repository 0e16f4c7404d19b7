// The instance table as another process may have left it in shared memory:
// every field read stays inside the block, whatever the count and length
// bytes say, and removing entries keeps the count in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/UInstanceTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace core::instance_layout;
  std::vector<uint8_t> block(kBlockSize, 0);
  for (size_t i = 0; i < size && i < kBlockSize; ++i) block[i] = data[i];
  core::TInstanceTable t(block.data());
  const int count = t.Count();
  if (count < 0 || count > kMaxEntries) std::abort();
  size_t text = 0;
  for (int i = 0; i < kMaxEntries; ++i) {
    text += t.Tag(i).size() + t.User(i).size() + t.Busy(i).size() + t.Folder(i).size() + t.Path(i).size();
    t.Window(i);
    t.OwnerPid(i);
    t.OwnerStart(i);
  }
  if (text > kTableSize) std::abort();
  if (count > 0) {
    t.Remove(size % size_t(count));
    if (t.Count() != count - 1) std::abort();
  }
  return 0;
}
