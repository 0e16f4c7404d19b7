// Transport-stream (live and file mode), program-stream and audio
// elementary-stream input through the stream assemblers: any bytes, cut into
// calls of the sizes the input names.
#include <cstddef>
#include <cstdint>

#include "streamengine/demux/UTSDemuxer.h"
#include "streamengine/demux/tests/FakeDemuxHost.h"

using namespace streamengine;

// Drives the stream assemblers directly, without the demultiplexer object around them. The first
// input byte sets file mode, stream kinds, audio id and input type, the second sets the call size,
// and the rest is fed to one of three inputs that share the same video and audio assemblers.
// Queued buffers go back to the pool after each call, and the closing flush and resets run on
// whatever state the bytes left behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  test::TFakeDemuxHost host;
  TSourceEvents events;
  TAllocator pool;
  pool.Resize(8, 1024);
  TTimeBase timeBase(host, events);
  TDemuxContext demux(host, pool, timeBase, events);
  demux.state = dsRunning;
  demux.fileMode = bytes[0] & 1;
  demux.videoKind = bytes[0] & 2 ? kindH264 : kindMpeg2;
  demux.audioKind = bytes[0] & 4 ? kindAac : kindMpegAudio;
  timeBase.SetFileMode(demux.fileMode);
  TVideoData video(demux);
  TAudioData audio(demux);
  TStreamData data(demux);
  for (TStreamData* s : {static_cast<TStreamData*>(&video), static_cast<TStreamData*>(&audio), &data}) {
    s->Queue().SetCapacity(4);
    s->Queue().Start();
  }
  TTSInput input(demux, video, audio, data);
  input.videoPid = 0x100;
  input.audioPid = 0x101;
  input.pcrPid = 0x102;
  TPSInput ps(demux, video, audio);
  ps.videoId = 0xE0;
  ps.audioId = bytes[0] & 8 ? 0xBD : 0xC0;
  TESInput es(demux, audio);
  // Bits 4 and 5 choose the input: 1 is program stream, 2 audio frames, while 0 and 3 both fall
  // through to transport.
  const uint8_t mode = bytes[0] >> 4 & 3;
  if (mode == 2) {
    demux.input = diAudioES;
    demux.audioKind = (bytes[0] & 0xC0) == 0xC0 ? kindAc3 : demux.audioKind;
    timeBase.SetLastPcr(0);
  }
  // The added 1 keeps the loop advancing when the byte is 0; a byte of 27 gives calls of 190
  // bytes.
  const size_t chunk = 1 + size_t(bytes[1]) * 7;
  for (size_t pos = 2; pos < size; pos += chunk) {
    const size_t n = std::min(chunk, size - pos);
    if (mode == 1) ps.AddData(bytes + pos, n);
    else if (mode == 2) es.AddData(bytes + pos, n);
    else input.AddData(bytes + pos, n);
    // Keep the pool flowing as the pins would.
    for (TStreamData* s : {static_cast<TStreamData*>(&video), static_cast<TStreamData*>(&audio), &data})
      while (s->Queue().Count() > 0) pool.Put(s->Queue().Pop());
  }
  video.Flush();
  audio.Flush();
  video.Reset();
  audio.Reset();
  data.Reset();
  return 0;
}
