#pragma once
// TFileRenderer: plays a media file or internet address that is not an MPEG
// file for the DVB Source. The graph builder picks source and splitter;
// every output pin is rendered and the audio pins become selectable tracks.
// Also the routines that decide which player a file gets. User-interface
// thread only.
#include <cstdint>
#include <string>

#include "playback/graph/UVxGBSourceFiles.h"
#include "playback/players/URenderer.h"

namespace playback::players {

// 1 transport stream, 2 MPEG program stream, 3 MPEG audio, 4 AC-3; 0 any
// other file, which the file player takes.
uint8_t GetMediaFileKind(const std::string& fileName);
// Stream tags are never offered.
bool HasStreamMetadata();

class TFileRenderer : public TRenderer {
public:
  TFileRenderer(const std::string& fileName, win::HWND notifyWindow);
  ~TFileRenderer() override;

  void GetMpgInfo(streamengine::TMpgInfo& info) override;
  void SelectAudio(int32_t index) override;
  std::string GetAudioName(int32_t index) override;

  const std::string& FileName() const { return fileName_; }
  const std::string& Title() const { return title_; }
  const std::string& Author() const { return author_; }
  const std::string& Description() const { return description_; }
  int32_t CurrentAudioPin() const { return currentAudioPin_; }
  const graph::TPinTagList& AudioPins() const { return audioPins_; }
  const graph::TPinTagList& VideoPins() const { return videoPins_; }

  // The aspect code of a width / height ratio; also sets the aspect ratio field.
  uint8_t RangeAspect(double ratio);

private:
  void CollectPins(dshow::IBaseFilter* filter);
  void ReadVideoInfo();

  std::string fileName_;
  std::string title_, author_, description_;
  int32_t currentAudioPin_ = 0;
  graph::TPinTagList audioPins_;
  graph::TPinTagList videoPins_;
  streamengine::TMpgInfo info_;
  uint8_t aspect_ = 0;
};

}  // namespace playback::players
