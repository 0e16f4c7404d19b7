#pragma once
// TDVBFileRenderer: plays transport-stream, program-stream and bare MPEG audio
// or AC-3 files through the same DVB Source graph as live TV. A probe finds
// the file's first service; a chunked reader feeds the file to the filter.
//
// Threads: ProcessPackets runs on the reader's thread; everything else on the
// user-interface thread. Detaching the reader's callback waits for a running
// delivery, so no chunk arrives after a stop, pause, seek or audio change.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "playback/players/UDVBSourceRenderer.h"
#include "platform/dshow/MediaType.h"
#include "streamengine/probes/UMPEG2Reader.h"

namespace playback::players {

constexpr int32_t kMaxFileAudioItems = 8;
constexpr int32_t kFileChunkTS = 12032;  // 64 packets
constexpr int32_t kFileChunkPS = 8192;

// The media types the filter is told for a probed file's elements; false
// when the service has no element of that family. The selected element of
// the family wins over the first.
bool FileVideoMediaType(const streamengine::TService& service, dshow::MediaType& mt, int32_t& position);
bool FileAudioMediaType(const streamengine::TService& service, dshow::MediaType& mt, int32_t& position);
// The track name of an element: its language, else "Audio <index>"; " ac3" for AC-3.
std::string FileAudioName(const streamengine::TElement& element, int32_t index);

class TDVBFileRenderer final : public TDVBBaseRenderer {
public:
  TDVBFileRenderer(const std::string& fileName, win::HWND notifyWindow,
                   rtl::IFileSystem& files = rtl::NativeFileSystem());
  ~TDVBFileRenderer() override;

  double GetPosition() override;
  void SetPosition(double seconds) override;
  double GetDuration() override;
  void SelectAudio(int32_t index) override;
  std::string GetAudioName(int32_t index) override;
  int32_t AudioCount() override { return audioCount_; }
  void Play() override;
  void Pause() override;
  void Stop() override;
  bool TimeshiftActive() override { return true; }
  bool SetSourcePids() override;
  void GetTimeshiftRange(double& total, double& current) override;
  void SeekTimeshift(double seconds) override;

  const std::string& FileName() const { return fileName_; }
  uint8_t FileKind() const { return fileKind_; }
  const streamengine::TService& Service() const { return service_; }
  streamengine::TAsyncFileReader* Reader() const { return reader_.get(); }
  int32_t ChunkSize() const { return chunkSize_; }
  // The mode flags last given to the filter.
  uint32_t SourceFlags() const { return sourceFlags_; }
  int32_t AudioItem(int32_t index) const { return index >= 0 && index < audioCount_ ? audioItems_[size_t(index)] : -1; }

private:
  void DetachReader();
  void AttachReader();
  bool AudioElementFile() const { return fileKind_ == 3 || fileKind_ == 4; }

  std::string fileName_;
  std::array<int32_t, kMaxFileAudioItems> audioItems_{};
  uint8_t fileKind_ = 0;
  int32_t chunkSize_ = 0;
  uint32_t sourceFlags_ = 0;
  streamengine::TService service_;
  std::unique_ptr<streamengine::TMPEG2Reader> probe_;
};

}  // namespace playback::players
