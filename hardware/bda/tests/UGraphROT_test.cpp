/*
 * Registers a fake graph in the running object table, finds it again through a moniker built from
 * its name, then revokes it by cookie. Name, lookup and revocation must agree on the same
 * interface pointer, since the name contains its address.
 */
#include "hardware/bda/UGraphROT.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hardware/tests/FakeFilter.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/rtl/CodePage.h"
#include "platform/win/Process.h"

using namespace hardware;
using hardware_test::TFakeFilter;

TEST(GraphROT, RegisterNamesTheGraphAndRevokeRemovesIt) {
  auto graph = com::Make<TFakeFilter>();
  com::IUnknown* unknown = static_cast<dshow::IBaseFilter*>(graph.Get());
  const std::string name = GraphROTName(unknown);
  char expected[64];
  // The address is padded to at least eight hex digits; a longer one is printed in full.
  std::snprintf(expected, sizeof expected, "FilterGraph %08llx pid %08x",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(unknown)), win::GetCurrentProcessId());
  EXPECT_EQ(name, expected);

  const uint32_t cookie = RegisterGraphInROT(unknown);
  ASSERT_NE(cookie, 0u);
  com::ComPtr<com::IRunningObjectTable> rot;
  ASSERT_EQ(com::GetRunningObjectTable(0, rot.Put()), com::S_OK);
  const std::u16string item = rtl::Utf8ToUtf16(name);
  com::ComPtr<com::IMoniker> moniker;
  ASSERT_EQ(com::CreateItemMoniker(u"!", item.c_str(), moniker.Put()), com::S_OK);
  // The display name is the "!" delimiter followed by the item name.
  EXPECT_EQ(com::MonikerDisplayName(moniker.Get()), "!" + name);
  com::ComPtr<com::IUnknown> found;
  ASSERT_EQ(rot->GetObject(moniker.Get(), found.Put()), com::S_OK);
  EXPECT_EQ(found.Get(), unknown);
  // Drops the test's own reference, or the count of 1 checked below could not be reached.
  found.Reset();

  RevokeGraphFromROT(cookie);
  EXPECT_EQ(rot->IsRunning(moniker.Get()), com::S_FALSE);
  EXPECT_EQ(graph->RefCount(), 1u);  // the table let go of its reference
  RevokeGraphFromROT(cookie);        // a stale cookie is ignored
  EXPECT_EQ(RegisterGraphInROT(nullptr), 0u);
}
