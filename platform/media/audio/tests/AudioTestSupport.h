/*
 * Builds PCM types and numbered sample blocks, and plays them through a two-filter graph into the
 * audio renderer. The graph owns a source whose single stream copies one block into each media
 * sample, with the block's time and, where given, its new type. A test makes the blocks,
 * constructs the graph over a device, calls Connect, and then either runs to the end or drives the
 * control interface itself. The position in the block list starts over with each start of the
 * stream's thread. Destroying the graph stops it first.
 */
#pragma once
// What the audio renderer tests share: a push source of PCM blocks (each
// with its time, some with a new type) and a graph from it into a renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/dshow/Source.h"
#include "platform/media/AudioFormat.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/audio/AudioRenderer.h"

namespace media::audiotest {

using com::ComPtr;
using dshow::HRESULT;
using dshow::MediaType;
using dshow::REFERENCE_TIME;

inline MediaType PcmType(uint32_t rate, uint16_t channels, uint16_t bits = 16, bool isFloat = false,
                         bool extensible = false) {
  dshow::WaveFormatEx w;
  w.FormatTag = isFloat ? dshow::WAVE_FORMAT_IEEE_FLOAT : dshow::WAVE_FORMAT_PCM;
  w.Channels = channels;
  w.SamplesPerSec = rate;
  w.BitsPerSample = bits;
  // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 48000 frames a second
  // that makes 192000 bytes a second below. Bit depths are expected to be whole bytes.
  w.BlockAlign = uint16_t(channels * bits / 8);
  w.AvgBytesPerSec = rate * w.BlockAlign;
  const com::GUID sub = isFloat ? dshow::MEDIASUBTYPE_IEEE_FLOAT : dshow::MEDIASUBTYPE_PCM;
  if (!extensible) return MediaType(dshow::MEDIATYPE_Audio, sub, dshow::FORMAT_WaveFormatEx, dshow::BuildWaveFormatEx(w));
  dshow::WaveFormatExtensible x;
  x.Wfx = w;
  // The tag now only says that an extension follows. Whether the samples are integer or float is
  // told by SubFormat, which gets the same GUID as the media type's subtype.
  x.Wfx.FormatTag = dshow::WAVE_FORMAT_EXTENSIBLE;
  // The extension's size in bytes: 2 for the valid bits, 4 for the channel mask and 16 for the
  // SubFormat GUID.
  x.Wfx.ExtraSize = 22;
  x.ValidBitsPerSample = bits;
  x.ChannelMask = DefaultChannelMask(channels);
  x.SubFormat = sub;
  return MediaType(dshow::MEDIATYPE_Audio, sub, dshow::FORMAT_WaveFormatEx, dshow::BuildWaveFormatExtensible(x));
}

// One media sample to be. Start is in units of 100 ns; NewType, when set, is attached to the
// sample that carries this block, so the change applies from its first byte.
struct TBlock {
  std::vector<uint8_t> Data;
  REFERENCE_TIME Start = 0;
  std::optional<MediaType> NewType;
};

// Blocks of 16-bit samples counting up from first, one block after the other.
inline std::vector<TBlock> RampBlocks(int count, uint32_t rate, uint16_t channels, uint32_t frames, int16_t first = 1) {
  std::vector<TBlock> blocks;
  int16_t v = first;
  for (int b = 0; b < count; ++b) {
    TBlock block;
    // Worked out from the block's index rather than by adding up durations, so rounding does not
    // build up at rates that don't divide evenly. With 960 frames at 48000 a block lasts 200000
    // units, and block 3 starts at 600000. The cast comes first to keep the product in 64 bits.
    block.Start = REFERENCE_TIME(b) * frames * 10'000'000 / rate;
    block.Data.resize(size_t(frames) * channels * 2);
    // The counter runs on over channels and blocks alike. In stereo from 1, the first frame is 1,
    // 2 and the second 3, 4; a block of 960 frames holds 1920 values. Long ramps pass 32767 and go
    // on from -32768, so a value is not unique over the whole sound.
    for (size_t i = 0; i < block.Data.size(); i += 2, ++v) std::memcpy(&block.Data[i], &v, 2);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

inline std::vector<uint8_t> Joined(const std::vector<TBlock>& blocks) {
  std::vector<uint8_t> out;
  for (const TBlock& b : blocks) out.insert(out.end(), b.Data.begin(), b.Data.end());
  return out;
}

class TPcmStream final : public dshow::TBCSourceStream {
public:
  TPcmStream(dshow::TBCSource* filter, std::vector<TBlock> blocks, MediaType type)
      : TBCSourceStream("PCM stream", filter, u"Out"), blocks_(std::move(blocks)), type_(std::move(type)) {
    for (const TBlock& b : blocks_) maxSize_ = std::max(maxSize_, b.Data.size());
  }
  HRESULT GetMediaType(MediaType* mt) override {
    *mt = type_;
    return com::S_OK;
  }
  HRESULT DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES*) override {
    // Four buffers, each large enough for the largest block, aligned to 16 bytes and without a
    // prefix. maxSize_ starts at 1, so the size asked for is not zero even when there are no
    // blocks.
    dshow::ALLOCATOR_PROPERTIES want{4, int32_t(maxSize_), 16, 0}, got{};
    return allocator->SetProperties(&want, &got);
  }
  HRESULT OnThreadStartPlay() override {
    // A graph that is stopped and run again plays from the first block, not from where it left
    // off. The new segment goes out before the first sample.
    next_ = 0;
    DeliverNewSegment(0, dshow::MAX_TIME, 1.0);
    return com::S_OK;
  }
  HRESULT FillBuffer(dshow::IMediaSample* sample) override {
    // S_FALSE is the base class's sign that the stream has ended, not an error. An empty block
    // list ends at once.
    if (next_ >= blocks_.size()) return com::S_FALSE;
    const TBlock& b = blocks_[next_++];
    uint8_t* p = nullptr;
    sample->GetPointer(&p);
    // Copies without a length check; it relies on DecideBufferSize having asked for room for the
    // largest block.
    std::copy(b.Data.begin(), b.Data.end(), p);
    sample->SetActualDataLength(int32_t(b.Data.size()));
    // The stop time is just one unit after the start, not the end of the sound. The length of a
    // block shows only in its byte count.
    REFERENCE_TIME start = b.Start, stop = b.Start + 1;
    sample->SetTime(&start, &stop);
    if (b.NewType) {
      MediaType mt = *b.NewType;
      sample->SetMediaType(&mt);
    }
    // next_ has already moved on, so 1 here means that the first block is being filled.
    sample->SetDiscontinuity(next_ == 1);
    return com::S_OK;
  }

private:
  std::vector<TBlock> blocks_;
  MediaType type_;
  size_t maxSize_ = 1;
  size_t next_ = 0;
};

inline constexpr dshow::CLSID kPcmSourceClass = {0x5C0000E1, 0, 0, {1, 1, 1, 1, 1, 1, 1, 9}};

class TPcmSource final : public dshow::TBCSource {
public:
  TPcmSource(std::vector<TBlock> blocks, MediaType type)
      : TBCSource("PCM source", kPcmSourceClass),
        stream_(std::make_unique<TPcmStream>(this, std::move(blocks), std::move(type))) {}
  ~TPcmSource() override { stream_.reset(); }
  dshow::IPin* Pin() { return stream_.get(); }

private:
  std::unique_ptr<TPcmStream> stream_;
};

// PCM source -> renderer over a device.
class TRenderGraph {
public:
  TRenderGraph(std::vector<TBlock> blocks, MediaType type, std::shared_ptr<TAudioDevice> device,
               const dshow::CLSID& clsid = CLSID_DSoundRender) {
    RegisterMediaFilters();
    graph_ = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
    source_ = com::Make<TPcmSource>(std::move(blocks), std::move(type));
    renderer_ = com::Make<TAudioRenderer>(clsid, std::move(device));
    graph_->AddFilter(source_.Get(), u"Source");
    graph_->AddFilter(renderer_.Get(), u"Renderer");
    control_ = com::QueryAs<dshow::IMediaControl>(graph_.Get(), dshow::IID_IMediaControl);
    events_ = com::QueryAs<dshow::IMediaEventEx>(graph_.Get(), dshow::IID_IMediaEventEx);
  }
  ~TRenderGraph() {
    // Stops the graph while all members still exist, so the source's thread is no longer
    // delivering when the filters are released.
    if (control_) control_->Stop();
  }
  // ConnectDirect puts no other filter in between. With a null type the two pins settle the type
  // themselves, so a renderer that refuses the source's type makes this fail.
  HRESULT Connect() { return graph_->ConnectDirect(source_->Pin(), RendererPin().Get(), nullptr); }
  ComPtr<dshow::IPin> RendererPin() { return dshow::PinsOf(renderer_.Get(), dshow::PINDIR_INPUT).at(0); }
  // Runs to the end; the event that ended it.
  int32_t RunToEnd() {
    // EXPECT rather than ASSERT, since the ASSERT macros return without a value and this method
    // has one to return. The wait below has no time limit.
    EXPECT_TRUE(com::SUCCEEDED(control_->Run()));
    int32_t code = 0;
    EXPECT_EQ(com::S_OK, events_->WaitForCompletion(-1, &code));
    return code;
  }
  dshow::IGraphBuilder* Graph() { return graph_.Get(); }
  dshow::IMediaControl* Control() { return control_.Get(); }
  dshow::IMediaEventEx* Events() { return events_.Get(); }
  TAudioRenderer* Renderer() { return renderer_.Get(); }

private:
  ComPtr<dshow::IGraphBuilder> graph_;
  ComPtr<TPcmSource> source_;
  ComPtr<TAudioRenderer> renderer_;
  ComPtr<dshow::IMediaControl> control_;
  ComPtr<dshow::IMediaEventEx> events_;
};

}  // namespace media::audiotest
