/*
 * Builds a playback graph around one file in stages and collects what comes out of it.
 * TFileGraph's constructor adds the source, FindSplitter joins a splitter to the source's first
 * output, Record hangs a recorder on a free splitter pin, and RunToEnd plays to completion. Calls
 * belong in that order, because Record and DecoderOf work on what the earlier steps left in the
 * graph. FileMd5 reads the expected checksums and SampleMd5s extracts the recorded ones, both as
 * string lists that compare directly.
 */
#pragma once
// What the file splitter tests share: the media files of tools/media's
// make_file_fixtures.sh with ffmpeg's checksums, and a graph that opens a
// file or address through the graph's source lookup, finds a splitter in
// the filter mapper as the file player does, and records chosen streams.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/SampleRecorder.h"
#include "platform/rtl/CodePage.h"

namespace media::testing {

inline std::string MediaFile(const std::string& name) {
  // MEDIA_FIXTURES is a string from the build; the files directory is its sibling.
  std::string path = MEDIA_FIXTURES;
  path += "/../files/";
  path += name;
  return path;
}

inline std::vector<std::string> FileMd5(const std::string& name) {
  std::ifstream f(MediaFile(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);)
    if (!line.empty()) lines.push_back(line);
  // A missing file reads as no lines, so it is reported here. The check is not fatal and the
  // caller still gets the empty list.
  EXPECT_FALSE(lines.empty()) << name;
  return lines;
}

inline std::vector<std::string> SampleMd5s(const std::vector<TRecordedSample>& samples) {
  std::vector<std::string> out;
  for (const auto& s : samples) out.push_back(s.Md5);
  return out;
}

inline bool DecodedType(const dshow::MediaType& mt) {
  // Compressed types fail this test, so as Record's default it calls for decoded output: NV12 with
  // the VideoInfo2 header, or PCM.
  if (mt.majortype == dshow::MEDIATYPE_Video)
    return mt.subtype == dshow::MEDIASUBTYPE_NV12 && mt.formattype == dshow::FORMAT_VideoInfo2;
  return mt.majortype == dshow::MEDIATYPE_Audio && mt.subtype == dshow::MEDIASUBTYPE_PCM;
}

class TFileGraph {
public:
  explicit TFileGraph(const std::u16string& name) {
    // Registration comes before any lookup, since FindSplitter can pick only from registered
    // filters.
    RegisterMediaFilters();
    graph_ = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
    // The result is kept rather than asserted, so a test can also expect a file to be refused.
    opened_ = graph_->AddSourceFilter(name.c_str(), name.c_str(), source_.Put());
  }
  dshow::HRESULT Opened() const { return opened_; }
  dshow::IBaseFilter* Source() { return source_.Get(); }
  dshow::IBaseFilter* Splitter() { return splitter_.Get(); }
  dshow::IGraphBuilder* Graph() { return graph_.Get(); }

  // The mapper's candidates for the source pin's type, highest merit first,
  // each connected directly until one takes it.
  dshow::HRESULT FindSplitter() {
    auto out = dshow::PinsOf(source_.Get(), dshow::PINDIR_OUTPUT).at(0);
    dshow::MediaType mt;
    // A source pin that is not connected yet has no connection type, so the first type it offers
    // stands in.
    if (com::FAILED(out->ConnectionMediaType(&mt))) {
      com::ComPtr<dshow::IEnumMediaTypes> types;
      out->EnumMediaTypes(types.Put());
      dshow::AM_MEDIA_TYPE* first = nullptr;
      if (types->Next(1, &first, nullptr) != com::S_OK) return com::E_FAIL;
      mt = dshow::MediaType(*first);
      // The enumerator hands over ownership of the type; it is freed once mt has its own copy.
      dshow::DeleteMediaType(first);
    }
    dshow::TFilterQuery q;
    q.MinMerit = dshow::MERIT_UNLIKELY;
    q.InputNeeded = true;
    q.InputTypes = {{mt.majortype, mt.subtype}};
    for (const auto& reg : dshow::MatchingFilters(q)) {
      auto f = com::CreateInstance<dshow::IBaseFilter>(reg.Clsid, dshow::IID_IBaseFilter);
      if (!f) continue;
      const std::u16string name = rtl::Utf8ToUtf16(reg.Name);
      // ConnectDirect needs both filters in the graph, so a candidate is added before it is tried
      // and removed again when none of its input pins connects.
      graph_->AddFilter(f.Get(), name.c_str());
      for (const auto& in : dshow::PinsOf(f.Get(), dshow::PINDIR_INPUT))
        if (graph_->ConnectDirect(out.Get(), in.Get(), nullptr) == com::S_OK) {
          splitter_ = f;
          splitterName_ = name;
          return com::S_OK;
        }
      graph_->RemoveFilter(f.Get());
    }
    return com::E_FAIL;
  }
  const std::u16string& SplitterName() const { return splitterName_; }

  // The first splitter pin of the major type, through a decoder if needed, into a recorder.
  TSampleRecorder* Record(const dshow::GUID& major, TSampleRecorder::TAccept accept = DecodedType) {
    for (const auto& pin : dshow::PinsOf(splitter_.Get(), dshow::PINDIR_OUTPUT)) {
      com::ComPtr<dshow::IEnumMediaTypes> types;
      pin->EnumMediaTypes(types.Put());
      dshow::AM_MEDIA_TYPE* t = nullptr;
      if (types->Next(1, &t, nullptr) != com::S_OK) continue;
      const bool match = t->majortype == major;
      dshow::DeleteMediaType(t);
      // Skipping connected pins lets a second call with the same major type reach the next
      // matching stream.
      if (!match || dshow::ConnectedPin(pin.Get())) continue;
      auto recorder = com::Make<TSampleRecorder>(accept);
      graph_->AddFilter(recorder.Get(), major == dshow::MEDIATYPE_Video ? u"Video recorder" : u"Audio recorder");
      // Connect may insert filters between the two pins, which ConnectDirect in FindSplitter does
      // not do.
      EXPECT_EQ(com::S_OK, graph_->Connect(pin.Get(), dshow::PinsOf(recorder.Get(), dshow::PINDIR_INPUT).at(0).Get()));
      // This reference keeps the returned raw pointer valid as long as the TFileGraph lives.
      recorders_.push_back(recorder);
      return recorder.Get();
    }
    ADD_FAILURE() << "no pin of that type";
    return nullptr;
  }

  // The filter between a splitter pin and its recorder.
  std::u16string DecoderOf(TSampleRecorder* recorder) {
    auto up = dshow::ConnectedPin(dshow::PinsOf(recorder, dshow::PINDIR_INPUT).at(0).Get());
    auto f = up ? dshow::FilterOf(up.Get()) : com::ComPtr<dshow::IBaseFilter>();
    dshow::FILTER_INFO info{};
    if (!f || com::FAILED(f->QueryFilterInfo(&info))) return u"";
    // QueryFilterInfo adds a reference to the graph it reports, which would leak without this
    // release.
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
  }

  // Runs without a clock to the end; the event code that ended it.
  int32_t RunToEnd() {
    auto mf = com::QueryAs<dshow::IMediaFilter>(graph_.Get(), dshow::IID_IMediaFilter);
    // With no clock nothing waits for presentation times, so the file plays as fast as it decodes.
    mf->SetSyncSource(nullptr);
    auto control = com::QueryAs<dshow::IMediaControl>(graph_.Get(), dshow::IID_IMediaControl);
    auto events = com::QueryAs<dshow::IMediaEventEx>(graph_.Get(), dshow::IID_IMediaEventEx);
    EXPECT_TRUE(com::SUCCEEDED(control->Run()));
    int32_t code = 0;
    // The wait is in milliseconds: a run still going after 20 seconds fails here instead of
    // hanging the suite.
    EXPECT_EQ(com::S_OK, events->WaitForCompletion(20000, &code));
    control->Stop();
    return code;
  }

private:
  com::ComPtr<dshow::IGraphBuilder> graph_;
  com::ComPtr<dshow::IBaseFilter> source_, splitter_;
  std::u16string splitterName_;
  std::vector<com::ComPtr<TSampleRecorder>> recorders_;
  dshow::HRESULT opened_ = com::E_FAIL;
};

}  // namespace media::testing
