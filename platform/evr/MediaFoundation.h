#pragma once
// The Media Foundation entry points the presenters bind by name, over our own
// attribute stores, media types and video samples. MFCreateVideoSampleFromSurface
// makes a sample whose one buffer answers MR_BUFFER_SERVICE with the surface.
#include "platform/evr/MFInterfaces.h"

namespace evr {

HRESULT MFCreateAttributes(IMFAttributes** out, UINT32 initialSize);
HRESULT MFCreateMediaType(IMFMediaType** out);
// surface may be null (a sample without buffers).
HRESULT MFCreateVideoSampleFromSurface(IUnknown* surface, IMFSample** out);
// 100-ns units per frame; 0 for a zero numerator.
HRESULT MFFrameRateToAverageTimePerFrame(UINT32 numerator, UINT32 denominator, UINT64* averageTimePerFrame);
HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** out);

// Pairs of 32-bit values in one 64-bit attribute, high half first.
inline UINT64 PackPair(UINT32 high, UINT32 low) { return UINT64(high) << 32 | low; }
HRESULT GetAttributePair(IMFAttributes* a, const GUID& key, UINT32* high, UINT32* low);
HRESULT SetAttributePair(IMFAttributes* a, const GUID& key, UINT32 high, UINT32 low);

}  // namespace evr
