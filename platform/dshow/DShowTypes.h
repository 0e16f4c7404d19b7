#pragma once
// The plain types of the DirectShow interfaces: times, states, pin and filter
// records, allocator properties and the AM_MEDIA_TYPE record.
#include <cstdint>

#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

namespace dshow {

using com::CLSID;
using com::GUID;
using com::HRESULT;
using com::IID;
using com::IUnknown;

// 100 ns units.
using REFERENCE_TIME = int64_t;
using REFTIME = double;  // seconds
constexpr REFERENCE_TIME UNITS = 10000000;
constexpr REFERENCE_TIME MILLISECONDS = 10000;
constexpr REFERENCE_TIME MAX_TIME = INT64_MAX;

enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

class IBaseFilter;
class IFilterGraph;

// The filter reference in PIN_INFO and the graph in FILTER_INFO carry a
// reference the caller releases.
struct PIN_INFO {
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  char16_t achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
  char16_t achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;
};

struct ALLOCATOR_PROPERTIES {
  int32_t cBuffers;
  int32_t cbBuffer;
  int32_t cbAlign;
  int32_t cbPrefix;
};

// The media type record of every interface; its format block is task memory.
// The value class MediaType (MediaType.h) owns one.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  int32_t bFixedSizeSamples;
  int32_t bTemporalCompression;
  uint32_t lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  uint32_t cbFormat;
  uint8_t* pbFormat;
};

// Copies a wide name into a fixed field, cut to fit and NUL-terminated.
template <int N>
void CopyName(char16_t (&to)[N], const char16_t* from) {
  int i = 0;
  for (; from && from[i] && i < N - 1; ++i) to[i] = from[i];
  to[i] = 0;
}

}  // namespace dshow
