#include "hardware/bda/UGraphROT.h"

#include <cinttypes>

#include "platform/com/ComPtr.h"
#include "platform/com/Moniker.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Process.h"

namespace hardware {

std::string GraphROTName(const void* graph) {
  // The address is pointer-wide, so it is not cut to 32 bits.
  return rtl::Format("FilterGraph %08" PRIxPTR " pid %08x", reinterpret_cast<uintptr_t>(graph),
                     unsigned(win::GetCurrentProcessId()));
}

uint32_t RegisterGraphInROT(com::IUnknown* graph) {
  com::ComPtr<com::IRunningObjectTable> rot;
  if (!graph || com::FAILED(com::GetRunningObjectTable(0, rot.Put())) || !rot) return 0;
  const std::u16string item = rtl::Utf8ToUtf16(GraphROTName(graph));
  com::ComPtr<com::IMoniker> name;
  if (com::FAILED(com::CreateItemMoniker(u"!", item.c_str(), name.Put()))) return 0;
  uint32_t cookie = 0;
  if (com::FAILED(rot->Register(0, graph, name.Get(), &cookie))) return 0;
  return cookie;
}

void RevokeGraphFromROT(uint32_t cookie) {
  com::ComPtr<com::IRunningObjectTable> rot;
  if (com::SUCCEEDED(com::GetRunningObjectTable(0, rot.Put())) && rot) rot->Revoke(cookie);
}

}  // namespace hardware
