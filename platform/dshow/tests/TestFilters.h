/*
 * Supplies filters whose samples carry their own evidence through a graph. The source writes the
 * sample number into byte 0, the counter and the doubler put 0xC0 into byte 1, and the recorder
 * reads both bytes back together with the sample time and the clock time. The two subtypes decide
 * which pins can connect, so a graph from a kTypeA source to a kTypeB renderer needs a converting
 * filter in between. Samples travel on a streaming thread while tests read the results from their
 * own, which is why the log, the counter and the recorder each have a lock.
 */
#pragma once
// Small filters for the graph tests: a push source on its own thread, an
// in-place transform that counts, a type converter, and a renderer that
// records what it presents and when. Every state change is logged in order.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/InputPin.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/Renderer.h"
#include "platform/dshow/Source.h"
#include "platform/dshow/TransInPlace.h"
#include "platform/dshow/Transform.h"

namespace dshow::testing {

// Shared log of state changes: "Pause Renderer", "Run Source", ...
class TStateLog {
public:
  void Add(std::string entry) {
    std::lock_guard lock(m_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(m_);
    // Takes the entries and empties the log in one step under the lock, so an entry added
    // meanwhile lands either in this result or in the next, not in both.
    return std::exchange(entries_, {});
  }

private:
  std::mutex m_;
  std::vector<std::string> entries_;
};

inline constexpr GUID kTypeA = {0xA0000001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kTypeB = {0xB0000002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr CLSID kSourceClass = {0x5C000001, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr CLSID kCounterClass = {0x5C000002, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr CLSID kRendererClass = {0x5C000003, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr CLSID kConverterClass = {0x5C000004, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr CLSID kRefuserClass = {0x5C000005, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr CLSID kLowClass = {0x5C000006, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};

inline MediaType TypeOf(const GUID& sub) { return MediaType(MEDIATYPE_Stream, sub); }

// Logs state changes of any base-class filter.
template <class Base>
class TLogged : public Base {
public:
  template <class... Args>
  explicit TLogged(TStateLog* log, std::string name, Args&&... args)
      : Base(std::forward<Args>(args)...), log_(log), name_(std::move(name)) {}
  HRESULT Stop() override {
    if (log_) log_->Add("Stop " + name_);
    return Base::Stop();
  }
  HRESULT Pause() override {
    if (log_) log_->Add("Pause " + name_);
    return Base::Pause();
  }
  HRESULT Run(REFERENCE_TIME start) override {
    if (log_) log_->Add("Run " + name_);
    return Base::Run(start);
  }

private:
  TStateLog* log_;
  std::string name_;
};

// Fixes the name and class id so that TLogged can build its base without further arguments.
class TSourceFilter : public TBCSource {
public:
  TSourceFilter() : TBCSource("Test source", kSourceClass) {}
};

// Delivers count samples of 8 bytes, sample i holding i and timed i x period.
class TPushStream final : public TBCSourceStream {
public:
  TPushStream(TBCSource* filter, int count, REFERENCE_TIME period, GUID sub)
      : TBCSourceStream("Test stream", filter, u"Out"), count_(count), period_(period), sub_(sub) {}

  HRESULT GetMediaType(MediaType* mt) override {
    *mt = TypeOf(sub_);
    return com::S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
    // Two buffers of 8 bytes, the size that FillBuffer declares for each sample.
    ALLOCATOR_PROPERTIES want{2, 8, 1, 0}, got{};
    return allocator->SetProperties(&want, &got);
  }
  HRESULT OnThreadStartPlay() override {
    // The segment is announced before the first sample: from 0, open-ended, at normal speed.
    DeliverNewSegment(0, MAX_TIME, 1.0);
    return com::S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE tells the base class that the stream has ended, so a count of 0 ends it without a
    // sample.
    if (next_ >= count_) return com::S_FALSE;
    uint8_t* p = nullptr;
    sample->GetPointer(&p);
    // Only the low byte is kept, so sample 256 carries 0 again.
    p[0] = uint8_t(next_);
    sample->SetActualDataLength(8);
    // With a period of 10, sample 3 runs from 30 to 40, and each sample starts where the one
    // before it stopped.
    REFERENCE_TIME start = next_ * period_, stop = start + period_;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(true);
    ++next_;
    return com::S_OK;
  }
  // Stopping alone doesn't reset the position: without this call, a restarted stream goes on with
  // the next number. next_ has no lock, so the streaming thread must not be running.
  void Rewind() { next_ = 0; }  // the filter is stopped

private:
  const int count_;
  const REFERENCE_TIME period_;
  const GUID sub_;
  int next_ = 0;
};

class TPushSource final : public TLogged<TSourceFilter> {
public:
  TPushSource(TStateLog* log, int count, REFERENCE_TIME period, GUID sub = kTypeA)
      : TLogged(log, "Source"), stream_(std::make_unique<TPushStream>(this, count, period, sub)) {}
  // The stream was built with a pointer to this filter, so it is destroyed first, while the filter
  // is still whole.
  ~TPushSource() override { stream_.reset(); }
  TPushStream* Stream() { return stream_.get(); }

private:
  std::unique_ptr<TPushStream> stream_;
};

class TCounterFilter : public TBCTransInPlaceFilter {
public:
  TCounterFilter() : TBCTransInPlaceFilter("Counter", kCounterClass) {}
  HRESULT CheckInputType(const MediaType& mt) override {
    // Looks at the major type only, so the counter fits in front of a kTypeA or a kTypeB input
    // alike.
    return mt.majortype == MEDIATYPE_Stream ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Transform(IMediaSample* sample) override {
    uint8_t* p = nullptr;
    sample->GetPointer(&p);
    // Written into the passing sample itself, so buffers must hold at least 2 bytes.
    p[1] = 0xC0;  // marks the sample as seen
    std::lock_guard lock(m_);
    ++count_;
    return com::S_OK;
  }
  int Count() {
    std::lock_guard lock(m_);
    return count_;
  }

private:
  std::mutex m_;
  int count_ = 0;
};
using TCounter = TLogged<TCounterFilter>;

// What the recorder read from one sample. index comes from byte 0 and so stays within 0 to 255;
// marked tells whether byte 1 held 0xC0.
struct TPresented {
  int index;
  REFERENCE_TIME start;
  REFERENCE_TIME clockAt;  // clock time at presentation
  bool marked;
};

class TRecorderFilter : public TBCBaseRenderer {
public:
  explicit TRecorderFilter(GUID accepts = kTypeA) : TBCBaseRenderer("Recorder", kRendererClass), accepts_(accepts) {}
  HRESULT CheckMediaType(const MediaType& mt) override {
    return mt.subtype == accepts_ ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    uint8_t* p = nullptr;
    sample->GetPointer(&p);
    REFERENCE_TIME start = 0, stop = 0, now = 0;
    sample->GetTime(&start, &stop);
    // Without a clock, now stays 0, and so does clockAt.
    if (auto clock = Clock()) clock->GetTime(&now);
    // Taken only for the append, so the calls to the sample and the clock run without the lock.
    std::lock_guard lock(m_);
    presented_.push_back({p[0], start, now, p[1] == 0xC0});
    return com::S_OK;
  }
  // Returns a copy, so the caller can go through it while samples keep arriving.
  std::vector<TPresented> Presented() {
    std::lock_guard lock(m_);
    return presented_;
  }

private:
  GUID accepts_;
  std::mutex m_;
  std::vector<TPresented> presented_;
};
using TRecorder = TLogged<TRecorderFilter>;

// Converts kTypeA into kTypeB by passing the samples on (or refuses all input).
class TConverter final : public TBCBaseFilter {
public:
  explicit TConverter(const CLSID& clsid, bool refuse = false)
      : TBCBaseFilter("Converter", clsid), in_(this, refuse), out_(this) {}
  int GetPinCount() override { return 2; }
  // The cast gives both branches a common type; pointers to the two different pin classes wouldn't
  // convert to each other.
  TBCBasePin* GetPin(int n) override { return n == 0 ? static_cast<TBCBasePin*>(&in_) : n == 1 ? &out_ : nullptr; }

private:
  class TIn final : public TBCBaseInputPin {
  public:
    TIn(TConverter* f, bool refuse) : TBCBaseInputPin("in", f, &f->lock_, u"In"), owner_(f), refuse_(refuse) {}
    HRESULT CheckMediaType(const MediaType& mt) override {
      // With refuse set, not even kTypeA is accepted, so the input pin can't be connected.
      return !refuse_ && mt.subtype == kTypeA ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* s) override {
      const HRESULT hr = TBCBaseInputPin::Receive(s);
      // The base class decides first whether the sample may come in. Anything but S_OK goes back
      // to the sender unchanged and nothing is passed on. An accepted sample is delivered as it
      // is, without a copy; only the type agreed on the output pin differs.
      return hr == com::S_OK ? owner_->out_.Deliver(s) : hr;
    }
    HRESULT EndOfStream() override { return owner_->out_.DeliverEndOfStream(); }

  private:
    TConverter* owner_;
    bool refuse_;
  };
  class TOut final : public TBCBaseOutputPin {
  public:
    explicit TOut(TConverter* f) : TBCBaseOutputPin("out", f, &f->lock_, u"Out") {}
    HRESULT CheckMediaType(const MediaType& mt) override {
      return mt.subtype == kTypeB ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int pos, MediaType* mt) override {
      // Position 0 is the one type on offer; any other position ends the enumeration.
      if (pos != 0) return com::VFW_S_NO_MORE_ITEMS;
      *mt = TypeOf(kTypeB);
      return com::S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
      ALLOCATOR_PROPERTIES want{1, 8, 1, 0}, got{};
      return a->SetProperties(&want, &got);
    }
  };
  TIn in_;
  TOut out_;
};

// Turns kTypeA samples into new kTypeB samples of twice the size.
class TDoubler final : public TBCTransformFilter {
public:
  TDoubler() : TBCTransformFilter("Doubler", kConverterClass) {}
  HRESULT CheckInputType(const MediaType& in) override {
    return in.subtype == kTypeA ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckTransform(const MediaType& in, const MediaType& out) override {
    // The input type isn't tested again here, since CheckInputType has already limited it to
    // kTypeA.
    return out.subtype == kTypeB ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, MediaType* out) override {
    if (position > 0) return com::VFW_S_NO_MORE_ITEMS;
    *out = TypeOf(kTypeB);
    return com::S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
    // 16 bytes hold the doubled form of the 8-byte samples that the push source makes.
    ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
    return a->SetProperties(&want, &got);
  }
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    uint8_t *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const int32_t n = in->GetActualDataLength();
    // Each source byte is written twice: src[0] goes to dst[0] and dst[1], src[1] to dst[2] and
    // dst[3]. The output buffer must therefore hold 2 * n bytes.
    for (int32_t i = 0; i < 2 * n; ++i) dst[i] = src[i / 2];
    // Byte 1 now holds a copy of the sample number, so the mark is set afresh; byte 0 still holds
    // the number for the recorder.
    dst[1] = 0xC0;
    return out->SetActualDataLength(2 * n);
  }
};

// Describes one kTypeA input and one kTypeB output, the types that TConverter's pins accept. The
// refuse flag doesn't show here, so a refusing converter looks like a match until its input pin is
// connected.
inline TRegFilter ConverterRegistration(const CLSID& clsid, const char* name, uint32_t merit) {
  TRegFilter f;
  f.Clsid = clsid;
  f.Name = name;
  f.Merit = merit;
  f.Pins = {{PINDIR_INPUT, false, false, false, {{MEDIATYPE_Stream, kTypeA}}},
            {PINDIR_OUTPUT, false, false, false, {{MEDIATYPE_Stream, kTypeB}}}};
  return f;
}

}  // namespace dshow::testing
