#pragma once
// The network-stream reader: a worker thread that fills the read cache from a
// local file or an HTTP address (byte ranges, internet radio's in-band head,
// metadata interval and title blocks), keeps the station and title texts,
// measures the rates, probes the audio format of live streams and records the
// incoming bytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/inet/WinInet.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Files.h"
#include "platform/win/Messages.h"
#include "playback/audio/UAudioProbes.h"
#include "playback/net/UDataCache.h"
#include "playback/net/UUtils.h"

namespace playback {

// Posted to the notify window with WParam 0 and LParam 0.
constexpr win::UINT WM_STREAMTAGS = 1802;          // the stream title or stream URL changed
constexpr win::UINT WM_STREAMRECORD_START = 1804;  // a live recording file was opened
constexpr win::UINT WM_STREAMRECORD_STOP = 1805;   // the recording stopped

#pragma pack(push, 1)
// A text of up to 255 bytes behind its length byte.
struct TShortString {
  uint8_t Length = 0;
  char Text[255] = {};
  void Assign(std::string_view s);
  std::string Str() const { return std::string(Text, Length); }
};

struct TVodStatistics {
  TShortString Genre;
  TShortString StationName;
  TShortString StationUrl;
  TShortString StreamTitle;
  TShortString StreamUrl;
  TShortString Reserved[3];
  TShortString Source;
  int32_t DownloadRate = 0;  // bytes per millisecond
  int32_t ReadRate = 0;
  int64_t TotalSize = 0;
  int64_t LastReadEnd = 0;
};
#pragma pack(pop)
static_assert(sizeof(TShortString) == 256);
static_assert(offsetof(TVodStatistics, StationName) == 256);
static_assert(offsetof(TVodStatistics, StationUrl) == 512);
static_assert(offsetof(TVodStatistics, StreamTitle) == 768);
static_assert(offsetof(TVodStatistics, StreamUrl) == 1024);
static_assert(offsetof(TVodStatistics, Reserved) == 1280);
static_assert(offsetof(TVodStatistics, Source) == 2048);
static_assert(offsetof(TVodStatistics, DownloadRate) == 2304);
static_assert(offsetof(TVodStatistics, ReadRate) == 2308);
static_assert(offsetof(TVodStatistics, TotalSize) == 2312);
static_assert(offsetof(TVodStatistics, LastReadEnd) == 2320);
static_assert(sizeof(TVodStatistics) == 2328);

// What header lines (the reply's or an in-band head's) say about a stream.
struct TStreamHeaderFields {
  std::string genre;        // icy-genre
  std::string description;  // icy-description
  std::string name;         // icy-name
  std::string url;          // icy-url
  std::string contentType;  // content-type, trimmed and lower-cased
  bool hasGenre = false, hasDescription = false, hasName = false, hasUrl = false, hasContentType = false;
  bool hasMetaInt = false;  // icy-metaint present and a number
  int32_t metaInt = 0;
};
// Lines separated by CR LF (or LF), each split at its first ":"; names in any case.
TStreamHeaderFields ParseStreamHeaderLines(std::string_view text);

// The length of an in-band head at the start of data: up to and including the
// last CR LF before the first zero byte; 0 when there is none.
size_t InBandHeaderLength(std::span<const uint8_t> data);

// A tag's value in a metadata text: after "name" and one more character, up to
// the next ";", trimmed, one leading and one trailing apostrophe removed.
std::string TakeStreamTag(std::string_view text, std::string_view name);

struct TStreamTags {
  std::string title;  // "Unknown" when empty
  std::string url;
};
// StreamTitle and StreamUrl of a metadata block's text (its zero padding
// allowed), as UTF-8: text that is no valid UTF-8 is read as Windows-1252.
TStreamTags ParseMetadataText(std::string_view text);

class TDataCollector {
public:
  static constexpr int32_t kChunk = 131072;
  static constexpr int32_t kInBandBytes = 16384;
  static constexpr uint32_t kConnectTimeoutMs = 10000;
  static constexpr size_t kMaxRecordName = 240;

  // Opens the source and starts the thread when that worked; the outcome in
  // result. fs: where recordings go (its free space is asked).
  TDataCollector(const std::string& source, com::HRESULT& result, rtl::IFileSystem& fs = rtl::NativeFileSystem());
  ~TDataCollector();
  TDataCollector(const TDataCollector&) = delete;
  TDataCollector& operator=(const TDataCollector&) = delete;

  // The bytes at position through the cache: the count, or -1 when the reader
  // is closed, the source ended or broke before them, or the cache refused.
  int32_t ReadAt(uint8_t* buffer, int32_t length, int64_t position);
  // The same; cancelled() is polled while waiting for the bytes (-1 when it holds).
  template <class Cancel>
  int32_t ReadAt(uint8_t* buffer, int32_t length, int64_t position, Cancel&& cancelled) {
    return ReadAtImpl(buffer, length, position, [&] { return bool(cancelled()); });
  }

  int64_t GetSize();
  TAudioInfo GetAudioInfo();
  bool HasAudioInfo();
  // 0 genre, 1 station name, 2 station URL, 3 stream title, 4 stream URL.
  std::string GetTag(int kind);
  void GetStatistics(TVodStatistics& out);

  com::HRESULT StartRecording(const std::string& fileName);
  com::HRESULT StopRecording();
  std::string BuildRecordName();
  std::string GetExtension();
  // The cache's seek callback.
  com::HRESULT Seek(int64_t position);

  void SetNotifyWindow(win::HWND hwnd);
  win::HWND NotifyWindow();
  std::string Address();      // the address in use, after resolution
  std::string ContentType();
  std::string RecordFileName();  // the live recording's full path, or empty
  bool Live();
  bool Failed() const { return failed_; }
  int32_t MetaInterval();
  int64_t CachedUpTo();  // the cache's write position

  // The process-wide recording name pattern.
  static void SetRecordNamePattern(std::string pattern);
  static std::string RecordNamePattern();

  // Tests: runs on the reader thread after each network read, before its
  // bytes are checked against the current request.
  void SetAfterNetworkRead(std::function<void()> hook);

private:
  enum TMode { mdFile = 0, mdHttp = 1, mdClosed = 2 };

  int32_t ReadAtImpl(uint8_t* buffer, int32_t length, int64_t position, const std::function<bool()>& cancelled);
  com::HRESULT Connect(const std::string& address, int64_t position);
  com::HRESULT OpenRequest(int64_t position);  // swapLock_ held
  void CloseHandles();
  void ApplyHeaderFields(const TStreamHeaderFields& f, bool inBand);
  void ReadInBandHeader();
  // Reads exactly count bytes of the current request (pending bytes first);
  // false when they did not all come, or the request changed meanwhile.
  bool ReadSourceExact(uint8_t* buffer, int32_t count, uint64_t generation);
  // One source read of up to count bytes: the count, 0 for none now, -1 when broken.
  int32_t ReadSource(uint8_t* buffer, int32_t count, uint64_t generation, bool& stale);
  // Parses a block whose length byte and text are read from the source; false
  // when it was cut short.
  bool ParseMetadataFromSource(uint64_t generation);
  void ApplyMetadata(std::string_view text);
  void Execute();
  void StoreBytes(const uint8_t* data, int32_t count, uint64_t generation);
  void TakePendingRecording();  // loop thread
  void UpdateRates();
  void Post(win::UINT msg);
  std::string NameBase();
  void EndSource(const std::string& why);

  rtl::IFileSystem& fs_;
  std::string source_;
  std::string address_;
  std::atomic<int> mode_{mdClosed};
  std::atomic<bool> live_{false};
  bool failed_ = false;
  std::atomic<bool> busy_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> ended_{false};  // the current request broke or ended for good

  // Guards the texts, sizes, notify window and recording.
  std::mutex lock_;
  // Guards the request and its generation. A read's bytes go to the cache only
  // when no restart came after its generation check, so bytes of an older
  // request never land.
  std::mutex swapLock_;
  std::mutex readLock_;  // one cache reader at a time

  rtl::TFileStream file_;
  std::unique_ptr<inet::TInternetSession> session_;
  std::unique_ptr<inet::TInternetConnection> connection_;
  std::shared_ptr<inet::THttpRequest> request_;
  std::string path_;
  uint64_t generation_ = 0;
  std::vector<uint8_t> pending_;  // bytes read ahead of the loop (in-band head)
  int64_t skip_ = 0;              // bytes of a range-ignoring reply before the asked position

  std::unique_ptr<TDataCache> cache_;
  int32_t metaInt_ = 0;
  bool hasMeta_ = false;
  std::string genre_, station_, stationUrl_, title_ = "Unknown", streamUrl_, contentType_;
  TAudioInfo audio_;
  bool hasAudio_ = false;
  int64_t contentLength_ = 0;
  int64_t totalSize_ = 0;
  TEvent seekEvent_{true};
  int32_t downloadRate_ = 0;
  int32_t readRate_ = 0;
  int64_t lastReadEnd_ = 0;
  std::atomic<int64_t> readBytes_{0};
  int64_t downloaded_ = 0;
  uint64_t lastRateTick_ = 0;
  win::HWND notify_{};

  rtl::TFileStream record_;
  rtl::TFileStream pendingRecord_;  // a known-size recording the loop fills from the cache
  bool recordKnownSize_ = false;
  std::string recordPath_, recordFolder_, recordBase_;
  bool splitByTitle_ = false;

  std::function<void()> afterNetworkRead_;
  std::thread thread_;
};

}  // namespace playback
