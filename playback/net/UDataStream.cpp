/*
 * Brings a stream from a local file or an HTTP server into a TDataCache and, when asked, into a
 * recording. The constructor opens the source and reads its first bytes; then Execute loops on its
 * own thread, taking bytes with ReadSource, passing them to StoreBytes and picking out the
 * metadata blocks between them. Readers call ReadAt, and a position outside the cache's window
 * comes back through Seek, which moves the source and raises generation_ so that older bytes count
 * as stale. swapLock_ covers the request and generation_, lock_ the tags and recording state;
 * where both are held, swapLock_ comes first.
 */
#include "playback/net/UDataStream.h"

#include <algorithm>
#include <cstring>

#include "core/ULog.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "playback/net/UHttpHelpers.h"
#include "playback/net/UInetProxy.h"
#include "playback/net/UWebStreams.h"

namespace playback {

namespace {

std::mutex& StreamPatternLock() {
  static std::mutex m;
  return m;
}
// One pattern serves all collectors, so it is read and replaced only under StreamPatternLock.
std::string& StreamPattern() {
  static std::string pattern = "%date_%time_%genre_%event";
  return pattern;
}

void StreamLog(const std::string& text) { core::GetLog().LogText(-1, "DataStream", text); }

// Every occurrence of from (any case) replaced by to.
std::string ReplaceTextAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  // Hits are found in the lowered copy but cut out of s, so both must have the same byte offsets.
  // from must not be empty, or the search would never move on. Inserted text is not searched again
  // within this call.
  const std::string lower = rtl::LowerCase(s);
  const std::string key = rtl::LowerCase(from);
  size_t i = 0;
  while (i < s.size()) {
    const size_t hit = lower.find(key, i);
    if (hit == std::string::npos) break;
    out.append(s.substr(i, hit - i));
    out.append(to);
    i = hit + key.size();
  }
  out.append(s.substr(std::min(i, s.size())));
  return out;
}

// Text that is not valid UTF-8 is taken as Windows-1252 and converted; valid UTF-8 passes
// unchanged.
std::string ToSystemText(const std::string& utf8) {
  return rtl::IsValidUtf8(utf8) ? utf8 : rtl::CodePageToUtf8(utf8, 1252);
}

// Set while StartRecording reads the cache under the request lock: a seek
// from there would wait for that lock on its own thread.
thread_local bool tlsStreamNoSeek = false;

}  // namespace

// Cuts by bytes at the size of Text and zeroes the rest. A text that fills the field has no
// terminator, so readers must go by Length.
void TShortString::Assign(std::string_view s) {
  Length = uint8_t(std::min<size_t>(s.size(), sizeof Text));
  std::memset(Text, 0, sizeof Text);
  std::memcpy(Text, s.data(), Length);
}

// Lines without a colon, such as a status line, are skipped, and a repeated name overwrites the
// earlier value. Only the content type and the interval are trimmed; the other values keep a blank
// after the colon. The has flags let ApplyHeaderFields tell a missing line from an empty one.
TStreamHeaderFields ParseStreamHeaderLines(std::string_view text) {
  TStreamHeaderFields f;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    i = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string value(line.substr(colon + 1));
    if (rtl::SameText(name, "icy-genre")) {
      f.genre = value;
      f.hasGenre = true;
    } else if (rtl::SameText(name, "content-type")) {
      f.contentType = rtl::LowerCase(rtl::Trim(value));
      f.hasContentType = true;
    } else if (rtl::SameText(name, "icy-metaint")) {
      int32_t n = 0;
      // An interval that is no number counts as not sent, so metaInt goes back to 0.
      f.hasMetaInt = rtl::TryStrToInt(rtl::Trim(value), n);
      f.metaInt = f.hasMetaInt ? n : 0;
    } else if (rtl::SameText(name, "icy-description")) {
      f.description = value;
      f.hasDescription = true;
    } else if (rtl::SameText(name, "icy-name")) {
      f.name = value;
      f.hasName = true;
    } else if (rtl::SameText(name, "icy-url")) {
      f.url = value;
      f.hasUrl = true;
    }
  }
  return f;
}

// Looks only at the bytes before the first zero and returns the position just after the last CR LF
// among them. "icy-name:X" with its CR LF gives 12; data without a line end gives 0, which means
// no header.
size_t InBandHeaderLength(std::span<const uint8_t> data) {
  size_t limit = data.size();
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] == 0) {
      limit = i;
      break;
    }
  for (size_t i = limit; i >= 2; --i)
    if (data[i - 2] == '\r' && data[i - 1] == '\n') return i;
  return 0;
}

// From "StreamTitle='A - B';StreamUrl='x';" the name StreamTitle gives A - B. The value runs to
// the next semicolon or the end of the text, and one quote is taken off each end.
std::string TakeStreamTag(std::string_view text, std::string_view name) {
  const size_t at = text.find(name);
  if (at == std::string_view::npos) return {};
  size_t from = at + name.size() + 1;  // the "=" too
  // A name at the very end of the text has no room for the "=", and substr would throw for a start
  // past the end.
  if (from > text.size()) return {};
  std::string_view value = text.substr(from);
  const size_t semi = value.find(';');
  if (semi != std::string_view::npos) value = value.substr(0, semi);
  std::string out = rtl::Trim(value);
  if (!out.empty() && out.front() == '\'') out.erase(0, 1);
  if (!out.empty() && out.back() == '\'') out.pop_back();
  return out;
}

TStreamTags ParseMetadataText(std::string_view text) {
  // Metadata blocks come in multiples of 16 bytes and are filled up with zeros, so the text ends
  // at the first one.
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  TStreamTags tags;
  tags.title = ToSystemText(TakeStreamTag(text, "StreamTitle"));
  tags.url = ToSystemText(TakeStreamTag(text, "StreamUrl"));
  if (tags.title.empty()) tags.title = "Unknown";
  return tags;
}

void TDataCollector::SetRecordNamePattern(std::string pattern) {
  std::lock_guard l(StreamPatternLock());
  StreamPattern() = std::move(pattern);
}

std::string TDataCollector::RecordNamePattern() {
  std::lock_guard l(StreamPatternLock());
  return StreamPattern();
}

// The outcome goes out through result, as a constructor returns nothing. The cache is made first
// because ReadInBandHeader already stores into it.
TDataCollector::TDataCollector(const std::string& source, com::HRESULT& result, rtl::IFileSystem& fs)
    : fs_(fs), source_(source) {
  cache_ = std::make_unique<TDataCache>([this](int64_t position) { return Seek(position); });
  result = com::E_FAIL;
  if (source.empty()) {
    failed_ = true;
    return;
  }
  if (rtl::FileExists(source)) {
    address_ = source;
    if (file_.Open(source, rtl::TFileStream::fmOpenRead)) {
      mode_ = mdFile;
      live_ = false;
      result = com::S_OK;
    }
  } else {
    address_ = ResolveStreamUrl(source);
    if (address_.empty()) {
      StreamLog("no playable address for " + source);
    } else {
      result = Connect(address_, 0);
      // A reply without a length leaves the size at 0, and such a stream is treated as live: it
      // has no end to seek against or to reserve disk space for.
      live_ = GetSize() == 0;
      if (com::SUCCEEDED(result)) ReadInBandHeader();
    }
  }
  failed_ = com::FAILED(result);
  // The thread starts last, so ReadInBandHeader has had the source to itself and the loop begins
  // on a settled state.
  if (!failed_) thread_ = std::thread([this] { Execute(); });
}

// The order matters: aborting the cache ends waits in its reads and writes, terminated_ stops the
// loop, and aborting the request ends a network read in progress. Only then can the join return,
// and the handles, files and cache go after the thread that used them.
TDataCollector::~TDataCollector() {
  cache_->SetAbort(true);
  terminated_ = true;
  std::shared_ptr<inet::THttpRequest> request;
  {
    std::lock_guard s(swapLock_);
    // The shared pointer keeps the request alive while Abort runs outside the lock.
    request = request_;
  }
  if (request) request->Abort();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard s(swapLock_);
    CloseHandles();
  }
  record_.Close();
  file_.Close();
  cache_.reset();
}

// The caller holds swapLock_. Handles go in the reverse of the order they were opened: request,
// connection, session.
void TDataCollector::CloseHandles() {
  if (request_) request_->Abort();
  request_.reset();
  connection_.reset();
  session_.reset();
}

com::HRESULT TDataCollector::Connect(const std::string& address, int64_t position) {
  // Keeps Execute idle while the handles are replaced; it is cleared again on failure too, since
  // exceptions are caught below.
  busy_ = true;
  com::HRESULT hr = com::E_FAIL;
  try {
    std::lock_guard s(swapLock_);
    CloseHandles();
    mode_ = mdClosed;
    const TUrlParts url = SplitUrl(address);
    uint16_t port = 80;
    int32_t n = 0;
    // A port that is no number or out of range falls back to 80: "8080" gives 8080, "70000" gives
    // 80.
    if (!url.port.empty() && rtl::TryStrToInt(url.port, n) && n > 0 && n < 65536) port = uint16_t(n);
    std::string proxy;
    if (GetProxyForProtocol(0, proxy))
      session_ = std::make_unique<inet::TInternetSession>(kInetAgent, inet::INTERNET_OPEN_TYPE_PROXY, proxy,
                                                          inet::QuerySystemProxy().bypass);
    else
      session_ = std::make_unique<inet::TInternetSession>(kInetAgent, inet::INTERNET_OPEN_TYPE_PRECONFIG);
    session_->SetConnectTimeout(kConnectTimeoutMs);
    connection_ =
        std::make_unique<inet::TInternetConnection>(session_->Connect(url.host, port, url.user, url.password));
    path_ = url.path.empty() ? "/" : url.path;
    hr = OpenRequest(position);
  } catch (...) {
    // The result says how far it got.
  }
  busy_ = false;
  return hr;
}

// The caller holds swapLock_ and has a connection. What is left from the previous reply (unread
// bytes, bytes still to skip, the end mark) is dropped first, as it would be mixed into the new
// one.
com::HRESULT TDataCollector::OpenRequest(int64_t position) {
  if (request_) request_->Abort();
  request_.reset();
  pending_.clear();
  skip_ = 0;
  ended_ = false;
  std::shared_ptr<inet::THttpRequest> request = connection_->OpenRequest(
      "GET", path_, {}, {}, {}, inet::INTERNET_FLAG_RELOAD | inet::INTERNET_FLAG_NO_CACHE_WRITE);
  if (!request) return com::E_FAIL;
  // The range has no end, so the server sends all from position on. The second header asks for
  // metadata between the audio bytes.
  const std::string headers = rtl::Format("Range: bytes=%lld-\r\nicy-metadata:1", static_cast<long long>(position));
  if (!request->Send(headers)) {
    StreamLog("request failed: " + request->LastErrorText());
    mode_ = mdClosed;
    return com::E_FAIL;
  }
  mode_ = mdHttp;
  std::string status;
  request->QueryInfo(inet::HTTP_QUERY_STATUS_CODE, status);
  if (status != "200" && status != "206") {
    StreamLog("refused with status " + status + ": " + address_);
    mode_ = mdClosed;
    return com::E_FAIL;
  }
  const int64_t length = request->ContentLength().value_or(0);
  std::string raw;
  request->QueryInfo(inet::HTTP_QUERY_RAW_HEADERS_CRLF, raw);
  const TStreamHeaderFields fields = ParseStreamHeaderLines(raw);
  std::string contentType = request->ContentType();
  {
    std::lock_guard l(lock_);
    // For a partial reply the length covers only the rest: 1000 bytes asked for from 400 on give
    // 600. That is why totalSize_ is taken from a reply at position 0 alone.
    contentLength_ = length;
    if (position == 0) {
      // A reconnect at another position keeps what the first reply said.
      totalSize_ = length;
      contentType_ = contentType;
      ApplyHeaderFields(fields, false);
      title_ = "Unknown";
    }
    contentType = contentType_;
  }
  // An empty type is let through. After a reconnect this tests the type remembered from the first
  // reply.
  if (!contentType.empty() && contentType.find("video/") == std::string::npos &&
      contentType.find("audio/") == std::string::npos &&
      contentType.find("application/octet-stream") == std::string::npos) {
    StreamLog("refused content type " + contentType + ": " + address_);
    mode_ = mdClosed;
    return com::E_FAIL;
  }
  // A server that ignores the range answers from the start: the bytes before
  // the position are dropped, so the cache gets what it asked for.
  if (position > 0 && status == "200") skip_ = position;
  // Stored only after the last check, so a refused reply leaves request_ empty.
  request_ = std::move(request);
  return com::S_OK;
}

// The caller holds lock_. A description wins over a name for the station. Lines found in the data
// itself override the content type, while reply headers only fill an empty one.
void TDataCollector::ApplyHeaderFields(const TStreamHeaderFields& f, bool inBand) {
  if (f.hasGenre) genre_ = f.genre;
  if (f.hasDescription)
    station_ = f.description;
  else if (f.hasName)
    station_ = f.name;
  if (f.hasUrl) stationUrl_ = f.url;
  if (f.hasContentType && (inBand || contentType_.empty())) contentType_ = f.contentType;
  if (inBand) {
    if (f.hasMetaInt) metaInt_ = f.metaInt;
  } else {
    // A reply without an interval switches metadata off, whereas in-band lines without one leave
    // the setting alone.
    metaInt_ = f.hasMetaInt ? f.metaInt : 0;
  }
  if (metaInt_ < 0) metaInt_ = 0;
  hasMeta_ = metaInt_ > 0;
}

// Gives up to count bytes from one of three places: pending_ first, then the file or the request.
// 0 means the source has no more, -1 that it broke. stale tells that a seek came in between; the
// bytes are then not to be used.
int32_t TDataCollector::ReadSource(uint8_t* buffer, int32_t count, uint64_t generation, bool& stale) {
  stale = false;
  std::shared_ptr<inet::THttpRequest> request;
  {
    std::lock_guard s(swapLock_);
    if (generation != generation_) {
      stale = true;
      return 0;
    }
    if (!pending_.empty()) {
      const int32_t n = int32_t(std::min<size_t>(size_t(count), pending_.size()));
      std::memcpy(buffer, pending_.data(), size_t(n));
      pending_.erase(pending_.begin(), pending_.begin() + n);
      return n;
    }
    if (mode_ == mdFile) {
      const size_t n = file_.Read(buffer, size_t(count));
      return int32_t(n);
    }
    // The network read runs on this copy without swapLock_, so that Seek can take the lock and
    // abort a read that hangs.
    request = request_;
  }
  if (!request) return -1;
  uint32_t got = 0;
  const bool ok = request->Read(buffer, uint32_t(count), got);
  std::function<void()> hook;
  {
    std::lock_guard l(lock_);
    hook = afterNetworkRead_;
  }
  if (hook) hook();
  {
    std::lock_guard s(swapLock_);
    // Tested before ok, because a read that fails through Seek's Abort is stale, not broken.
    if (generation != generation_) {
      stale = true;
      return 0;
    }
  }
  if (!ok) {
    StreamLog("read failed: " + request->LastErrorText());
    return -1;
  }
  return int32_t(got);
}

// Joins short reads until count is reached. On false, the bytes taken so far are gone from the
// source.
bool TDataCollector::ReadSourceExact(uint8_t* buffer, int32_t count, uint64_t generation) {
  int32_t done = 0;
  while (done < count) {
    bool stale = false;
    const int32_t n = ReadSource(buffer + done, count - done, generation, stale);
    if (stale || n <= 0) return false;
    done += n;
  }
  return true;
}

bool TDataCollector::ParseMetadataFromSource(uint64_t generation) {
  uint8_t length = 0;
  if (!ReadSourceExact(&length, 1, generation)) return false;
  // The length byte counts units of 16: 3 means 48 bytes, and 255 the most, 4080.
  std::string text(size_t(length) * 16, '\0');
  if (!ReadSourceExact(reinterpret_cast<uint8_t*>(text.data()), int32_t(text.size()), generation)) return false;
  ApplyMetadata(text);
  return true;
}

void TDataCollector::ApplyMetadata(std::string_view text) {
  const TStreamTags tags = ParseMetadataText(text);
  bool changed = false;
  {
    std::lock_guard l(lock_);
    if (tags.title != title_ || tags.url != streamUrl_) {
      title_ = tags.title;
      streamUrl_ = tags.url;
      changed = true;
    }
  }
  // Posted after lock_ is released, since Post takes it again.
  if (changed) Post(WM_STREAMTAGS);
}

// Runs from the constructor, before the thread exists. It splits the first read into header lines
// and body, probes a live body for its audio format, and leaves the source where Execute can
// start: at any point without metadata, or right after a metadata block with it.
void TDataCollector::ReadInBandHeader() {
  std::vector<uint8_t> data(kInBandBytes, 0);
  uint64_t generation;
  {
    std::lock_guard s(swapLock_);
    generation = generation_;
  }
  bool stale = false;
  const int32_t n = ReadSource(data.data(), kInBandBytes, generation, stale);
  if (n <= 0) return;
  const std::span<const uint8_t> got(data.data(), size_t(n));
  const size_t head = InBandHeaderLength(got);
  if (head > 0) {
    const TStreamHeaderFields f =
        ParseStreamHeaderLines(std::string_view(reinterpret_cast<const char*>(data.data()), head));
    std::lock_guard l(lock_);
    ApplyHeaderFields(f, true);
  }
  const std::span<const uint8_t> body = got.subspan(head);
  if (live_) {
    TAudioInfo info;
    // The first finder that matches decides, and the later ones are then not called. info may hold
    // leftovers when none matches, so audio_ gets a blank value in that case.
    const bool found = FindMpegAudioFrame(body, info) >= 0 || FindAdtsFrame(body, info) >= 0 ||
                       FindLatmFrame(body, info) >= 0 || FindAc3Frame(body, info) >= 0 ||
                       FindWaveHeader(body, info) >= 0;
    std::lock_guard l(lock_);
    audio_ = found ? info : TAudioInfo{};
    hasAudio_ = found;
  }
  if (!hasMeta_) {
    StoreBytes(body.data(), int32_t(body.size()), generation);
    return;
  }
  {
    std::lock_guard s(swapLock_);
    pending_.assign(body.begin(), body.end());
  }
  // The first read's audio is dropped up to the first block boundary after it.
  std::vector<uint8_t> scratch(size_t(std::min(metaInt_, kInBandBytes)));
  for (;;) {
    int32_t left = metaInt_;
    while (left > 0) {
      const int32_t piece = std::min(left, int32_t(scratch.size()));
      if (!ReadSourceExact(scratch.data(), piece, generation)) return EndSource("stream cut before its first metadata");
      left -= piece;
    }
    if (!ParseMetadataFromSource(generation)) return EndSource("metadata block longer than what arrived");
    std::lock_guard s(swapLock_);
    // An empty pending_ here means the next network byte starts a new interval, which is where
    // Execute counts from 0. With an interval of 1000, 17-byte metadata blocks and a body of 2500,
    // two rounds use 2034 bytes; the third takes the last 466 and 534 more from the network.
    if (pending_.empty()) break;
  }
}

// Logs only the first time until OpenRequest clears the mark. The loop stays alive, so a later
// seek can open the source again.
void TDataCollector::EndSource(const std::string& why) {
  if (!ended_.exchange(true)) StreamLog(why + ": " + address_);
}

// Puts bytes into the recording and then the cache, trying the cache again while it refuses. Bytes
// of an older generation are dropped without a trace in either.
void TDataCollector::StoreBytes(const uint8_t* data, int32_t count, uint64_t generation) {
  bool recorded = false;
  for (;;) {
    uint64_t restarts;
    {
      std::lock_guard s(swapLock_);
      if (generation != generation_) return;
      if (skip_ > 0) {
        // With 5000 bytes to skip and reads of 4096, the first read is dropped whole; the second
        // loses 904 and keeps 3192.
        const int32_t drop = int32_t(std::min<int64_t>(skip_, count));
        skip_ -= drop;
        data += drop;
        count -= drop;
      }
      if (count <= 0) return;
      if (!recorded) {
        std::lock_guard l(lock_);
        if (record_.IsOpen()) {
          if (recordKnownSize_) {
            // A recording of known size mirrors the stream, so each byte goes to its own stream
            // offset even after a seek. A live recording is simply appended to.
            const int64_t at = cache_->WritePosition();
            if (record_.Position() != at) record_.Seek(at, rtl::TFileStream::soBeginning);
          }
          if (record_.Write(data, size_t(count)) != size_t(count)) StreamLog("recording write failed: " + recordPath_);
        }
        // A repeated attempt at the cache must not write the same bytes to the file twice.
        recorded = true;
      }
      // Taken with the generation: a seek after this check restarts the
      // cache, and the write below is then refused.
      restarts = cache_->Restarts();
    }
    // Called without swapLock_: the write may wait for a free block, and a seek that would end the
    // wait needs that lock.
    if (cache_->Write(data, count, restarts) >= 0) return;
    if (terminated_ || seekEvent_.IsSet()) return;
    rtl::Clock().Sleep(1);
  }
}

void TDataCollector::TakePendingRecording() {
  {
    std::lock_guard l(lock_);
    if (!pendingRecord_.IsOpen()) return;
  }
  // Only this thread writes the cache, so the copy and the file stay in step.
  std::lock_guard s(swapLock_);
  std::lock_guard l(lock_);
  // Copies what the window holds to the same offsets in the file. Later bytes follow through
  // StoreBytes, which cannot run in between because it needs swapLock_.
  const int64_t from = cache_->StartPosition();
  const int64_t to = cache_->WritePosition();
  std::vector<uint8_t> piece(TDataCache::kBlockSize);
  tlsStreamNoSeek = true;
  for (int64_t at = from; at < to;) {
    const int32_t n = int32_t(std::min<int64_t>(int64_t(piece.size()), to - at));
    if (cache_->Read(piece.data(), n, at) != n) break;
    pendingRecord_.Seek(at, rtl::TFileStream::soBeginning);
    pendingRecord_.Write(piece.data(), size_t(n));
    at += n;
  }
  tlsStreamNoSeek = false;
  // From here on StoreBytes finds an open record_ and writes to it.
  record_ = std::move(pendingRecord_);
  recordKnownSize_ = true;
}

// One round takes over a waiting recording, reads a chunk, stores it and, at the end of an
// interval, reads the metadata block. A closed, seeking or ended source makes the loop idle rather
// than leave, so that Seek can revive it.
void TDataCollector::Execute() {
  std::vector<uint8_t> buffer(kChunk);
  lastRateTick_ = rtl::Clock().TickCount64();
  uint64_t lastGeneration = UINT64_MAX;
  int32_t metaCount = 0;
  while (!terminated_) {
    TakePendingRecording();
    if (mode_ == mdClosed || seekEvent_.IsSet() || busy_ || ended_) {
      UpdateRates();
      rtl::Clock().Sleep(2);
      continue;
    }
    uint64_t generation;
    {
      std::lock_guard s(swapLock_);
      if (mode_ == mdHttp && !request_) break;
      generation = generation_;
    }
    if (generation != lastGeneration) {
      // A new request starts its own metadata count.
      lastGeneration = generation;
      metaCount = 0;
    }
    int32_t chunk = kChunk;
    // A read must not cross into a metadata block, or its text would be stored as audio. With an
    // interval of 16000 and 12000 bytes counted, at most 4000 are read.
    if (hasMeta_) chunk = std::min(chunk, metaInt_ - metaCount);
    bool stale = false;
    const int32_t n = ReadSource(buffer.data(), chunk, generation, stale);
    if (stale) continue;
    if (n < 0) {
      EndSource("stream broken");
      continue;
    }
    downloaded_ += n;
    UpdateRates();
    if (n == 0) {
      // A local file is not marked as ended, because only OpenRequest clears that mark and files
      // never go through it; after the pause it is read again, from wherever a seek has put it.
      if (mode_ == mdHttp) EndSource("stream ended");
      rtl::Clock().Sleep(100);
      continue;
    }
    StoreBytes(buffer.data(), n, generation);
    if (hasMeta_) {
      metaCount += n;
      if (metaCount >= metaInt_) {
        // Failure has two causes: a seek in the middle of the block, which is no fault of the
        // stream, and a real end. Comparing the generation tells them apart.
        if (!ParseMetadataFromSource(generation)) {
          bool stale2;
          {
            std::lock_guard s(swapLock_);
            stale2 = generation != generation_;
          }
          if (!stale2) EndSource("metadata block longer than what arrived");
        }
        metaCount = 0;
      }
    }
    // A full read means the source keeps up: no pause then.
    if (n < chunk) rtl::Clock().Sleep(1);
  }
  // Lets go of readers still waiting in the cache, which nothing will fill any more.
  cache_->SetAbort(true);
  {
    std::lock_guard l(lock_);
    genre_.clear();
    station_.clear();
    stationUrl_.clear();
    title_.clear();
    streamUrl_.clear();
    contentLength_ = 0;
  }
  std::lock_guard s(swapLock_);
  CloseHandles();
}

// Works out both rates about once a second. Bytes per millisecond are thousands of bytes per
// second: 256000 bytes in 2000 ms give 128.
void TDataCollector::UpdateRates() {
  const uint64_t now = rtl::Clock().TickCount64();
  const uint64_t elapsed = now - lastRateTick_;
  if (elapsed <= 1000) return;
  std::string folder;
  {
    std::lock_guard l(lock_);
    downloadRate_ = int32_t(downloaded_ / int64_t(elapsed));
    // Readers add to this from their own threads, so it is fetched and cleared in one step and no
    // bytes go uncounted.
    readRate_ = int32_t(readBytes_.exchange(0) / int64_t(elapsed));
    downloaded_ = 0;
    lastRateTick_ = now;
    if (!record_.IsOpen() || !splitByTitle_ || NameBase() == recordBase_) return;
    folder = recordFolder_;
  }
  // A new title starts a new file, named from the pattern.
  StopRecording();
  // The bare folder holds no file name, so StartRecording builds one and keeps splitting by title.
  StartRecording(folder);
}

// The caller holds lock_. With metadata this changes with each title; without it the source name
// stays the same, so no split happens.
std::string TDataCollector::NameBase() { return hasMeta_ ? title_ : source_; }

int32_t TDataCollector::ReadAt(uint8_t* buffer, int32_t length, int64_t position) {
  return ReadAtImpl(buffer, length, position, [] { return false; });
}

// One reader at a time: it moves the window if needed, waits until the bytes are written, then
// copies them. The result can be shorter than asked near the end of the stream.
int32_t TDataCollector::ReadAtImpl(uint8_t* buffer, int32_t length, int64_t position,
                                   const std::function<bool()>& cancelled) {
  if (length < 0 || position < 0 || !buffer) return -1;
  if (length == 0) return 0;
  if (mode_ == mdClosed || failed_) return -1;
  std::lock_guard r(readLock_);
  if (cache_->CheckSeek(position) != com::S_OK) return -1;
  // Wait here rather than in the cache, so a cancel or a broken source ends it.
  for (;;) {
    if (terminated_ || mode_ == mdClosed) return -1;
    const int64_t written = cache_->WritePosition();
    if (written >= position + length) break;
    // Out of the window, or a starved writer: the cache's read sorts it out.
    if (position < cache_->StartPosition() || cache_->FreeBlockCount() == 0) break;
    const int64_t total = GetSize();
    if (total > 0 && position + length > total) {
      if (position >= total) return -1;
      // Cuts the request at the known end: with 1000 bytes in all, 200 asked for at 900 become
      // 100.
      length = int32_t(total - position);
      continue;
    }
    if (ended_) {
      if (written <= position) return -1;
      // Nothing more will come, so what is already written past position is all there is to give.
      length = int32_t(written - position);
      break;
    }
    if (cancelled()) return -1;
    rtl::Clock().Sleep(2);
  }
  const int32_t n = cache_->ReadAt(buffer, length, position);
  {
    std::lock_guard l(lock_);
    lastReadEnd_ = position + length;
  }
  readBytes_ += length;
  return n;
}

// Called by the cache on the reader's thread when a position lies outside its window. On success
// the cache empties itself and restarts at position; on failure it keeps its window.
com::HRESULT TDataCollector::Seek(int64_t position) {
  if (tlsStreamNoSeek) return com::E_FAIL;
  int64_t total;
  {
    std::lock_guard l(lock_);
    total = mode_ == mdFile ? file_.Size() : totalSize_;
  }
  // Without a known size the source is not moved: the cache restarts and takes the running
  // stream's next bytes as those at position.
  if (total == 0) return com::S_OK;
  if (position >= total) return com::E_FAIL;
  // Idles the loop and makes StoreBytes give up a write the cache keeps refusing.
  seekEvent_.SetEvent();
  com::HRESULT hr = com::S_OK;
  if (mode_ == mdFile) {
    std::lock_guard s(swapLock_);
    ++generation_;
    pending_.clear();
    if (file_.Seek(position, rtl::TFileStream::soBeginning) != position) hr = com::E_FAIL;
  } else {
    // The loop may wait in a read of the old request: end that wait first.
    std::shared_ptr<inet::THttpRequest> old;
    {
      std::lock_guard s(swapLock_);
      old = request_;
      // Raised before the abort, so that the read it ends is taken as stale and not as a broken
      // stream.
      ++generation_;
    }
    if (old) old->Abort();
    bool reconnected = false;
    {
      std::lock_guard s(swapLock_);
      // A read begun between the two locked parts already carries the first new number; raising it
      // again makes that one stale as well.
      ++generation_;
      if (connection_) {
        busy_ = true;
        hr = OpenRequest(position);
        busy_ = false;
        reconnected = true;
      }
    }
    // Outside the block above, because Connect takes swapLock_ itself.
    if (!reconnected) hr = Connect(address_, position);
  }
  seekEvent_.ResetEvent();
  return com::FAILED(hr) ? com::E_FAIL : com::S_OK;
}

// 0 stands for an unknown size as well as for a closed source.
int64_t TDataCollector::GetSize() {
  if (mode_ == mdFile) return file_.Size();
  if (mode_ == mdHttp) {
    std::lock_guard l(lock_);
    return totalSize_;
  }
  return 0;
}

TAudioInfo TDataCollector::GetAudioInfo() {
  std::lock_guard l(lock_);
  return audio_;
}

bool TDataCollector::HasAudioInfo() {
  std::lock_guard l(lock_);
  return hasAudio_;
}

std::string TDataCollector::GetTag(int kind) {
  std::lock_guard l(lock_);
  switch (kind) {
    case 0: return genre_;
    case 1: return station_;
    case 2: return stationUrl_;
    case 3: return title_;
    case 4: return streamUrl_;
    default: return {};
  }
}

void TDataCollector::GetStatistics(TVodStatistics& out) {
  out = TVodStatistics{};
  // One lock for all fields, so title, URL and rates belong to the same moment.
  std::lock_guard l(lock_);
  out.Genre.Assign(genre_);
  out.StationName.Assign(station_);
  out.StationUrl.Assign(stationUrl_);
  out.StreamTitle.Assign(title_);
  out.StreamUrl.Assign(streamUrl_);
  out.Source.Assign(source_);
  out.DownloadRate = downloadRate_;
  out.ReadRate = readRate_;
  out.TotalSize = mode_ == mdFile ? file_.Size() : totalSize_;
  out.LastReadEnd = lastReadEnd_;
}

std::string TDataCollector::GetExtension() {
  std::lock_guard l(lock_);
  // Without a recognised format the source's own extension is used, or .mp3 when it has none.
  if (!hasAudio_) {
    const std::string ext = rtl::ExtractFileExt(source_);
    return ext.empty() ? ".mp3" : ext;
  }
  switch (audio_.Format) {
    case afMpegAudio: return ".mp3";
    case afPcmWave: return ".wav";
    case afAc3: return ".ac3";
    case afAacLatm:
    case afAacAdts: return ".aac";
    default: return {};
  }
}

// The default pattern with genre Rock and title A - B on 5 March at 14:30 gives
// 03-05_14-30-00_Rock_A - B before the extension. Without metadata the event is the source's file
// name, and station and genre are empty.
std::string TDataCollector::BuildRecordName() {
  std::string event, station, genre;
  {
    std::lock_guard l(lock_);
    if (hasMeta_) {
      event = title_;
      station = station_;
      genre = genre_;
    } else {
      event = rtl::ChangeFileExt(rtl::ExtractFileName(source_), "");
    }
  }
  const rtl::TDateTime now = rtl::Clock().Now();
  std::string name = RecordNamePattern();
  name = ReplaceTextAll(name, "%year", rtl::FormatDateTime("yyyy", now));
  name = ReplaceTextAll(name, "%date", rtl::FormatDateTime("mm-dd", now));
  name = ReplaceTextAll(name, "%time", rtl::FormatDateTime("hh-nn-ss", now));
  name = ReplaceTextAll(name, "%station", station);
  name = ReplaceTextAll(name, "%event", event);
  name = ReplaceTextAll(name, "%genre", genre);
  name = ReplaceTextAll(name, "%title", "");
  name = ReplaceTextAll(name, "%name", "");
  // Stripped after the texts are put in, as titles come from the stream and may hold characters a
  // file name cannot.
  name = StripFileNameChars(name);
  // Cut before the extension is added, so the extension survives.
  if (name.size() > kMaxRecordName) name.resize(kMaxRecordName);
  return name + GetExtension();
}

// A live stream gets its file at once and is recorded from the next stored bytes on. A stream of
// known size gets a file of full length, and TakePendingRecording first copies in what is cached.
// A path without a file name gets one from BuildRecordName.
com::HRESULT TDataCollector::StartRecording(const std::string& fileName) {
  {
    std::lock_guard l(lock_);
    if (record_.IsOpen() || pendingRecord_.IsOpen()) return com::E_FAIL;
  }
  const std::string folder = rtl::ExtractFilePath(fileName);
  std::string name = rtl::ExtractFileName(fileName);
  const std::string ext = GetExtension();
  const bool live = live_;
  if (!name.empty()) {
    if (!ext.empty() && !rtl::EndsText(ext, name)) name += ext;
  } else {
    name = BuildRecordName();
  }
  const std::string path = folder + name;
  if (live) {
    std::lock_guard l(lock_);
    // Tested again, since lock_ was free while the name was built and another call may have opened
    // a recording.
    if (record_.IsOpen()) return com::E_FAIL;
    if (!record_.Open(path, rtl::TFileStream::fmCreate)) {
      StreamLog("cannot create recording " + path);
      return com::E_FAIL;
    }
    recordKnownSize_ = false;
    recordPath_ = path;
    recordFolder_ = folder;
    recordBase_ = NameBase();
    splitByTitle_ = rtl::ExtractFileName(fileName).empty();
  }
  if (live) {
    Post(WM_STREAMRECORD_START);
    return com::S_OK;
  }
  const int64_t total = GetSize();
  // A server's Content-Length must not be able to fill the disk.
  const int64_t space = fs_.FreeSpace(folder.empty() ? "." : folder);
  // A negative answer for the free space does not refuse the recording.
  if (space >= 0 && total > space) {
    StreamLog(rtl::Format("recording of %lld bytes refused, %lld free in ", static_cast<long long>(total),
                          static_cast<long long>(space)) +
              folder);
    return com::E_FAIL;
  }
  if (!PreallocateFile(path, total)) {
    StreamLog("cannot create recording " + path);
    return com::E_FAIL;
  }
  rtl::TFileStream file;
  // Opened for writing rather than created, to keep the length just reserved.
  if (!file.Open(path, rtl::TFileStream::fmOpenWrite)) return com::E_FAIL;
  std::lock_guard l(lock_);
  if (record_.IsOpen() || pendingRecord_.IsOpen()) return com::E_FAIL;
  // The reader's loop copies the cached range in before its next write.
  pendingRecord_ = std::move(file);
  return com::S_OK;
}

// Fails when nothing is being recorded. UpdateRates also calls it, on the loop's thread, to change
// files at a new title.
com::HRESULT TDataCollector::StopRecording() {
  TakePendingRecording();  // what is cached goes in even when the loop has not come round
  {
    std::lock_guard l(lock_);
    if (!record_.IsOpen() && !pendingRecord_.IsOpen()) return com::E_FAIL;
    record_.Close();
    pendingRecord_.Close();
    recordPath_.clear();
  }
  Post(WM_STREAMRECORD_STOP);
  return com::S_OK;
}

void TDataCollector::Post(win::UINT msg) {
  win::HWND hwnd;
  {
    std::lock_guard l(lock_);
    hwnd = notify_;
  }
  // Sent from a copy of the handle without holding lock_; with no window set, the message is
  // dropped.
  if (hwnd) win::PostMessage(hwnd, msg, 0, 0);
}

void TDataCollector::SetNotifyWindow(win::HWND hwnd) {
  std::lock_guard l(lock_);
  notify_ = hwnd;
}

win::HWND TDataCollector::NotifyWindow() {
  std::lock_guard l(lock_);
  return notify_;
}

std::string TDataCollector::Address() { return address_; }

std::string TDataCollector::ContentType() {
  std::lock_guard l(lock_);
  return contentType_;
}

std::string TDataCollector::RecordFileName() {
  std::lock_guard l(lock_);
  return recordPath_;
}

bool TDataCollector::Live() { return live_; }

int64_t TDataCollector::CachedUpTo() { return cache_->WritePosition(); }

void TDataCollector::SetAfterNetworkRead(std::function<void()> hook) {
  // The hook runs between a network read and its generation check, so a seek that lands during it
  // makes that read's bytes stale.
  std::lock_guard l(lock_);
  afterNetworkRead_ = std::move(hook);
}

int32_t TDataCollector::MetaInterval() {
  std::lock_guard l(lock_);
  // 0 when the stream carries no metadata blocks.
  return metaInt_;
}

}  // namespace playback
