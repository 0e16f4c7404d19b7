// Registration of the system's own DirectShow classes.
#include "platform/dshow/Classes.h"

#include <mutex>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/AsyncReader.h"
#include "platform/dshow/BaseAllocator.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/GraphBuild.h"
#include "platform/dshow/RefClock.h"

namespace dshow {

void RegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    com::RegisterClassObject(CLSID_FilterGraph, CreateFilterGraph).Keep();
    com::RegisterClassObject(CLSID_FilterGraphNoThread, CreateFilterGraph).Keep();
    com::RegisterClassObject(CLSID_FilterMapper2, CreateFilterMapper).Keep();
    com::RegisterComClass<TBCSystemClock>(CLSID_SystemClock).Keep();
    com::RegisterComClass<TBCMemAllocator>(CLSID_MemoryAllocator).Keep();
    com::RegisterComClass<TAsyncFileSource>(CLSID_AsyncReader).Keep();
    // Any file a more specific source does not claim is read as bytes.
    RegisterFileSource("*", CLSID_AsyncReader).Keep();
  });
}

}  // namespace dshow
