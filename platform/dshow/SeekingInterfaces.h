/*
 * Declares the abstract COM interfaces through which a stream's position, rate and volume are read
 * and set, with their identifiers and flag values. Positions come in two forms: 64-bit integers
 * whose unit is named by a time format GUID, and seconds as floating-point numbers. Nothing here
 * holds state or converts between the two; that is left to the class that implements the
 * interfaces.
 */
#pragma once
// Positions, rates and volume: IMediaSeeking, IMediaPosition and IBasicAudio.
#include "platform/dshow/DShowTypes.h"

namespace dshow {

inline constexpr GUID TIME_FORMAT_NONE = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Positions in this format count 100 ns units, so one second is 10,000,000.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_BYTE = {0x7B785572, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

// Capabilities.
constexpr uint32_t AM_SEEKING_CanSeekAbsolute = 0x1;
// Each capability has its own bit, so they combine with OR: absolute seeking plus reading the
// current position is 0x1 | 0x8 = 0x9.
constexpr uint32_t AM_SEEKING_CanSeekForwards = 0x2;
constexpr uint32_t AM_SEEKING_CanSeekBackwards = 0x4;
constexpr uint32_t AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr uint32_t AM_SEEKING_CanGetStopPos = 0x10;
constexpr uint32_t AM_SEEKING_CanGetDuration = 0x20;
// Position flags.
constexpr uint32_t AM_SEEKING_NoPositioning = 0x0;
constexpr uint32_t AM_SEEKING_AbsolutePositioning = 0x1;
constexpr uint32_t AM_SEEKING_RelativePositioning = 0x2;
// The positioning kinds are values of a two-bit field, not separate bits: this one equals absolute
// | relative. Mask first and then compare, as a test of bit 0x1 alone would take incremental for
// absolute.
constexpr uint32_t AM_SEEKING_IncrementalPositioning = 0x3;
constexpr uint32_t AM_SEEKING_PositioningBitsMask = 0x3;
// Lies outside the mask, so it can be added to a positioning kind: 0x5 & 0x3 gives 0x1, absolute,
// with the key frame bit still set.
constexpr uint32_t AM_SEEKING_SeekToKeyFrame = 0x4;

// COM callers reach methods by their place in the vtable, so the order and signatures must stay as
// they are.
class IMediaSeeking : public IUnknown {
public:
  virtual HRESULT GetCapabilities(uint32_t* caps) = 0;
  virtual HRESULT CheckCapabilities(uint32_t* caps) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(int64_t* duration) = 0;
  virtual HRESULT GetStopPosition(int64_t* stop) = 0;
  virtual HRESULT GetCurrentPosition(int64_t* current) = 0;
  virtual HRESULT ConvertTimeFormat(int64_t* target, const GUID* targetFormat, int64_t source,
                                    const GUID* sourceFormat) = 0;
  // Each position has its own flags, so one can move without the other: currentFlags 0x1 with
  // stopFlags 0x0 seeks and leaves the stop position alone.
  virtual HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) = 0;
  virtual HRESULT GetPositions(int64_t* current, int64_t* stop) = 0;
  virtual HRESULT GetAvailable(int64_t* earliest, int64_t* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(int64_t* preroll) = 0;
};
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};

// Seconds as doubles.
class IMediaPosition : public IUnknown {
public:
  // In seconds: 1.5 here is 15,000,000 in media time.
  virtual HRESULT get_Duration(REFTIME* length) = 0;
  virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
  virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
  virtual HRESULT get_StopTime(REFTIME* time) = 0;
  virtual HRESULT put_StopTime(REFTIME time) = 0;
  virtual HRESULT get_PrerollTime(REFTIME* time) = 0;
  virtual HRESULT put_PrerollTime(REFTIME time) = 0;
  virtual HRESULT put_Rate(double rate) = 0;
  virtual HRESULT get_Rate(double* rate) = 0;
  virtual HRESULT CanSeekForward(int32_t* can) = 0;  // OATRUE (-1) or OAFALSE (0)
  virtual HRESULT CanSeekBackward(int32_t* can) = 0;
};
inline constexpr IID IID_IMediaPosition = {0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// True is -1, with all bits set, so comparing a result with 1 or with C++ true fails; test against
// OAFALSE or OATRUE.
constexpr int32_t OATRUE = -1;
constexpr int32_t OAFALSE = 0;

// Volume in hundredths of a decibel, -10000 (silence) .. 0; balance -10000 .. 10000.
class IBasicAudio : public IUnknown {
public:
  // The scale is logarithmic: -600 is -6 dB, about half the amplitude.
  virtual HRESULT put_Volume(int32_t volume) = 0;
  virtual HRESULT get_Volume(int32_t* volume) = 0;
  // The sign picks the side: a negative balance attenuates the right channel, a positive one the
  // left.
  virtual HRESULT put_Balance(int32_t balance) = 0;
  virtual HRESULT get_Balance(int32_t* balance) = 0;
};
inline constexpr IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

}  // namespace dshow
