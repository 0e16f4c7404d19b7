/*
 * Defines the identifiers, constants and abstract COM interfaces through which a video renderer,
 * its mixer, its presenter and the clock talk to each other. The mixer turns input samples into
 * output samples; the presenter takes messages and clock changes and shows the result; both find
 * their partners through a service lookup. Samples and media types derive from the attribute
 * store, so format details travel as GUID-keyed values. Objects are reference counted and the
 * interface destructors are protected, so an owner lets go through Release. Callers and
 * implementers must be built against the same declarations, since the order of the virtual methods
 * fixes the vtable layout.
 */
#pragma once
// Stand-in for the Media Foundation, EVR and DXVA2 interfaces the video
// presenters implement or call, with the documented identifiers. Methods that
// take a PROPVARIANT are left out; attribute stores are read through their
// typed getters instead.
#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/d3d9/D3D9Interfaces.h"

namespace evr {

using com::GUID;
using com::HRESULT;
using com::IID;
using com::IUnknown;
using com::FAILED;
using com::SUCCEEDED;
using com::DXVA2_E_NEW_VIDEO_DEVICE;
using com::DXVA2_E_NOT_AVAILABLE;
using com::DXVA2_E_NOT_INITIALIZED;
using com::DXVA2_E_VIDEO_DEVICE_LOCKED;
using BOOL = int32_t;
using DWORD = uint32_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using LONGLONG = int64_t;
using MFTIME = int64_t;
using HANDLE = uintptr_t;

// ---- identifiers ----
constexpr GUID MFMediaType_Video = com::FourCCGUID(0x73646976);  // 'vids'
// The first character sits in the lowest byte: read upwards, 0x73647561 is 0x61 'a', 0x75 'u',
// 0x64 'd', 0x73 's'.
constexpr GUID MFMediaType_Audio = com::FourCCGUID(0x73647561);  // 'auds'
constexpr GUID MFVideoFormat_RGB32 = com::FourCCGUID(22);        // D3DFMT_X8R8G8B8
// 21 is D3DFMT_A8R8G8B8: the same byte layout as 22, with the top byte used as alpha instead of
// being ignored.
constexpr GUID MFVideoFormat_ARGB32 = com::FourCCGUID(21);
// Direct3D format numbers and character codes share the GUID's first field, so a subtype can be
// mapped to a surface format by reading that field alone.
constexpr GUID MFVideoFormat_NV12 = com::FourCCGUID(com::MakeFourCC('N', 'V', '1', '2'));
constexpr GUID MFVideoFormat_YV12 = com::FourCCGUID(com::MakeFourCC('Y', 'V', '1', '2'));
constexpr GUID MFVideoFormat_YUY2 = com::FourCCGUID(com::MakeFourCC('Y', 'U', 'Y', '2'));
constexpr GUID MFVideoFormat_UYVY = com::FourCCGUID(com::MakeFourCC('U', 'Y', 'V', 'Y'));

// The keys below only name an attribute. The type of its value is a convention between writer and
// reader, and reading with the getter of another type fails.
constexpr GUID MF_MT_MAJOR_TYPE = {0x48EBA18E, 0xF8C9, 0x4687, {0xBF, 0x11, 0x0A, 0x74, 0xC9, 0xF9, 0x6A, 0x8F}};
constexpr GUID MF_MT_SUBTYPE = {0xF7E34C9A, 0x42E8, 0x4714, {0xB7, 0x4B, 0xCB, 0x29, 0xD7, 0x2C, 0x35, 0xE5}};
// IsCompressedFormat decides by this value: a type that lacks it, or holds zero, counts as
// compressed.
constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT = {0xC9173739, 0x5E56, 0x461C, {0xB7, 0x13, 0x46, 0xFB, 0x99, 0x5C, 0xB9, 0x5F}};
// IsEqual takes this item out of the format data and reports it under a flag of its own.
constexpr GUID MF_MT_USER_DATA = {0xB6BC765F, 0x4C3B, 0x40A4, {0xBD, 0x51, 0x25, 0x35, 0xB6, 0x6F, 0xE0, 0x9D}};
// A UINT64 with the width in the high half and the height in the low half: 1920 x 1080 is stored
// as 0x0000078000000438.
constexpr GUID MF_MT_FRAME_SIZE = {0x1652C33D, 0xD6B2, 0x4012, {0xB8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xA3, 0x7D}};
constexpr GUID MF_MT_FRAME_RATE = {0xC459A2E8, 0x3D2C, 0x4E44, {0xB1, 0x32, 0xFE, 0xE5, 0x15, 0x6C, 0x7B, 0xB0}};
// Horizontal part high, vertical part low; square pixels are 1:1, stored as 0x0000000100000001.
constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = {0xC6376A1E, 0x8D0A, 0x4027, {0xBE, 0x45, 0x6D, 0x9A, 0x0A, 0xD3, 0x9B, 0xB6}};
constexpr GUID MF_MT_YUV_MATRIX = {0x3E23D450, 0x2C75, 0x4D25, {0xA0, 0x0E, 0xB9, 0x16, 0x70, 0xD1, 0x23, 0x27}};
constexpr GUID MF_MT_PAN_SCAN_ENABLED = {0x4B7F6BC3, 0x8B13, 0x40B2, {0xA9, 0x93, 0xAB, 0xF6, 0x30, 0xB8, 0x20, 0x4E}};
constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE = {0xC21B8EE5, 0xB956, 0x4071, {0x8D, 0xAF, 0x32, 0x5E, 0xDF, 0x5C, 0xAB, 0x11}};
// The aperture items are blobs that hold an MFVideoArea, so they are read with GetBlob and the
// size should be checked against that struct.
constexpr GUID MF_MT_GEOMETRIC_APERTURE = {0x66758743, 0x7E5F, 0x400D, {0x98, 0x0A, 0xAA, 0x85, 0x96, 0xC8, 0x56, 0x96}};
constexpr GUID MF_MT_PAN_SCAN_APERTURE = {0x79614DDE, 0x9187, 0x48FB, {0xB8, 0xC7, 0x4D, 0x52, 0x68, 0x9D, 0xE6, 0x49}};
constexpr GUID MF_MT_MINIMUM_DISPLAY_APERTURE = {0xD7388766, 0x18FE, 0x48C6, {0xA1, 0x77, 0xEE, 0x89, 0x48, 0x67, 0xC8, 0xC4}};
constexpr GUID MF_MT_INTERLACE_MODE = {0xE2724BB8, 0xE676, 0x4806, {0xB4, 0xB2, 0xA8, 0xD6, 0xEF, 0xB4, 0x4C, 0xCD}};
// Stored as a UINT32 but meant as a signed number: cast it to int32_t before use, because a
// negative stride marks a bottom-up picture.
constexpr GUID MF_MT_DEFAULT_STRIDE = {0x644B4E48, 0x1E02, 0x4516, {0xB0, 0xEB, 0xC0, 0x1C, 0xA9, 0xD4, 0x9A, 0xC6}};
// The mixer's zoom rectangle (an MFVideoNormalizedRect blob).
constexpr GUID VIDEO_ZOOM_RECT = {0x7AAA1638, 0x1B7F, 0x4C93, {0xBD, 0x89, 0x5B, 0x9C, 0x9F, 0xB6, 0xFC, 0xF0}};

// Service identifiers go with an interface identifier in GetService and LookupService: the service
// says which part to ask, the IID says which interface of it to return.
constexpr GUID MR_VIDEO_RENDER_SERVICE = {0x1092A86C, 0xAB1A, 0x459A, {0xA3, 0x36, 0x83, 0x1F, 0xBC, 0x4D, 0x11, 0xFF}};
constexpr GUID MR_VIDEO_MIXER_SERVICE = {0x073CD2FC, 0x6CF4, 0x40B7, {0x88, 0x59, 0xE8, 0x95, 0x52, 0xC8, 0x41, 0xF8}};
// Asked of a media buffer, this service leads to the Direct3D surface behind it.
constexpr GUID MR_BUFFER_SERVICE = {0xA562248C, 0x9AC6, 0x4FFC, {0x9F, 0xBA, 0x3A, 0xF8, 0xF8, 0xAD, 0x1A, 0x4D}};
constexpr GUID MR_VIDEO_ACCELERATION_SERVICE = {0xEFEF5175, 0x5C7D, 0x4CE2, {0xBB, 0xBD, 0x34, 0xFF, 0x8B, 0xCA, 0x65, 0x54}};

// QueryInterface compares all sixteen bytes, so one wrong digit here makes an object that does
// support the interface answer that it doesn't.
constexpr IID IID_IMFAttributes = {0x2CD2D921, 0xC447, 0x44A7, {0xA1, 0x3C, 0x4A, 0xDA, 0xBF, 0xC2, 0x47, 0xE3}};
constexpr IID IID_IMFMediaType = {0x44AE0FA8, 0xEA31, 0x4109, {0x8D, 0x2E, 0x4C, 0xAE, 0x49, 0x97, 0xC5, 0x55}};
constexpr IID IID_IMFVideoMediaType = {0xB99F381F, 0xA8F9, 0x47A2, {0xA5, 0xAF, 0xCA, 0x3A, 0x22, 0x5A, 0x38, 0x90}};
constexpr IID IID_IMFMediaBuffer = {0x045FA593, 0x8799, 0x42B8, {0xBC, 0x8D, 0x89, 0x68, 0xC6, 0x45, 0x35, 0x07}};
constexpr IID IID_IMFSample = {0xC40A00F2, 0xB93A, 0x4D80, {0xAE, 0x8C, 0x5A, 0x1C, 0x63, 0x4F, 0x58, 0xE4}};
constexpr IID IID_IMFDesiredSample = {0x56C294D0, 0x753E, 0x4260, {0x8D, 0x61, 0xA3, 0xD8, 0x82, 0x0B, 0x1D, 0x54}};
constexpr IID IID_IMFTrackedSample = {0x245BF8E9, 0x0755, 0x40F7, {0x88, 0xA5, 0xAE, 0x0F, 0x18, 0xD5, 0x5E, 0x17}};
constexpr IID IID_IMFGetService = {0xFA993888, 0x4383, 0x415A, {0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7}};
constexpr IID IID_IMFAsyncResult = {0xAC6B7889, 0x0740, 0x4D51, {0x86, 0x19, 0x90, 0x59, 0x94, 0xA5, 0x5C, 0xC6}};
constexpr IID IID_IMFAsyncCallback = {0xA27003CF, 0x2354, 0x4F2A, {0x8D, 0x6A, 0xAB, 0x7C, 0xFF, 0x15, 0x43, 0x7E}};
constexpr IID IID_IMFClock = {0x2EB1E945, 0x18B8, 0x4139, {0x9B, 0x1A, 0xD5, 0xD5, 0x84, 0x81, 0x85, 0x30}};
constexpr IID IID_IMFClockStateSink = {0xF6696E82, 0x74F7, 0x4F3D, {0xA1, 0x78, 0x8A, 0x5E, 0x09, 0xC3, 0x65, 0x9F}};
constexpr IID IID_IMFTransform = {0xBF94C121, 0x5B05, 0x4E6F, {0x80, 0x00, 0xBA, 0x59, 0x89, 0x61, 0x41, 0x4D}};
constexpr IID IID_IMFVideoPresenter = {0x29AFF080, 0x182A, 0x4A5D, {0xAF, 0x3B, 0x44, 0x8F, 0x3A, 0x63, 0x46, 0xCB}};
constexpr IID IID_IMFVideoDeviceID = {0xA38D9567, 0x5A9C, 0x4F3C, {0xB2, 0x93, 0x8E, 0xB4, 0x15, 0xB2, 0x79, 0xBA}};
// This identifier, the next one and IID_IMFGetService differ only in the last digit of the first
// field (9, A and 8), so they are easily confused when copied.
constexpr IID IID_IMFTopologyServiceLookup = {0xFA993889, 0x4383, 0x415A, {0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7}};
constexpr IID IID_IMFTopologyServiceLookupClient = {0xFA99388A, 0x4383, 0x415A, {0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7}};
constexpr IID IID_IMFVideoRenderer = {0xDFDFD197, 0xA9CA, 0x43D8, {0xB3, 0x41, 0x6A, 0xF3, 0x50, 0x37, 0x92, 0xCD}};
constexpr IID IID_IMFVideoDisplayControl = {0xA490B1E4, 0xAB84, 0x4D31, {0xA1, 0xB2, 0x18, 0x1E, 0x03, 0xB1, 0x07, 0x7A}};
constexpr IID IID_IMFRateSupport = {0x0A9CCDBC, 0xD797, 0x4563, {0x96, 0x67, 0x94, 0xEC, 0x5D, 0x79, 0x29, 0x2D}};
constexpr IID IID_IDirect3DDeviceManager9 = {0xA0CADE0F, 0x06D5, 0x4CF4, {0xA1, 0xC7, 0xF3, 0xCD, 0xD7, 0x25, 0xAA, 0x75}};
constexpr IID IID_IQualProp = {0x1BD0ECB0, 0xF8E2, 0x11CE, {0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3}};

// ---- attribute stores and media types ----
enum MF_ATTRIBUTE_TYPE : uint32_t {
  // The values are the VARTYPE numbers of the matching variants, for example 19 for VT_UI4. The
  // blob is a vector of bytes: VT_VECTOR 0x1000 combined with VT_UI1 0x11 gives 0x1011.
  MF_ATTRIBUTE_UINT32 = 19, MF_ATTRIBUTE_UINT64 = 21, MF_ATTRIBUTE_DOUBLE = 5, MF_ATTRIBUTE_GUID = 72,
  MF_ATTRIBUTE_STRING = 31, MF_ATTRIBUTE_BLOB = 0x1011, MF_ATTRIBUTE_IUNKNOWN = 13,
};
enum MF_ATTRIBUTES_MATCH_TYPE : uint32_t {
  // The match type chooses whose items must be found in the other store. With OUR_ITEMS extra
  // items on their side do no harm; with ALL_ITEMS both sides must hold the same set.
  MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0, MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1, MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
  MF_ATTRIBUTES_MATCH_INTERSECTION = 3, MF_ATTRIBUTES_MATCH_SMALLER = 4,
};
// Each flag is a bit of its own, so the results add up; all four together make 0xF, the value for
// which IsEqual returns S_OK.
constexpr DWORD MF_MEDIATYPE_EQUAL_MAJOR_TYPES = 0x1;
constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_TYPES = 0x2;
constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_DATA = 0x4;
constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA = 0x8;

// A store of typed values keyed by GUID. A reader that doesn't know an item's type asks
// GetItemType first and then calls the matching getter.
class IMFAttributes : public IUnknown {
public:
  virtual HRESULT GetItemType(const GUID& key, MF_ATTRIBUTE_TYPE* type) = 0;
  virtual HRESULT Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE match, BOOL* result) = 0;
  virtual HRESULT GetUINT32(const GUID& key, UINT32* value) = 0;
  virtual HRESULT GetUINT64(const GUID& key, UINT64* value) = 0;
  virtual HRESULT GetDouble(const GUID& key, double* value) = 0;
  virtual HRESULT GetGUID(const GUID& key, GUID* value) = 0;
  // The length leaves out the terminating null, whereas GetString's size includes it: a string of
  // length 3 needs a buffer of 4.
  virtual HRESULT GetStringLength(const GUID& key, UINT32* length) = 0;
  // size counts characters with the terminating null.
  virtual HRESULT GetString(const GUID& key, char16_t* buffer, UINT32 size, UINT32* length) = 0;
  virtual HRESULT GetBlobSize(const GUID& key, UINT32* size) = 0;
  virtual HRESULT GetBlob(const GUID& key, uint8_t* buffer, UINT32 size, UINT32* written) = 0;
  // The pointer returned carries a reference that the caller must release.
  virtual HRESULT GetUnknown(const GUID& key, const IID& iid, void** out) = 0;
  virtual HRESULT DeleteItem(const GUID& key) = 0;
  virtual HRESULT DeleteAllItems() = 0;
  virtual HRESULT SetUINT32(const GUID& key, UINT32 value) = 0;
  virtual HRESULT SetUINT64(const GUID& key, UINT64 value) = 0;
  virtual HRESULT SetDouble(const GUID& key, double value) = 0;
  virtual HRESULT SetGUID(const GUID& key, const GUID& value) = 0;
  virtual HRESULT SetString(const GUID& key, const char16_t* value) = 0;
  virtual HRESULT SetBlob(const GUID& key, const uint8_t* data, UINT32 size) = 0;
  virtual HRESULT SetUnknown(const GUID& key, IUnknown* value) = 0;
  // A walk by index needs the lock when other threads may write: items added or removed between
  // GetCount and GetItemByIndex would shift the indices. Each LockStore needs its UnlockStore.
  virtual HRESULT LockStore() = 0;
  virtual HRESULT UnlockStore() = 0;
  virtual HRESULT GetCount(UINT32* count) = 0;
  // The key only; read the value through the typed getter of GetItemType.
  virtual HRESULT GetItemByIndex(UINT32 index, GUID* key) = 0;
  virtual HRESULT CopyAllItems(IMFAttributes* dest) = 0;

protected:
  // Protected and non-virtual: deleting through an interface pointer doesn't compile, so the
  // implementing class alone decides how the object ends.
  ~IMFAttributes() = default;
};

class IMFMediaType : public IMFAttributes {
public:
  virtual HRESULT GetMajorType(GUID* major) = 0;
  virtual HRESULT IsCompressedFormat(BOOL* compressed) = 0;
  // S_OK when all equal, else S_FALSE with the MF_MEDIATYPE_EQUAL_* bits that hold.
  virtual HRESULT IsEqual(IMFMediaType* other, DWORD* flags) = 0;

protected:
  ~IMFMediaType() = default;
};

// Adds no method. It exists as a separate type with its own IID, so that holding the pointer
// already says the major type was found to be video.
class IMFVideoMediaType : public IMFMediaType {
protected:
  ~IMFVideoMediaType() = default;
};

// ---- samples and buffers ----
class IMFMediaBuffer : public IUnknown {
public:
  // The pointer is valid until Unlock, and each successful Lock needs one Unlock. The current
  // length is the filled part of the buffer, the maximum length its capacity.
  virtual HRESULT Lock(uint8_t** buffer, DWORD* maxLength, DWORD* currentLength) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetCurrentLength(DWORD* length) = 0;
  virtual HRESULT SetCurrentLength(DWORD length) = 0;
  virtual HRESULT GetMaxLength(DWORD* length) = 0;

protected:
  ~IMFMediaBuffer() = default;
};

// A sample is itself an attribute store, so per-frame details can be attached by key beside its
// times and buffers.
class IMFSample : public IMFAttributes {
public:
  virtual HRESULT GetSampleFlags(DWORD* flags) = 0;
  virtual HRESULT SetSampleFlags(DWORD flags) = 0;
  virtual HRESULT GetSampleTime(LONGLONG* time) = 0;  // MF_E_NO_SAMPLE_TIMESTAMP when unset
  // Times and durations are in 100-ns units: one second is 10000000.
  virtual HRESULT SetSampleTime(LONGLONG time) = 0;
  virtual HRESULT GetSampleDuration(LONGLONG* duration) = 0;
  virtual HRESULT SetSampleDuration(LONGLONG duration) = 0;
  virtual HRESULT GetBufferCount(DWORD* count) = 0;
  // Returns a counted reference; the caller releases it even though the sample still holds the
  // buffer.
  virtual HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
  virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
  virtual HRESULT AddBuffer(IMFMediaBuffer* buffer) = 0;
  virtual HRESULT RemoveBufferByIndex(DWORD index) = 0;
  virtual HRESULT RemoveAllBuffers() = 0;
  virtual HRESULT GetTotalLength(DWORD* length) = 0;

protected:
  ~IMFSample() = default;
};
// The top bit is set, so the value is negative as an HRESULT and FAILED holds for it. The unsigned
// literal is cast because it doesn't fit a signed 32-bit number.
constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = HRESULT(0xC00D36C8u);
constexpr HRESULT MF_E_NO_SAMPLE_DURATION = HRESULT(0xC00D36C9u);

// Carries a request from presenter to mixer: the presenter writes the time it wants before asking
// for output, and the mixer composes the picture for that time.
class IMFDesiredSample : public IUnknown {
public:
  virtual HRESULT GetDesiredSampleTimeAndDuration(LONGLONG* time, LONGLONG* duration) = 0;
  virtual void SetDesiredSampleTimeAndDuration(LONGLONG time, LONGLONG duration) = 0;
  // Call it before a sample is used again, or the mixer would see the request of the previous use.
  virtual void Clear() = 0;

protected:
  ~IMFDesiredSample() = default;
};

class IMFAsyncResult : public IUnknown {
public:
  virtual HRESULT GetState(IUnknown** state) = 0;
  // The outcome of the asynchronous operation is the return value itself, so a failure here
  // doesn't mean that the call failed.
  virtual HRESULT GetStatus() = 0;
  virtual HRESULT SetStatus(HRESULT status) = 0;
  virtual HRESULT GetObject(IUnknown** object) = 0;
  // Returns a borrowed pointer: don't release it, and don't keep it longer than the result lives.
  virtual IUnknown* GetStateNoAddRef() = 0;

protected:
  ~IMFAsyncResult() = default;
};

class IMFAsyncCallback : public IUnknown {
public:
  virtual HRESULT GetParameters(DWORD* flags, DWORD* queue) = 0;
  // The result is borrowed for the length of the call; a callback that keeps it must add a
  // reference.
  virtual HRESULT Invoke(IMFAsyncResult* result) = 0;

protected:
  ~IMFAsyncCallback() = default;
};

// The sample calls the callback (on the releasing thread) when its last
// reference is released, with itself as the result's object.
class IMFTrackedSample : public IUnknown {
public:
  // The registration serves one return. The sample gives the callback up when it fires, so a pool
  // sets it again each time it hands the sample out.
  virtual HRESULT SetAllocator(IMFAsyncCallback* callback, IUnknown* state) = 0;

protected:
  ~IMFTrackedSample() = default;
};

// Unlike QueryInterface, the object returned may be a different one, so COM's identity rules don't
// tie the two together.
class IMFGetService : public IUnknown {
public:
  virtual HRESULT GetService(const GUID& service, const IID& iid, void** out) = 0;

protected:
  ~IMFGetService() = default;
};

// ---- clock ----
enum MFCLOCK_STATE : uint32_t { MFCLOCK_STATE_INVALID = 0, MFCLOCK_STATE_RUNNING = 1, MFCLOCK_STATE_STOPPED = 2,
                                MFCLOCK_STATE_PAUSED = 3 };
// With this bit the clock ticks in 100-ns units (10 MHz) and its times compare directly with
// sample times.
constexpr DWORD MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ = 0x2;
// The largest LONGLONG, passed as OnClockStart's offset to mean going on from the present
// position. Test for it before any arithmetic, since adding to it overflows.
constexpr LONGLONG PRESENTATION_CURRENT_POSITION = 0x7FFFFFFFFFFFFFFF;

class IMFClock : public IUnknown {
public:
  virtual HRESULT GetClockCharacteristics(DWORD* characteristics) = 0;
  // The clock's time and the system time (100-ns units) taken together.
  virtual HRESULT GetCorrelatedTime(DWORD reserved, LONGLONG* clockTime, MFTIME* systemTime) = 0;
  virtual HRESULT GetContinuityKey(DWORD* key) = 0;
  virtual HRESULT GetState(DWORD reserved, MFCLOCK_STATE* state) = 0;

protected:
  ~IMFClock() = default;
};

class IMFClockStateSink : public IUnknown {
public:
  virtual HRESULT OnClockStart(MFTIME systemTime, LONGLONG startOffset) = 0;
  virtual HRESULT OnClockStop(MFTIME systemTime) = 0;
  virtual HRESULT OnClockPause(MFTIME systemTime) = 0;
  virtual HRESULT OnClockRestart(MFTIME systemTime) = 0;
  // A rate of 1 is normal speed and 0 is scrubbing, so don't divide by the rate without a check.
  virtual HRESULT OnClockSetRate(MFTIME systemTime, float rate) = 0;

protected:
  ~IMFClockStateSink() = default;
};

// ---- mixer ----
struct MFT_OUTPUT_DATA_BUFFER {
  DWORD dwStreamID = 0;
  // A plain pointer without ownership: whoever fills in the struct keeps the sample alive during
  // ProcessOutput and releases it afterwards.
  IMFSample* pSample = nullptr;
  DWORD dwStatus = 0;
  void* pEvents = nullptr;  // IMFCollection; never filled here
};
// Asks whether a type would be accepted without changing the current one.
constexpr DWORD MFT_SET_TYPE_TEST_ONLY = 0x1;
enum MFT_MESSAGE_TYPE : uint32_t {
  MFT_MESSAGE_COMMAND_FLUSH = 0, MFT_MESSAGE_COMMAND_DRAIN = 1, MFT_MESSAGE_SET_D3D_MANAGER = 2,
  MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000, MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
  MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002, MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
};

// Types are set before streaming. After that ProcessInput feeds samples and ProcessOutput collects
// results until the transform asks for more input.
class IMFTransform : public IUnknown {
public:
  virtual HRESULT GetStreamCount(DWORD* inputs, DWORD* outputs) = 0;
  virtual HRESULT GetAttributes(IMFAttributes** attributes) = 0;
  virtual HRESULT GetInputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) = 0;
  virtual HRESULT GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) = 0;
  virtual HRESULT SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) = 0;
  virtual HRESULT SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) = 0;
  virtual HRESULT GetInputCurrentType(DWORD stream, IMFMediaType** type) = 0;
  virtual HRESULT GetOutputCurrentType(DWORD stream, IMFMediaType** type) = 0;
  // The meaning of param depends on the message. It is pointer-sized because
  // MFT_MESSAGE_SET_D3D_MANAGER passes the device manager's interface pointer in it, with zero for
  // none.
  virtual HRESULT ProcessMessage(MFT_MESSAGE_TYPE message, uintptr_t param) = 0;
  virtual HRESULT ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) = 0;
  virtual HRESULT ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) = 0;

protected:
  ~IMFTransform() = default;
};

// Mixer and presenter each report the device type they work with, and the two must agree for the
// renderer to pair them.
class IMFVideoDeviceID : public IUnknown {
public:
  virtual HRESULT GetDeviceID(IID* device) = 0;

protected:
  ~IMFVideoDeviceID() = default;
};

// ---- presenter and renderer ----
enum MFVP_MESSAGE_TYPE : uint32_t {
  // PROCESSINPUTNOTIFY tells the presenter that the mixer has new input, so it is the moment to
  // try for output. STEP carries the number of frames in param.
  MFVP_MESSAGE_FLUSH = 0, MFVP_MESSAGE_INVALIDATEMEDIATYPE = 1, MFVP_MESSAGE_PROCESSINPUTNOTIFY = 2,
  MFVP_MESSAGE_BEGINSTREAMING = 3, MFVP_MESSAGE_ENDSTREAMING = 4, MFVP_MESSAGE_ENDOFSTREAM = 5,
  MFVP_MESSAGE_STEP = 6, MFVP_MESSAGE_CANCELSTEP = 7,
};

// Deriving from the clock sink gives the presenter two channels: messages for the stream, clock
// callbacks for start, stop, pause and rate.
class IMFVideoPresenter : public IMFClockStateSink {
public:
  virtual HRESULT ProcessMessage(MFVP_MESSAGE_TYPE message, uintptr_t param) = 0;
  virtual HRESULT GetCurrentMediaType(IMFVideoMediaType** type) = 0;

protected:
  ~IMFVideoPresenter() = default;
};

enum MF_SERVICE_LOOKUP_TYPE : uint32_t { MF_SERVICE_LOOKUP_UPSTREAM = 0, MF_SERVICE_LOOKUP_GLOBAL = 4 };

class IMFTopologyServiceLookup : public IUnknown {
public:
  // objects: an array of *count pointers; *count becomes the number found.
  virtual HRESULT LookupService(MF_SERVICE_LOOKUP_TYPE type, DWORD index, const GUID& service, const IID& iid,
                                void** objects, DWORD* count) = 0;

protected:
  ~IMFTopologyServiceLookup() = default;
};

class IMFTopologyServiceLookupClient : public IUnknown {
public:
  virtual HRESULT InitServicePointers(IMFTopologyServiceLookup* lookup) = 0;
  // The counterpart of InitServicePointers: let go of every pointer obtained from the lookup here,
  // since they aren't valid afterwards.
  virtual HRESULT ReleaseServicePointers() = 0;

protected:
  ~IMFTopologyServiceLookupClient() = default;
};

class IMFVideoRenderer : public IUnknown {
public:
  // Null mixer or presenter: the renderer's default one.
  virtual HRESULT InitializeRenderer(IMFTransform* mixer, IMFVideoPresenter* presenter) = 0;

protected:
  ~IMFVideoRenderer() = default;
};

struct MFVideoNormalizedRect {
  float left = 0, top = 0, right = 1, bottom = 1;
};
// A fixed-point number, value plus fract / 65536: 2.5 is value 2 with fract 32768.
struct MFOffset {
  uint16_t fract = 0;
  int16_t value = 0;
};
struct MFVideoArea {
  MFOffset OffsetX, OffsetY;
  int32_t cx = 0, cy = 0;
};
// Two offsets of 4 bytes and two sizes of 4 bytes make 16 without padding. The struct is copied to
// and from blobs as raw bytes, so its layout must not change.
static_assert(sizeof(MFVideoArea) == 16);

// ---- DXVA2 ----
class IDirect3DDeviceManager9 : public IUnknown {
public:
  // The token is the one handed out when the manager was created; it limits replacing the device
  // to those who were given it.
  virtual HRESULT ResetDevice(d3d9::IDirect3DDevice9* device, UINT32 resetToken) = 0;
  virtual HRESULT OpenDeviceHandle(HANDLE* handle) = 0;
  virtual HRESULT CloseDeviceHandle(HANDLE handle) = 0;
  // DXVA2_E_NEW_VIDEO_DEVICE once ResetDevice changed the device behind the handle.
  virtual HRESULT TestDevice(HANDLE handle) = 0;
  // Each success needs an UnlockDevice, and the device pointer is a reference to release. With
  // block false, a device held by another user gives DXVA2_E_VIDEO_DEVICE_LOCKED instead of a
  // wait.
  virtual HRESULT LockDevice(HANDLE handle, d3d9::IDirect3DDevice9** device, BOOL block) = 0;
  virtual HRESULT UnlockDevice(HANDLE handle, BOOL saveState) = 0;
  virtual HRESULT GetVideoService(HANDLE handle, const IID& iid, void** service) = 0;

protected:
  ~IDirect3DDeviceManager9() = default;
};

// ---- quality ----
class IQualProp : public IUnknown {
public:
  virtual HRESULT get_FramesDroppedInRenderer(int32_t* frames) = 0;
  virtual HRESULT get_FramesDrawn(int32_t* frames) = 0;
  // A rate of 29.97 is reported as 2997.
  virtual HRESULT get_AvgFrameRate(int32_t* rate) = 0;  // frames a second x 100
  virtual HRESULT get_Jitter(int32_t* jitter) = 0;      // milliseconds
  virtual HRESULT get_AvgSyncOffset(int32_t* offset) = 0;
  virtual HRESULT get_DevSyncOffset(int32_t* offset) = 0;

protected:
  ~IQualProp() = default;
};

}  // namespace evr
