/*
 * Probes a bare audio file in one constructor run: a single load from the start is searched for a
 * frame header, and its bit rate together with the file size gives byte rate, duration and time
 * stamps. The result is one service with one element, and found_ is set last, so every early
 * return leaves the probe empty with an error text.
 */
#include "streamengine/probes/UAudioESReader.h"

#include <cmath>

#include "streamengine/headers/Ac3Header.h"
#include "streamengine/headers/MpegAudioHeader.h"
#include "streamengine/probes/UProbeBuffer.h"

namespace streamengine {

TAudioESReader::TAudioESReader(const std::string& fileName, uint8_t kind, rtl::IFileSystem& files)
    : TSingleServiceReader(fileName, files, kind == ekAc3Audio ? mfAc3Audio : mfMpegAudio) {
  if (File() == nullptr) return;
  if (kind != ekMpegAudio && kind != ekAc3Audio) {
    CloseFile();
    SetError("no audio probe for element kind " + std::to_string(kind));
    return;
  }
  TProbeBuffer buffer(File(), ReadBufferSize);
  if (buffer.Seek(0)) buffer.Ensure(ReadBufferSize);
  CloseFile();
  TMpgInfo info;
  const ptrdiff_t at =
      kind == ekAc3Audio ? MpgFindAc3Frame(buffer.Held(), info) : MpgFindMpegAudioFrame(buffer.Held(), info);
  // The bit rate is the divisor of the duration: a header without one is no frame.
  if (at < 0 || info.AudioBitRate <= 0) {
    SetError("no audio frame found in " + fileName);
    return;
  }
  service_.Name = "Audio Elementary Stream";
  service_.PMTPID = 1;
  // At 192 kbit/s this is 24000 bytes per second, so a file of 2400000 bytes lasts 100 s and
  // LastPTS becomes 9000000.
  service_.ByteRate = info.AudioBitRate * 1000.0 / 8;
  service_.Duration = double(FileSize()) / service_.ByteRate;
  TElement& e = ElementFor(kind == ekAc3Audio ? kStreamPrivate1 : kStreamAudio);
  e.Kind = kind;
  e.FirstPTS = 0;
  e.LastPTS = std::llround(service_.Duration) * 90000;
  TakeAudioValues(e, info);
  service_.Elements = Elements();
  found_ = 1;
}

}  // namespace streamengine
