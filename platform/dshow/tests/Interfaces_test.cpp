// Every interface header stands alone, and no two interfaces share an IID.
#include "platform/dshow/AsyncInterfaces.h"
#include "platform/dshow/ClockInterfaces.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/SampleInterfaces.h"
#include "platform/dshow/SeekingInterfaces.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/com/Guid.h"

namespace {

using namespace dshow;

TEST(Interfaces, IidsAreDistinct) {
  // An interface takes part in the check only if its IID is listed here, so a new one has to be
  // added by hand.
  const IID all[] = {IID_IPersist,       IID_IMediaFilter,  IID_IBaseFilter,    IID_IPin,           IID_IEnumPins,
                     IID_IEnumMediaTypes, IID_IReferenceClock, IID_IMediaSample, IID_IMemAllocator,  IID_IMemInputPin,
                     IID_IEnumFilters,   IID_IFilterGraph,  IID_IGraphBuilder,  IID_IFilterGraph2,  IID_IMediaControl,
                     IID_IMediaEvent,    IID_IMediaEventEx, IID_IMediaEventSink, IID_IMediaSeeking, IID_IMediaPosition,
                     IID_IBasicAudio,    IID_IAsyncReader,  IID_IAMFilterMiscFlags, IID_IPersistStream, IID_IAMLatency,
                     IID_IAMPushSource};
  // The set drops duplicates, so two equal IIDs would leave it smaller than the array.
  std::set<com::GUID> seen(std::begin(all), std::end(all));
  EXPECT_EQ(std::size(all), seen.size());
  // A mistyped IID could still be distinct, so one is also compared in full, which checks the text
  // form of GUIDs as well.
  EXPECT_EQ("{56A86891-0AD4-11CE-B03A-0020AF0BA770}", com::GUIDToString(IID_IPin));
}

}  // namespace
