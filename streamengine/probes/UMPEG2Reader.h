#pragma once
// The media-file probes' common base: the records of the services and
// elementary streams a file holds, the collection and recognition of PES data,
// durations, and the tuning record that plays a probed service. Each probe
// reads its file once, on the creating thread, and then only answers questions.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/UTuner.h"
#include "platform/rtl/FileSystem.h"
#include "streamengine/headers/FormatInfo.h"
#include "streamengine/headers/MpgInfo.h"
#include "streamengine/demux/TimeStamps.h"

namespace streamengine {

enum TElementKind : uint8_t {
  ekNone = 0,
  ekPrivateData = 1,  // unrecognised private stream 1, or PMT stream type 0x06
  ekVideo = 2,        // video of unrecognised coding
  ekDvbSubtitles = 3,
  ekTeletext = 4,
  ekMpeg2Video = 5,
  ekH264Video = 6,
  ekMpegAudio = 7,
  ekAc3Audio = 8,
  ekAacAudio = 9,
};

inline bool IsUsableKind(uint8_t kind) { return kind > ekVideo; }
inline bool IsAudioElementKind(uint8_t kind) { return kind >= ekMpegAudio && kind <= ekAacAudio; }

struct TElement {
  uint16_t PID = 0;  // TS PID; PES stream id in program streams; 0xC0 or 0xBD in audio files
  uint8_t Kind = ekNone;
  bool Selected = false;  // the audio track the player chose
  std::array<char, 3> Language{};  // ISO 639 code from the PMT; zeros when none
  int64_t FirstPTS = kNoTime;      // 90 kHz
  int64_t LastPTS = kNoTime;
  TSequenceData HeaderData;  // raw MPEG-2 sequence header or AAC LATM frame
  // Video.
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t FrameRate = 0;  // frames per second x 1000
  int32_t AspectX = 0;
  int32_t AspectY = 0;
  bool Interlaced = false;
  int32_t Profile = 0;
  int32_t Level = 0;
  // Audio.
  uint8_t AudioMode = 0;  // TMpgInfo::AudioMode
  int32_t BitRate = 0;    // kbit/s
  int32_t SampleRate = 0;
  int32_t FrameSize = 0;
};

// The format values an element takes when its PMT names another kind than its
// data showed; kinds without defaults clear them.
void SetKindDefaults(TElement& element, uint8_t kind);
// The audio values of a parsed audio header.
void TakeAudioValues(TElement& element, const TMpgInfo& info);

struct TService {
  uint16_t ServiceId = 0;
  uint16_t PMTPID = 0;  // 1 for audio files, 0 for program streams, 8191 for streams no PMT lists
  uint16_t PCRPID = 0;
  std::string Name;
  std::vector<TElement> Elements;
  double ByteRate = 0;  // bytes per second
  double Duration = 0;  // seconds
};

// Duration and byte rate from the first and last time stamps of the service's
// elements; the first audio element with a duration decides.
void SetServiceDuration(TService& service, int64_t fileSize);

// The tuning record that makes the demultiplexer play the service; the
// selected element of a family wins over the first.
core::TTuningRec ServiceToTuningRec(const TService& service);

enum TMediaFileKind : uint8_t { mfTransportStream = 0, mfProgramStream = 1, mfMpegAudio = 2, mfAc3Audio = 3 };

// PES stream types of a collector; transport streams also collect sections
// under their table id.
constexpr uint8_t kStreamPrivate1 = 0xBD;
constexpr uint8_t kStreamAudio = 0xC0;
constexpr uint8_t kStreamVideo = 0xE0;
constexpr uint8_t kStreamUnknown = 0xFF;

// Payload or section bytes of one PID or stream id.
struct TPesCollector {
  static constexpr size_t Capacity = 2048;
  static constexpr size_t HeaderBytes = 14;

  uint16_t Id = 0;
  uint8_t StreamType = kStreamUnknown;
  uint8_t LastCounter = 0xFF;  // none yet
  bool Collecting = false;
  bool Done = false;  // recognised or ignored
  std::vector<uint8_t> Data;
  std::array<uint8_t, HeaderBytes> Header{};  // the start of the current PES header
  // The current PES packet.
  size_t PesBytes = 0;          // header and payload bytes seen
  size_t PayloadSeen = 0;
  size_t PayloadExpected = 0;   // 0: not known
  size_t SkipPending = 0;       // substream header bytes still to drop
  int64_t DataPts = kNoTime;    // of the PES packet in which the held payload begins
};

// The PTS of a PES header that carries one (33 bits, marker bits not tested),
// else kNoTime. header starts at 00 00 01.
int64_t PesHeaderPts(std::span<const uint8_t> header);

class TMPEG2Reader {
public:
  virtual ~TMPEG2Reader() = default;
  TMPEG2Reader(const TMPEG2Reader&) = delete;
  TMPEG2Reader& operator=(const TMPEG2Reader&) = delete;

  // Number of services found; 0 when probing failed.
  int32_t Found() const { return found_; }
  // False for an index without a service; single-service probes ignore the index.
  virtual bool GetService(int32_t index, TService& service) const = 0;
  // 1 when the file could not be opened.
  int64_t FileSize() const { return fileSize_; }
  TMediaFileKind FileKind() const { return fileKind_; }
  // Every stream seen in the file, in the order it was first looked at.
  const std::vector<TElement>& Elements() const { return elements_; }
  // Why nothing was found, for the caller's message or log; empty otherwise.
  const std::string& ErrorText() const { return error_; }

protected:
  TMPEG2Reader(const std::string& fileName, rtl::IFileSystem& files, TMediaFileKind kind);

  rtl::IFile* File() const { return file_.get(); }
  // The file is no longer needed once probing ended.
  void CloseFile() { file_.reset(); }
  void SetError(std::string text) { error_ = std::move(text); }

  TPesCollector& Collector(uint16_t id);
  TElement* FindElement(uint16_t id);
  TElement& ElementFor(uint16_t id);

  // PES collection. A PES start restarts the header; the payload builds up
  // across PES packets until its stream is recognised. A discontinuity first
  // tries to recognise what is held and else restarts the collector.
  void PesStart(TPesCollector& c);
  void PesData(TPesCollector& c, std::span<const uint8_t> bytes, bool programStream);
  void PesDiscontinuity(TPesCollector& c);
  // True when this call recognised the stream.
  bool Recognise(TPesCollector& c);
  // The end of the data ends the PES packets in progress: what their
  // collectors hold is looked at once more.
  void RecogniseHeldData();

  int32_t found_ = 0;

private:
  void Restart(TPesCollector& c);

  std::unique_ptr<rtl::IFile> file_;
  std::string error_;
  int64_t fileSize_ = 1;
  TMediaFileKind fileKind_;
  std::vector<TPesCollector> collectors_;
  std::vector<int32_t> collectorIndex_;  // by PID or stream id
  std::vector<TElement> elements_;
  std::vector<int32_t> elementIndex_;
};

// The base of the probes that find one service.
class TSingleServiceReader : public TMPEG2Reader {
public:
  bool GetService(int32_t index, TService& service) const override;

protected:
  using TMPEG2Reader::TMPEG2Reader;
  TService service_;
};

}  // namespace streamengine
