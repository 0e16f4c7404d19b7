/*
 * Builds a playback graph for a file or address and offers its audio pins as tracks. The
 * constructor does all the building: it resolves the address, renders the source, tags the
 * splitter's pins, renders them, and then reads the picture size from the first video pin or the
 * AVI header. Later calls work on the pin lists gathered there. A failed step ends construction
 * early without throwing, so the graph or its control interface may be null and methods have to
 * check for that.
 */
#include "playback/players/UFileRenderer.h"

#include <exception>
#include <span>

#include "platform/com/ClassFactory.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaContent.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"
#include "playback/media/uaviinfo.h"
#include "playback/net/UStreamtype.h"

namespace playback::players {

namespace {

// The lower-cased extension with its dot; empty when the name has none.
std::string FrLowerExt(const std::string& name) {
  // A dot before the last slash belongs to a folder, so "a.b/clip" has no extension.
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return rtl::LowerCase(name.substr(dot));
}

// A content text, when the call gives one.
bool FrContentText(dshow::HRESULT hr, com::BSTR value, std::string& out) {
  // The string is released on the failure path too, since a call may have set it before failing. A
  // successful call with a null string counts as an empty text.
  if (com::FAILED(hr)) {
    if (value) com::SysFreeString(value);
    return false;
  }
  out = value ? rtl::Utf16ToUtf8(std::u16string_view(value, com::SysStringLen(value))) : std::string();
  if (value) com::SysFreeString(value);
  return true;
}

// Reads four bytes, lowest first, without a range check; the caller makes sure that at + 4 lies
// within the block.
int32_t FrLe32(std::span<const uint8_t> b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

}  // namespace

uint8_t GetMediaFileKind(const std::string& fileName) {
  const std::string ext = FrLowerExt(fileName);
  if (ext == ".ts" || ext == ".m2t" || ext == ".trp" || ext == ".tp") return 1;
  if (ext == ".mpg" || ext == ".m2p" || ext == ".mpeg") return 2;
  if (ext == ".mp2" || ext == ".mpa") return 3;
  if (ext == ".ac3") return 4;
  return 0;
}

bool HasStreamMetadata() { return false; }

TFileRenderer::TFileRenderer(const std::string& fileName, win::HWND notifyWindow) : fileName_(fileName) {
  NotifyWindow = notifyWindow;
  try {
    // A null Graph marks a player that could not be built, and the base class methods test for it.
    if (com::FAILED(graph::CreateFilterGraph(Graph)) || !Graph) {
      Graph.Reset();
      return;
    }
    RegisterToROT();
    if (FrLowerExt(fileName_) == ".murl") {
      rtl::TMemIniFile ini(fileName_);
      // The shortcut's own path is the default, so a shortcut without a URL entry leaves fileName_
      // unchanged.
      fileName_ = ini.ReadString("InternetShortcut", "URL", fileName_);
    }
    // Whether the address needs a look first: its extension before any query.
    std::string address = fileName_;
    // Cutting at the question mark keeps dots in the query out of the extension: "a.mp3?v=1.5"
    // gives ".mp3" and not ".5". An extension longer than four characters, dot included, is then
    // treated as none.
    std::string ext = FrLowerExt(address.substr(0, address.find('?')));
    if (ext.size() > 4) ext.clear();
    if (!CanOpenDirectly(address, ext)) ProbeStreamType(address);

    const graph::TGraphLogEvent log = [this](const std::string& line) { Log(line); };
    com::ComPtr<dshow::IBaseFilter> splitter;
    // Returning here leaves mediaControl_ null, so SetState still records states but drives no
    // graph, and SelectAudio does nothing.
    if (com::FAILED(graph::RenderSourceFile(Graph.Get(), rtl::Utf8ToUtf16(address), splitter, log))) return;
    if (splitter) {
      // The pins are tagged before they are rendered, so the lists describe the splitter's own
      // outputs, whatever rendering does later.
      CollectPins(splitter.Get());
      for (const auto& pin : dshow::PinsOf(splitter.Get(), dshow::PINDIR_OUTPUT)) graph::RenderStream(Graph.Get(), pin.Get(), log);
    }
    ReadVideoInfo();
    mediaControl_ = com::QueryAs<dshow::IMediaControl>(Graph.Get(), dshow::IID_IMediaControl);
    mediaEvent_ = com::QueryAs<dshow::IMediaEventEx>(Graph.Get(), dshow::IID_IMediaEventEx);
    audioCount_ = audioPins_.Count;
  } catch (const std::exception& e) {
    Log(std::string("TFileRenderer.Create: ") + e.what());
  }
}

TFileRenderer::~TFileRenderer() {
  // The tagged pins are let go here, before the base destructor stops and releases the graph they
  // belong to.
  graph::ClearPinTags(audioPins_);
  graph::ClearPinTags(videoPins_);
}

void TFileRenderer::CollectPins(dshow::IBaseFilter* filter) {
  if (auto content = com::QueryAs<dshow::IAMMediaContent>(filter, dshow::IID_IAMMediaContent)) {
    // Overwrites a field only when the call succeeds, so a failing getter leaves the earlier text
    // in place.
    const auto take = [](auto get, std::string& field) {
      com::BSTR v = nullptr;
      const dshow::HRESULT hr = get(&v);
      std::string text;
      if (FrContentText(hr, v, text)) field = text;
    };
    take([&](com::BSTR* v) { return content->get_Title(v); }, title_);
    take([&](com::BSTR* v) { return content->get_AuthorName(v); }, author_);
    take([&](com::BSTR* v) { return content->get_Description(v); }, description_);
  }
  for (const auto& pin : dshow::PinsOf(filter, dshow::PINDIR_OUTPUT)) {
    std::string name;
    auto bag = com::QueryAs<com::IPropertyBag>(pin.Get(), com::IID_IPropertyBag);
    if (!bag || !com::ReadBagString(bag.Get(), "name", name)) name = rtl::Utf16ToUtf8(dshow::PinName(pin.Get()));
    int32_t n = 0;
    graph::TMTList types;
    graph::GetPinMediaTypes(pin.Get(), n, types);
    graph::TPinTagList* list = nullptr;
    // The first media type that is video or audio decides the pin's list. Pins offering neither,
    // such as subtitle outputs, are left out.
    for (const auto& mt : types) {
      if (mt.majortype == dshow::MEDIATYPE_Video) list = &videoPins_;
      else if (mt.majortype == dshow::MEDIATYPE_Audio) list = &audioPins_;
      if (list) break;
    }
    if (!list) continue;
    graph::AddPinTag(*list, pin.Get(), rtl::Utf8ToUtf16(name));
    // The new tag is the last item of the list, and it takes over the types, which are not used
    // again here.
    list->Items.back().MediaTypes = std::move(types);
  }
}

// The ratio is cut to whole hundredths and sorted into bands, so near misses still get a code:
// 1920 by 1080 gives 177 and kAspect177, while 720 by 576 gives 125 and falls into kAspect133.
// Anything below 100, including 0 for an unknown size, gives kAspectNone.
uint8_t TFileRenderer::RangeAspect(double ratio) {
  const int32_t v = int32_t(ratio * 100.0);
  aspectRatio_ = v;
  if (v < 100) return kAspectNone;
  if (v == 100) return kAspect100;
  if (v <= 154) return kAspect133;
  if (v <= 176) return kAspect155;
  if (v <= 220) return kAspect177;
  if (v <= 234) return kAspect221;
  return kAspect235;
}

void TFileRenderer::ReadVideoInfo() {
  info_.FrameRate = 25000;
  if (FrLowerExt(fileName_) == ".avi") {
    // Reading into a copy keeps info_ intact when the AVI header cannot be read.
    streamengine::TMpgInfo avi = info_;
    if (media::ReadAviInfo(fileName_, avi) == com::S_OK) info_ = avi;
  } else if (videoPins_.Count > 0 && !videoPins_.Items[0].MediaTypes.empty()) {
    const dshow::MediaType& mt = videoPins_.Items[0].MediaTypes[0];
    // Both header layouts end with the BITMAPINFOHEADER, so subtracting its size gives its offset.
    // The MPEG formats begin with the same headers and share the offsets. Zero means a format
    // without a known layout.
    size_t at = 0;
    if (mt.formattype == dshow::FORMAT_VideoInfo || mt.formattype == dshow::FORMAT_MPEGVideo)
      at = dshow::VIDEOINFOHEADER_SIZE - dshow::BITMAPINFOHEADER_SIZE;
    else if (mt.formattype == dshow::FORMAT_VideoInfo2 || mt.formattype == dshow::FORMAT_MPEG2Video)
      at = dshow::VIDEOINFOHEADER2_SIZE - dshow::BITMAPINFOHEADER_SIZE;
    const auto format = mt.Format();
    // Width and height sit 4 and 8 bytes into the bitmap header, so 12 bytes of it must be
    // present.
    if (at != 0 && format.size() >= at + 12) {
      info_.Width = FrLe32(format, at + 4);
      info_.Height = FrLe32(format, at + 8);
    }
  }
  aspect_ = info_.Width != 0 && info_.Height != 0 ? RangeAspect(double(info_.Width) / double(info_.Height))
                                                  : RangeAspect(0);
}

void TFileRenderer::GetMpgInfo(streamengine::TMpgInfo& info) { info = info_; }

std::string TFileRenderer::GetAudioName(int32_t index) {
  if (index < 0 || index >= audioPins_.Count) return {};
  return rtl::Utf16ToUtf8(audioPins_.Items[size_t(index)].Name);
}

// Pins can only be reconnected while the graph is stopped, so the state is read first and restored
// at the end. This drives mediaControl_ directly and leaves State alone, so the pause raises no
// state notice. Choosing the current pin again is a no-op.
void TFileRenderer::SelectAudio(int32_t index) {
  if (index < 0 || index >= audioPins_.Count || !Graph || !mediaControl_ || index == currentAudioPin_) return;
  dshow::OAFilterState state = dshow::State_Stopped;
  mediaControl_->GetState(-1, &state);  // no time limit
  if (state != dshow::State_Stopped) mediaControl_->Stop();
  const graph::TGraphLogEvent log = [this](const std::string& line) { Log(line); };
  try {
    // The old pin's branch is replaced by a null renderer, which takes its data without playing
    // it.
    if (currentAudioPin_ >= 0 && currentAudioPin_ < audioPins_.Count) {
      dshow::IPin* old = audioPins_.Items[size_t(currentAudioPin_)].Pin.Get();
      graph::RemoveDownstream(Graph.Get(), old);
      graph::TerminateWithNullRenderer(Graph.Get(), old);
    }
  } catch (const std::exception&) {
  }
  // Each half has its own try block, so an exception in one still lets the rest run, and the graph
  // is started again.
  try {
    dshow::IPin* pin = audioPins_.Items[size_t(index)].Pin.Get();
    graph::RemoveDownstream(Graph.Get(), pin);
    graph::RenderStream(Graph.Get(), pin, log);
  } catch (const std::exception&) {
  }
  currentAudioPin_ = index;
  audioIndex_ = index;
  if (state == dshow::State_Running) mediaControl_->Run();
  else if (state == dshow::State_Paused) mediaControl_->Pause();
}

}  // namespace playback::players
