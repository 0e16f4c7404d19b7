/*
 * Takes uncompressed video samples from a graph, holds the newest one in a mixer and lets a custom
 * presenter pull it onto a Direct3D surface. InitializeRenderer must hand over the presenter while
 * the filter is stopped; samples that arrive without one are discarded. DoRenderSample stores a
 * frame and then notifies the presenter, which answers by calling the mixer's ProcessOutput, where
 * the frame is copied and stretched into the presenter's sample. The clock and the event sink
 * reach the renderer through a shared link that outlives it. Messages to the presenter are sent
 * with none of the renderer's own mutexes held, as it may call straight back.
 */
#include "platform/evr/Evr.h"

#include <algorithm>
#include <cstring>

#include "platform/com/ClassFactory.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/evr/MediaFoundation.h"
#include "platform/evr/Profile.h"
#include "platform/evr/Vmr9.h"
#include "platform/rtl/Clock.h"

namespace evr {

// What the clock, the event sink and the lookup know of their renderer; the
// renderer clears it when it goes, as the presenter may hold them longer.
struct TEvrRendererLink {
  // Held for the whole of a call into the renderer, so the renderer's destructor waits for calls
  // in progress before it clears the pointer. It is taken before the renderer's stateLock_, never
  // after it.
  std::mutex m;
  // Not a counted reference: a presenter that keeps the clock or the sink does not keep the
  // renderer alive. Once it is null the calls that need the renderer answer MF_E_SHUTDOWN.
  TEvrRenderer* renderer = nullptr;
};

namespace {

using TRendererLink = TEvrRendererLink;

// A layout outside these three gives GUID_NULL rather than an error.
GUID SubtypeOf(media::TPixelLayout layout) {
  switch (layout) {
    case media::TPixelLayout::NV12: return MFVideoFormat_NV12;
    case media::TPixelLayout::YUY2: return MFVideoFormat_YUY2;
    case media::TPixelLayout::RGB32: return MFVideoFormat_RGB32;
  }
  return com::GUID_NULL;
}

// The presenter's view of time. It keeps no time itself but asks the renderer on each call, so it
// follows pause, run and stop without being told.
class TEvrClock final : public IMFClock, public com::TUnknown {
public:
  explicit TEvrClock(std::shared_ptr<TRendererLink> link) : link_(std::move(link)) {}
  COM_DECLARE_UNKNOWN(IMFClock)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMFClock) return com::GetInterface(static_cast<IMFClock*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetClockCharacteristics(DWORD* c) override {
    if (!c) return com::E_POINTER;
    *c = MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ;
    return com::S_OK;
  }
  // Gives stream time and system time together, both in 100-ns units. They are read one after the
  // other, and while the renderer is paused only the system time moves on.
  HRESULT GetCorrelatedTime(DWORD, LONGLONG* clockTime, MFTIME* systemTime) override {
    if (!clockTime || !systemTime) return com::E_POINTER;
    std::lock_guard lk(link_->m);
    if (!link_->renderer) return com::MF_E_SHUTDOWN;
    *clockTime = link_->renderer->ClockTime();
    *systemTime = link_->renderer->SystemTime();
    return com::S_OK;
  }
  HRESULT GetContinuityKey(DWORD* key) override {
    if (!key) return com::E_POINTER;
    *key = 0;
    return com::S_OK;
  }
  HRESULT GetState(DWORD, MFCLOCK_STATE* state) override {
    if (!state) return com::E_POINTER;
    std::lock_guard lk(link_->m);
    if (!link_->renderer) return com::MF_E_SHUTDOWN;
    // The filter states map one to one; the default branch is the stopped state.
    switch (link_->renderer->ClockState()) {
      case dshow::State_Running: *state = MFCLOCK_STATE_RUNNING; break;
      case dshow::State_Paused: *state = MFCLOCK_STATE_PAUSED; break;
      default: *state = MFCLOCK_STATE_STOPPED; break;
    }
    return com::S_OK;
  }

private:
  std::shared_ptr<TRendererLink> link_;
};

// Takes events from the presenter and forwards them to the renderer, which records them and
// decides which ones the graph hears of.
class TEvrEventSink final : public dshow::IMediaEventSink, public com::TUnknown {
public:
  explicit TEvrEventSink(std::shared_ptr<TRendererLink> link) : link_(std::move(link)) {}
  COM_DECLARE_UNKNOWN(dshow::IMediaEventSink)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == dshow::IID_IMediaEventSink) return com::GetInterface(static_cast<dshow::IMediaEventSink*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // The link stays locked while the event travels on to the graph. The mutex is not recursive, so
  // nothing reached from RecordEvent may call this sink or the clock's time and state methods on
  // the same thread.
  HRESULT Notify(int32_t code, intptr_t p1, intptr_t p2) override {
    std::lock_guard lk(link_->m);
    if (!link_->renderer) return com::MF_E_SHUTDOWN;
    link_->renderer->RecordEvent(code, p1, p2);
    return com::S_OK;
  }

private:
  std::shared_ptr<TRendererLink> link_;
};

// What the presenter queries during InitServicePointers. It holds references to the clock, mixer
// and sink but none to the renderer, so there is no reference cycle through a presenter that keeps
// them.
class TServiceLookup final : public IMFTopologyServiceLookup, public com::TUnknown {
public:
  TServiceLookup(IMFClock* clock, TEvrMixer* mixer, dshow::IMediaEventSink* sink)
      : clock_(clock), mixer_(mixer), sink_(sink) {}
  COM_DECLARE_UNKNOWN(IMFTopologyServiceLookup)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMFTopologyServiceLookup) return com::GetInterface(static_cast<IMFTopologyServiceLookup*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // On entry count is the room in objects, on return the number filled in, 0 or 1. Only index 0
  // exists, and only the first slot is written even if the caller has room for more.
  HRESULT LookupService(MF_SERVICE_LOOKUP_TYPE, DWORD index, const GUID& service, const IID& iid, void** objects,
                        DWORD* count) override {
    if (!objects || !count) return com::E_POINTER;
    if (*count == 0 || index != 0) return com::E_INVALIDARG;
    objects[0] = nullptr;
    HRESULT hr = com::MF_E_UNSUPPORTED_SERVICE;
    if (service == MR_VIDEO_RENDER_SERVICE) {
      // One service covers two objects, so the clock is asked first and the sink only if the clock
      // lacks the interface. IMediaEventSink therefore comes from the sink, while IUnknown comes
      // from the clock.
      hr = clock_->QueryInterface(iid, objects);
      if (FAILED(hr)) hr = sink_->QueryInterface(iid, objects);
    } else if (service == MR_VIDEO_MIXER_SERVICE) {
      hr = static_cast<IMFTransform*>(mixer_.Get())->QueryInterface(iid, objects);
    }
    *count = SUCCEEDED(hr) ? 1 : 0;
    // Separates the two failures: an unknown service keeps MF_E_UNSUPPORTED_SERVICE, while a known
    // service without the wanted interface turns E_NOINTERFACE into MF_E_NOT_FOUND.
    return FAILED(hr) && hr != com::MF_E_UNSUPPORTED_SERVICE ? com::MF_E_NOT_FOUND : hr;
  }

private:
  com::ComPtr<IMFClock> clock_;
  com::ComPtr<TEvrMixer> mixer_;
  com::ComPtr<dshow::IMediaEventSink> sink_;
};

}  // namespace

// ---- mixer ----

TEvrMixer::TEvrMixer() { MFCreateAttributes(attributes_.Put(), 1); }

HRESULT TEvrMixer::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IMFTransform) return com::GetInterface(static_cast<IMFTransform*>(this), out);
  if (iid == IID_IMFVideoDeviceID) return com::GetInterface(static_cast<IMFVideoDeviceID*>(this), out);
  if (iid == IID_IMFVideoProcessor) return com::GetInterface(static_cast<IMFVideoProcessor*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT TEvrMixer::GetStreamCount(DWORD* inputs, DWORD* outputs) {
  if (!inputs || !outputs) return com::E_POINTER;
  *inputs = *outputs = 1;
  return com::S_OK;
}

HRESULT TEvrMixer::GetAttributes(IMFAttributes** attributes) {
  if (!attributes) return com::E_POINTER;
  attributes_.CopyTo(attributes);
  return com::S_OK;
}

// Builds a new type on each call, so a caller may change the result freely. The caller holds
// lock_; the result is empty before the first SetStream or when no type can be created.
com::ComPtr<IMFMediaType> TEvrMixer::InputTypeLocked() {
  com::ComPtr<IMFMediaType> t;
  if (!stream_ || FAILED(MFCreateMediaType(t.Put()))) return {};
  t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  t->SetGUID(MF_MT_SUBTYPE, SubtypeOf(stream_->Layout));
  SetAttributePair(t.Get(), MF_MT_FRAME_SIZE, UINT32(stream_->Width), UINT32(stream_->Height));
  // An unknown rate arrives as 0/1 and is left out, so that the presenter sees a missing attribute
  // instead of a rate of zero.
  if (rateNum_ && rateDen_) SetAttributePair(t.Get(), MF_MT_FRAME_RATE, rateNum_, rateDen_);
  SetAttributePair(t.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
  t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  return t;
}

// Offers no types at any index, since the input format is settled by the renderer's pin and not by
// negotiation here.
HRESULT TEvrMixer::GetInputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) {
  if (!type) return com::E_POINTER;
  *type = nullptr;
  if (stream != 0) return com::MF_E_INVALIDSTREAMNUMBER;
  return com::MF_E_NO_MORE_TYPES;
}

HRESULT TEvrMixer::GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) {
  if (!type) return com::E_POINTER;
  *type = nullptr;
  if (stream != 0) return com::MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lk(lock_);
  // Tests whether a script was set, not whether it has entries: an empty script offers no types at
  // all, and index 0 already answers MF_E_NO_MORE_TYPES.
  if (scriptedTypes_) {
    if (index >= scriptedTypes_->size()) return com::MF_E_NO_MORE_TYPES;
    // A copy goes out so that a presenter editing the type, for example its frame size, does not
    // change what the next call offers.
    com::ComPtr<IMFMediaType> copy;
    if (FAILED(MFCreateMediaType(copy.Put()))) return com::E_FAIL;
    (*scriptedTypes_)[index]->CopyAllItems(copy.Get());
    *type = copy.Detach();
    return com::S_OK;
  }
  if (!stream_) return com::MF_E_TRANSFORM_TYPE_NOT_SET;
  if (index > 0) return com::MF_E_NO_MORE_TYPES;
  com::ComPtr<IMFMediaType> t = InputTypeLocked();
  if (!t) return com::E_FAIL;
  // The one default offer is the input type with its subtype replaced: size, rate and aspect carry
  // over, and the conversion to RGB happens in WriteFrame's StretchRect.
  t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
  *type = t.Detach();
  return com::S_OK;
}

HRESULT TEvrMixer::SetInputType(DWORD stream, IMFMediaType*, DWORD) {
  return stream != 0 ? com::MF_E_INVALIDSTREAMNUMBER : com::E_NOTIMPL;  // the renderer sets the stream
}

// Every check runs before the test-only exit, so a test gets the same answer as a real set. A null
// type clears the current one, unless it is only a test.
HRESULT TEvrMixer::SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) {
  if (stream != 0) return com::MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lk(lock_);
  if (!type) {
    if (!(flags & MFT_SET_TYPE_TEST_ONLY)) output_.Reset();
    return com::S_OK;
  }
  GUID major{}, sub{};
  UINT32 w = 0, h = 0;
  // Width and height must each lie between 1 and the profile's MaxTextureSize, as the presenter is
  // expected to create surfaces of this size.
  if (FAILED(type->GetMajorType(&major)) || major != MFMediaType_Video || FAILED(type->GetGUID(MF_MT_SUBTYPE, &sub)) ||
      FAILED(GetAttributePair(type, MF_MT_FRAME_SIZE, &w, &h)) || w == 0 || h == 0 ||
      w > d3d9::CapsProfile().MaxTextureSize || h > d3d9::CapsProfile().MaxTextureSize) {
    LogCall("EVR mixer: refused an output type without a usable video frame size");
    return com::MF_E_INVALIDMEDIATYPE;
  }
  // Comes before the scripted case below, so a refused subtype stays refused even when the script
  // offers it.
  if (std::find(refused_.begin(), refused_.end(), sub) != refused_.end()) return com::MF_E_INVALIDMEDIATYPE;
  // With scripted types in place any other video subtype passes, so that a script can offer
  // formats beyond the two RGB ones.
  if (sub != MFVideoFormat_RGB32 && sub != MFVideoFormat_ARGB32 && !scriptedTypes_) return com::MF_E_INVALIDMEDIATYPE;
  if (flags & MFT_SET_TYPE_TEST_ONLY) return com::S_OK;
  output_ = type;
  return com::S_OK;
}

HRESULT TEvrMixer::GetInputCurrentType(DWORD stream, IMFMediaType** type) {
  if (!type) return com::E_POINTER;
  *type = nullptr;
  if (stream != 0) return com::MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lk(lock_);
  auto t = InputTypeLocked();
  if (!t) return com::MF_E_TRANSFORM_TYPE_NOT_SET;
  *type = t.Detach();
  return com::S_OK;
}

// Pause relies on MF_E_TRANSFORM_TYPE_NOT_SET from here to decide whether the presenter still has
// to negotiate a type.
HRESULT TEvrMixer::GetOutputCurrentType(DWORD stream, IMFMediaType** type) {
  if (!type) return com::E_POINTER;
  *type = nullptr;
  if (stream != 0) return com::MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lk(lock_);
  if (!output_) return com::MF_E_TRANSFORM_TYPE_NOT_SET;
  output_.CopyTo(type);
  return com::S_OK;
}

// Param is read as an IUnknown pointer for the device manager message, so a sender must cast to
// IUnknown before converting to an integer. Zero detaches the manager. Messages not handled here
// succeed without effect.
HRESULT TEvrMixer::ProcessMessage(MFT_MESSAGE_TYPE message, uintptr_t param) {
  std::lock_guard lk(lock_);
  switch (message) {
    case MFT_MESSAGE_SET_D3D_MANAGER:
      deviceManager_.Reset();
      if (param)
        deviceManager_ = com::QueryAs<IDirect3DDeviceManager9>(reinterpret_cast<IUnknown*>(param), IID_IDirect3DDeviceManager9);
      // The staging surface belongs to the device in use so far; WriteFrame makes a new one when
      // the next frame is written.
      staging_.Reset();
      return com::S_OK;
    case MFT_MESSAGE_COMMAND_FLUSH:
      hasFrame_ = false;
      return com::S_OK;
    default: return com::S_OK;
  }
}

HRESULT TEvrMixer::ProcessInput(DWORD stream, IMFSample*, DWORD) {
  return stream != 0 ? com::MF_E_INVALIDSTREAMNUMBER : com::E_NOTIMPL;  // frames come from the renderer's pin
}

// Hands the held frame to the presenter's sample, once. The order of the checks matters: scripted
// codes first, then the missing output type, then the missing frame, so a presenter learns that it
// must negotiate before it learns that there is nothing to fetch.
HRESULT TEvrMixer::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
  if (!buffers || !status) return com::E_POINTER;
  if (count != 1) return com::E_INVALIDARG;
  *status = 0;
  std::lock_guard lk(lock_);
  // Each code uses up one call and leaves the held frame alone. A scripted S_OK also returns here,
  // without writing anything to the sample.
  if (!scriptedCodes_.empty()) {
    const HRESULT hr = scriptedCodes_.front();
    scriptedCodes_.pop_front();
    // Dropping the type makes the code behave like a real change: until the presenter sets a type
    // again, unscripted calls answer MF_E_TRANSFORM_TYPE_NOT_SET.
    if (hr == com::MF_E_TRANSFORM_STREAM_CHANGE) output_.Reset();
    return hr;
  }
  if (!output_) return com::MF_E_TRANSFORM_TYPE_NOT_SET;
  // The normal end for a presenter that calls in a loop: after one successful call the frame is
  // used up and the next call lands here.
  if (!hasFrame_) return com::MF_E_TRANSFORM_NEED_MORE_INPUT;
  if (!buffers[0].pSample) return com::E_INVALIDARG;
  const HRESULT hr = WriteFrame(buffers[0].pSample);
  if (FAILED(hr)) {
    LogCall("EVR mixer: frame not written: " + com::HResultText(hr));
    return hr;
  }
  // Cleared only after a successful write. A failed write keeps the frame, so the presenter can
  // try again with another sample.
  hasFrame_ = false;
  buffers[0].pSample->SetSampleTime(time_);
  buffers[0].pSample->SetSampleDuration(duration_);
  return com::S_OK;
}

// Copies the held frame into a staging surface in its own format and lets the device convert and
// scale it into the sample's surface. The surface is found through the service interface of the
// sample's first buffer. stream_ must be set on entry.
HRESULT TEvrMixer::WriteFrame(IMFSample* sample) {
  com::ComPtr<IMFMediaBuffer> buffer;
  if (FAILED(sample->GetBufferByIndex(0, buffer.Put())) || !buffer) return com::E_INVALIDARG;  // a sample without surface
  auto service = com::QueryAs<IMFGetService>(buffer.Get(), IID_IMFGetService);
  com::ComPtr<d3d9::IDirect3DSurface9> dest;
  if (!service ||
      FAILED(service->GetService(MR_BUFFER_SERVICE, d3d9::IID_IDirect3DSurface9, reinterpret_cast<void**>(dest.Put()))))
    return com::E_INVALIDARG;
  const media::TVideoTarget& t = *stream_;
  // Compares the bytes that arrived with what the layout needs, so that a short sample is refused
  // before the row copies read from it.
  if (frame_.size() < media::ImageSize(t)) return com::E_INVALIDARG;
  com::ComPtr<d3d9::IDirect3DDevice9> device;
  // The device comes from the destination, because StretchRect needs both surfaces on the same
  // device.
  if (FAILED(dest->GetDevice(device.Put()))) return com::E_FAIL;
  // The staging surface is kept from frame to frame and replaced only when the device, the size or
  // the pixel format differs.
  if (staging_) {
    com::ComPtr<d3d9::IDirect3DDevice9> owner;
    staging_->GetDevice(owner.Put());
    d3d9::D3DSURFACE_DESC desc;
    staging_->GetDesc(&desc);
    if (owner.Get() != device.Get() || desc.Width != UINT32(t.Width) || desc.Height != UINT32(t.Height) ||
        desc.Format != SurfaceFormatOf(t.Layout))
      staging_.Reset();
  }
  if (!staging_) {
    // StretchRect accepts only default-pool surfaces as its source; an offscreen plain surface in
    // that pool can still be locked for the copy below.
    const HRESULT hr = device->CreateOffscreenPlainSurface(UINT32(t.Width), UINT32(t.Height), SurfaceFormatOf(t.Layout),
                                                          d3d9::D3DPOOL_DEFAULT, staging_.Put(), nullptr);
    if (FAILED(hr)) return hr;
  }
  d3d9::D3DLOCKED_RECT lr;
  HRESULT hr = staging_->LockRect(&lr, nullptr, 0);
  if (FAILED(hr)) return hr;
  // Bytes per pixel of the first plane. NV12 counts 1 because its chroma rows, pairs of bytes at
  // half the horizontal resolution, are as long in bytes as its luma rows.
  const int bpp = t.Layout == media::TPixelLayout::NV12 ? 1 : t.Layout == media::TPixelLayout::YUY2 ? 2 : 4;
  // Stride counts pixels, and one below the width is taken as the width. For YUY2 with width 638
  // and stride 640 the source advances 1280 bytes per row while 1276 are copied.
  const size_t srcPitch = size_t(std::max(t.Stride, t.Width)) * bpp, rowBytes = size_t(t.Width) * bpp;
  auto* dst = static_cast<uint8_t*>(lr.pBits);
  // Rows are copied singly since the surface's pitch may differ from the source's. A bottom-up
  // image is turned over on the way: at height 480, surface row 0 comes from source row 479.
  for (int y = 0; y < t.Height; ++y)
    std::memcpy(dst + size_t(y) * lr.Pitch, frame_.data() + size_t(t.BottomUp ? t.Height - 1 - y : y) * srcPitch, rowBytes);
  // The chroma plane follows Height rows of luma on both sides, with half as many rows, rounded
  // up: 480 luma rows have 240 chroma rows, 481 have 241.
  if (t.Layout == media::TPixelLayout::NV12)
    for (int y = 0; y < (t.Height + 1) / 2; ++y)
      std::memcpy(dst + size_t(lr.Pitch) * (t.Height + y), frame_.data() + srcPitch * (t.Height + y), rowBytes);
  // Must come before StretchRect, which fails on a locked surface.
  staging_->UnlockRect();
  d3d9::D3DSURFACE_DESC desc;
  dest->GetDesc(&desc);
  // A frame is never enlarged. 640x480 in an 800x600 surface fills the top left 640x480 and leaves
  // the rest untouched; 1920x1080 in a 1280x720 surface is shrunk to fit, each axis on its own.
  const d3d9::RECT rect{0, 0, int32_t(std::min<UINT32>(desc.Width, t.Width)), int32_t(std::min<UINT32>(desc.Height, t.Height))};
  return device->StretchRect(staging_.Get(), nullptr, dest.Get(), &rect, d3d9::D3DTEXF_LINEAR);
}

HRESULT TEvrMixer::GetDeviceID(IID* device) {
  if (!device) return com::E_POINTER;
  *device = d3d9::IID_IDirect3DDevice9;
  return com::S_OK;
}

// The array is allocated with CoTaskMemAlloc and belongs to the caller, who frees it.
HRESULT TEvrMixer::GetAvailableVideoProcessorModes(UINT32* count, GUID** modes) {
  if (!count || !modes) return com::E_POINTER;
  *modes = static_cast<GUID*>(com::CoTaskMemAlloc(sizeof(GUID)));
  if (!*modes) return com::E_OUTOFMEMORY;
  (*modes)[0] = DXVA2_VideoProcProgressiveDevice;
  *count = 1;
  return com::S_OK;
}

// Before a mode is set the caller gets GUID_NULL along with the error code.
HRESULT TEvrMixer::GetVideoProcessorMode(GUID* mode) {
  if (!mode) return com::E_POINTER;
  std::lock_guard lk(lock_);
  *mode = processorMode_;
  return processorMode_ == com::GUID_NULL ? com::MF_E_NOT_INITIALIZED : com::S_OK;
}

HRESULT TEvrMixer::SetVideoProcessorMode(const GUID* mode) {
  if (!mode) return com::E_POINTER;
  if (*mode != DXVA2_VideoProcProgressiveDevice) return com::E_INVALIDARG;
  std::lock_guard lk(lock_);
  processorMode_ = *mode;
  return com::S_OK;
}

// Affects later offers only; an output type that is already set stays in force.
void TEvrMixer::ScriptOutputTypes(std::vector<com::ComPtr<IMFMediaType>> types) {
  std::lock_guard lk(lock_);
  scriptedTypes_ = std::move(types);
}

// Replaces codes still waiting from an earlier script; an empty list returns ProcessOutput to
// normal work.
void TEvrMixer::ScriptProcessOutput(std::vector<HRESULT> codes) {
  std::lock_guard lk(lock_);
  scriptedCodes_.assign(codes.begin(), codes.end());
}

void TEvrMixer::RefuseSubtype(const GUID& subtype) {
  std::lock_guard lk(lock_);
  refused_.push_back(subtype);
}

void TEvrMixer::SetStream(const media::TVideoTarget& target, UINT32 rateNum, UINT32 rateDen) {
  std::lock_guard lk(lock_);
  if (stream_ && !(*stream_ == target)) output_.Reset();  // a new format needs a new output type
  stream_ = target;
  rateNum_ = rateNum;
  rateDen_ = rateDen;
  // The held frame is laid out in the old format and would be misread with the new one. It is
  // discarded without counting as dropped.
  hasFrame_ = false;
}

// Copies the bytes, since the sample's memory goes back to the upstream filter after rendering
// while the presenter may fetch the frame later.
void TEvrMixer::PutFrame(const uint8_t* data, size_t size, LONGLONG time, LONGLONG duration) {
  std::lock_guard lk(lock_);
  if (hasFrame_) ++dropped_;  // the presenter did not take the last one
  frame_.assign(data, data + size);
  time_ = time;
  duration_ = duration;
  hasFrame_ = true;
}

bool TEvrMixer::HasFrame() {
  std::lock_guard lk(lock_);
  return hasFrame_;
}

// Discards the frame on purpose, so FramesDropped does not count it.
void TEvrMixer::Flush() {
  std::lock_guard lk(lock_);
  hasFrame_ = false;
}

int TEvrMixer::FramesDropped() {
  std::lock_guard lk(lock_);
  return dropped_;
}

// ---- renderer ----


TEvrRenderer::TEvrRenderer() : TBCBaseRenderer("Enhanced Video Renderer", CLSID_EnhancedVideoRenderer, u"EVR Input0") {
  // The clock and the sink share this link, and the lookup takes pointers to the clock, mixer and
  // sink, so it has to be created last.
  auto link = std::make_shared<TEvrRendererLink>();
  link->renderer = this;
  mixer_ = com::Make<TEvrMixer>();
  clock_ = com::ComPtr<IMFClock>(com::Make<TEvrClock>(link));
  sink_ = com::ComPtr<dshow::IMediaEventSink>(com::Make<TEvrEventSink>(link));
  lookup_ = com::ComPtr<IMFTopologyServiceLookup>(com::Make<TServiceLookup>(clock_.Get(), mixer_.Get(), sink_.Get()));
  link_ = link;
}

TEvrRenderer::~TEvrRenderer() {
  // The presenter gives up its services first, with the link unlocked: it may still call the clock
  // or the sink while letting go, and both take the link's mutex.
  if (auto p = Presenter())
    if (auto client = com::QueryAs<IMFTopologyServiceLookupClient>(p.Get(), IID_IMFTopologyServiceLookupClient))
      client->ReleaseServicePointers();
  // Waits for a clock or sink call still running on another thread; later ones find no renderer.
  std::lock_guard lk(link_->m);
  link_->renderer = nullptr;
}

HRESULT TEvrRenderer::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IMFVideoRenderer) return com::GetInterface(static_cast<IMFVideoRenderer*>(this), out);
  if (iid == IID_IMFGetService) return com::GetInterface(static_cast<IMFGetService*>(this), out);
  return TBCBaseRenderer::NonDelegatingQueryInterface(iid, out);
}

dshow::TRegFilter TEvrRenderer::Registration() {
  dshow::TRegFilter f;
  f.Clsid = CLSID_EnhancedVideoRenderer;
  f.Name = "Enhanced Video Renderer";
  f.Merit = dshow::MERIT_NORMAL;  // the video renderer a plain Render finds
  dshow::TRegFilterPin in;
  in.Direction = dshow::PINDIR_INPUT;
  in.Rendered = true;
  // The null subtype matches any video format here; CheckMediaType makes the real choice when the
  // pin connects.
  in.Types = {{dshow::MEDIATYPE_Video, com::GUID_NULL}};
  f.Pins = {in};
  return f;
}

// Returns its own reference, so that callers can talk to the presenter without holding
// presenterLock_ and without it vanishing under them.
com::ComPtr<IMFVideoPresenter> TEvrRenderer::Presenter() {
  std::lock_guard lk(presenterLock_);
  return presenter_;
}

// A null mixer stands for the default one, and passing that one explicitly is fine too. The
// presenter must implement IMFTopologyServiceLookupClient.
HRESULT TEvrRenderer::InitializeRenderer(IMFTransform* mixer, IMFVideoPresenter* presenter) {
  if (mixer && mixer != static_cast<IMFTransform*>(mixer_.Get())) {
    LogCall("EVR: only the default mixer is offered");
    return com::E_NOTIMPL;
  }
  if (!presenter) {
    LogCall("EVR: there is no default presenter; a custom one is needed");
    return com::E_NOTIMPL;
  }
  if (!IsStopped()) return com::MF_E_INVALIDREQUEST;
  auto client = com::QueryAs<IMFTopologyServiceLookupClient>(presenter, IID_IMFTopologyServiceLookupClient);
  if (!client) return com::E_NOINTERFACE;
  // The previous presenter lets go before the new one receives the services. This also covers the
  // same presenter being passed twice.
  if (auto old = Presenter())
    if (auto oldClient = com::QueryAs<IMFTopologyServiceLookupClient>(old.Get(), IID_IMFTopologyServiceLookupClient))
      oldClient->ReleaseServicePointers();
  HRESULT hr = client->InitServicePointers(lookup_.Get());
  if (FAILED(hr)) {
    LogCall("EVR: InitServicePointers failed: " + com::HResultText(hr));
    return hr;
  }
  // The mixer works on the presenter's device.
  if (auto service = com::QueryAs<IMFGetService>(presenter, IID_IMFGetService)) {
    com::ComPtr<IDirect3DDeviceManager9> manager;
    if (SUCCEEDED(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IDirect3DDeviceManager9,
                                      reinterpret_cast<void**>(manager.Put()))))
      mixer_->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<uintptr_t>(static_cast<IUnknown*>(manager.Get())));
  }
  // Stored only after initialization has succeeded, so state changes and frames never reach a new
  // presenter that has no services yet.
  std::lock_guard lk(presenterLock_);
  presenter_ = presenter;
  return com::S_OK;
}

// The mixer's interfaces are available from the start, the presenter's only after
// InitializeRenderer.
HRESULT TEvrRenderer::GetService(const GUID& service, const IID& iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (service == MR_VIDEO_MIXER_SERVICE) return static_cast<IMFTransform*>(mixer_.Get())->QueryInterface(iid, out);
  if (service != MR_VIDEO_RENDER_SERVICE) return com::MF_E_UNSUPPORTED_SERVICE;
  auto p = Presenter();
  if (!p) return com::MF_E_NOT_INITIALIZED;
  // The presenter's own service lookup is asked first, as it can hand out objects that are
  // separate from it, such as its device manager; then the presenter itself is queried.
  if (auto gs = com::QueryAs<IMFGetService>(p.Get(), IID_IMFGetService)) {
    if (SUCCEEDED(gs->GetService(service, iid, out))) return com::S_OK;
  }
  return p->QueryInterface(iid, out);
}

void TEvrRenderer::SendMessage(MFVP_MESSAGE_TYPE message, uintptr_t param) {
  if (auto p = Presenter()) p->ProcessMessage(message, param);
}

// Milliseconds to 100-ns units: a tick count of 2500 gives 25000000, which is 2.5 seconds.
MFTIME TEvrRenderer::SystemTime() { return MFTIME(rtl::Clock().TickCount64()) * 10000; }

// While running this is the graph clock minus the start time: 70000000 minus 50000000 gives
// 20000000, two seconds into the stream. Without a readable clock the last paused position stands
// in. It takes stateLock_, so callers must not hold it.
LONGLONG TEvrRenderer::ClockTime() {
  std::lock_guard lk(stateLock_);
  if (clockState_ == dshow::State_Stopped) return 0;
  if (clockState_ == dshow::State_Paused) return pausedAt_;
  REFERENCE_TIME now = 0;
  if (auto c = Clock(); c && SUCCEEDED(c->GetTime(&now))) return now - StartTime();
  return pausedAt_;
}

dshow::FILTER_STATE TEvrRenderer::ClockState() {
  std::lock_guard lk(stateLock_);
  return clockState_;
}

HRESULT TEvrRenderer::Pause() {
  // Read before the base class changes it; the messages below depend on which state the pause came
  // from.
  const dshow::FILTER_STATE before = State();
  if (before == dshow::State_Running) {
    // Taken while the clock still counts as running; afterwards ClockTime answers from pausedAt_.
    // The call stands outside the lock because ClockTime locks stateLock_ itself.
    const LONGLONG at = ClockTime();
    std::lock_guard lk(stateLock_);
    pausedAt_ = at;
  }
  const HRESULT hr = TBCBaseRenderer::Pause();
  if (FAILED(hr)) return hr;
  auto p = Presenter();
  if (!p) return hr;
  if (before == dshow::State_Stopped) {
    p->ProcessMessage(MFVP_MESSAGE_BEGINSTREAMING, 0);
    com::ComPtr<IMFMediaType> out;
    // Without an output type the presenter cannot create its surfaces, so it is asked to negotiate
    // before the first frame comes. A type kept from an earlier run makes this unnecessary.
    if (mixer_->GetOutputCurrentType(0, out.Put()) == com::MF_E_TRANSFORM_TYPE_NOT_SET)
      p->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0);
  }
  if (before != dshow::State_Paused) {
    {
      // Set and unlocked before OnClockPause, so that a presenter reading the clock from inside
      // that call sees the paused state and does not deadlock.
      std::lock_guard lk(stateLock_);
      clockState_ = dshow::State_Paused;
    }
    p->OnClockPause(SystemTime());
  }
  return hr;
}

HRESULT TEvrRenderer::Run(dshow::REFERENCE_TIME start) {
  // The presenter hears of the start before the held frame is released.
  bool first;
  {
    // Copied out so that the presenter is called without the lock.
    std::lock_guard lk(stateLock_);
    first = !startedSinceStop_;
  }
  if (auto p = Presenter()) {
    if (first) p->OnClockStart(SystemTime(), 0);
    else p->OnClockRestart(SystemTime());
  }
  const HRESULT hr = TBCBaseRenderer::Run(start);
  if (FAILED(hr)) return hr;
  // Reached only if the base class started. Until this point the clock reports the state from
  // before the run, even to a presenter inside OnClockStart, and a failed run still counts as not
  // started.
  std::lock_guard lk(stateLock_);
  startedSinceStop_ = true;
  clockState_ = dshow::State_Running;
  return hr;
}

HRESULT TEvrRenderer::Stop() {
  // Taken before the base class stops, so that a second Stop sends the presenter nothing.
  const bool wasActive = !IsStopped();
  const HRESULT hr = TBCBaseRenderer::Stop();
  {
    // Resetting first means that the presenter reads a stopped clock at time 0 during OnClockStop,
    // and that the next Run counts as a first start again.
    std::lock_guard lk(stateLock_);
    clockState_ = dshow::State_Stopped;
    startedSinceStop_ = false;
    pausedAt_ = 0;
  }
  // Keeps a frame from before the stop from being shown after the next start.
  mixer_->Flush();
  if (auto p = Presenter(); p && wasActive) {
    p->OnClockStop(SystemTime());
    p->ProcessMessage(MFVP_MESSAGE_ENDSTREAMING, 0);
  }
  return hr;
}

// Only forwards the rate to the presenter; ClockTime goes on following the graph clock. Zero
// passes, negative rates do not.
HRESULT TEvrRenderer::SetRate(float rate) {
  if (rate < 0) return com::MF_E_UNSUPPORTED_RATE;
  auto p = Presenter();
  if (!p) return com::MF_E_NOT_INITIALIZED;
  return p->OnClockSetRate(SystemTime(), rate);
}

// Reads the frame layout and rate from a media type. CheckMediaType, SetMediaType and mid-stream
// changes all go through it, so they agree on what is usable. With no result num and den are left
// unwritten.
std::optional<media::TVideoTarget> TEvrRenderer::Frame(const dshow::MediaType& mt, UINT32& num, UINT32& den) {
  auto t = media::ReadVideoTarget(mt);
  if (!t || t->Width <= 0 || t->Height <= 0) return std::nullopt;
  // 0/1 means that the rate is unknown; the mixer then leaves it out of its types.
  num = 0;
  den = 1;
  int64_t frameTime = 0;
  if (mt.formattype == dshow::FORMAT_VideoInfo2) {
    if (auto v = dshow::ReadVideoInfoHeader2(mt.Format())) frameTime = v->AvgTimePerFrame;
  } else if (auto v = dshow::ReadVideoInfoHeader(mt.Format())) {
    frameTime = v->AvgTimePerFrame;
  }
  // The frame time is in 100-ns units, so the rate is 10000000 over it: 400000 gives 25 frames per
  // second, 333667 about 29.97.
  if (frameTime > 0) {
    num = 10000000;
    den = UINT32(frameTime);
  }
  return t;
}

HRESULT TEvrRenderer::CheckMediaType(const dshow::MediaType& mt) {
  UINT32 n, d;
  if (mt.majortype != dshow::MEDIATYPE_Video) return com::VFW_E_TYPE_NOT_ACCEPTED;
  if (!Frame(mt, n, d)) {
    LogCall("EVR: refused a video type without a usable frame size");
    return com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  return com::S_OK;
}

HRESULT TEvrRenderer::SetMediaType(const dshow::MediaType& mt) {
  UINT32 n = 0, d = 1;
  auto t = Frame(mt, n, d);
  if (!t) return com::VFW_E_TYPE_NOT_ACCEPTED;
  mixer_->SetStream(*t, n, d);
  std::lock_guard lk(stateLock_);
  target_ = t;
  return com::S_OK;
}

// Handles a format change carried by the sample, then stores the frame and notifies the presenter.
// Samples it cannot use return S_OK, so that one bad sample does not stop the stream.
HRESULT TEvrRenderer::DoRenderSample(dshow::IMediaSample* sample) {
  dshow::AM_MEDIA_TYPE* changed = nullptr;
  bool formatChanged = false;
  // S_FALSE means that the format is unchanged and also counts as success, hence the comparison
  // with S_OK.
  if (sample->GetMediaType(&changed) == com::S_OK && changed) {
    const dshow::MediaType mt(*changed);
    // The type was allocated for this caller; it is freed as soon as mt has its copy, before any
    // early return.
    dshow::DeleteMediaType(changed);
    UINT32 n = 0, d = 1;
    auto t = Frame(mt, n, d);
    if (!t) {
      LogCall("EVR: dropped a format change without a usable frame size");
      return com::S_OK;
    }
    mixer_->SetStream(*t, n, d);
    std::lock_guard lk(stateLock_);
    target_ = t;
    formatChanged = true;
  }
  // Checked after the format change, so the mixer knows the current format even while no presenter
  // is set.
  auto p = Presenter();
  if (!p) return com::S_OK;
  // Sent before the frame is stored: SetStream drops the output type when the format differs, and
  // the presenter has to set a new one before it can fetch the frame.
  if (formatChanged) p->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0);
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  if (!data) return com::S_OK;
  // A negative length counts as empty, and a sample without times gets time 0 and duration 0.
  mixer_->PutFrame(data, size_t(std::max(sample->GetActualDataLength(), 0)), start, timed ? stop - start : 0);
  // The frame has to be in the mixer by now, because the presenter may call ProcessOutput from
  // inside this message.
  p->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0);
  return com::S_OK;
}

void TEvrRenderer::OnEndOfStream() { SendMessage(MFVP_MESSAGE_ENDOFSTREAM); }

void TEvrRenderer::OnBeginFlush() {
  // Emptied before the presenter hears of the flush, so that it cannot fetch the old frame again
  // afterwards.
  mixer_->Flush();
  SendMessage(MFVP_MESSAGE_FLUSH);
}

void TEvrRenderer::RecordEvent(int32_t code, intptr_t p1, intptr_t p2) {
  {
    // Released before NotifyEvent, as the graph's handling of the event may lead back to methods
    // that take it.
    std::lock_guard lk(stateLock_);
    events_.push_back({code, p1, p2});
  }
  if (code != dshow::EC_COMPLETE) NotifyEvent(code, p1, p2);
}

// Returns a copy of everything recorded since the renderer was created; Stop does not clear the
// list.
std::vector<TEvrRenderer::TEvent> TEvrRenderer::Events() {
  std::lock_guard lk(stateLock_);
  return events_;
}

// ---- registration ----

void RegisterVideoRenderers() {
  static std::once_flag once;
  std::call_once(once, [] {
    com::RegisterClassObject(CLSID_VideoMixingRenderer9, [](IUnknown* outer, const IID& iid, void** out) -> HRESULT {
      if (outer) return com::CLASS_E_NOAGGREGATION;
      // The new object's first reference is dropped at the end of this statement, so it survives
      // only if QueryInterface succeeded.
      return com::Make<TVmr9Renderer>()->QueryInterface(iid, out);
    }).Keep();
    com::RegisterClassObject(CLSID_EnhancedVideoRenderer, [](IUnknown* outer, const IID& iid, void** out) -> HRESULT {
      if (out) *out = nullptr;
      if (outer) return com::CLASS_E_NOAGGREGATION;
      // Tested at each creation and not at registration, so a profile that changes later is
      // respected. The filter entry below stays in either case.
      if (!LibraryPresent(kEvrDll) || !LibraryPresent(kMfplatDll)) return com::REGDB_E_CLASSNOTREG;
      return com::Make<TEvrRenderer>()->QueryInterface(iid, out);
    }).Keep();
    dshow::RegisterFilter(TVmr9Renderer::Registration()).Keep();
    dshow::RegisterFilter(TEvrRenderer::Registration()).Keep();
  });
}

}  // namespace evr
