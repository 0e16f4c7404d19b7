// A buffer lent to a tunnel call resolves by its token while the loan lasts,
// and a token that was never lent or whose loan ended resolves to nothing.
#include "platform/bda/TunnelBuffers.h"

#include <gtest/gtest.h>

#include <array>

using namespace bda;

TEST(TunnelBuffers, TokensResolveOnlyWhileLent) {
  std::array<uint8_t, 8> a{}, b{};
  uint32_t ta = 0;
  {
    const TTunnelBuffer la(a), lb(b), none(std::span<uint8_t>{});
    ta = la.Token();
    EXPECT_NE(ta, 0u);
    EXPECT_NE(lb.Token(), ta);
    EXPECT_EQ(none.Token(), 0u);
    EXPECT_EQ(ResolveTunnelBuffer(ta).data(), a.data());
    EXPECT_EQ(ResolveTunnelBuffer(ta).size(), 8u);
    EXPECT_EQ(ResolveTunnelBuffer(lb.Token()).data(), b.data());
  }
  EXPECT_TRUE(ResolveTunnelBuffer(ta).empty());
  EXPECT_TRUE(ResolveTunnelBuffer(0).empty());
  const TTunnelBuffer again(a);
  EXPECT_NE(again.Token(), ta);  // a stale token never finds a later loan
}
