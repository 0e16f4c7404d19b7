// A request is one libcurl easy handle driven by its own multi handle, so that
// the caller can pull the body in reads of its own size: curl's write callback
// fills a bounded buffer and pauses the transfer when the buffer is full.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/inet/ProxyRules.h"
#include "platform/inet/RequestSpec.h"
#include "platform/inet/WinInet.h"
#include "platform/rtl/Strings.h"

namespace inet {

namespace {

// Tested before a chunk is stored, so the buffer may pass it by one chunk: with 262143 bytes
// waiting, a chunk of 16384 is still taken and leaves 278527; the next one pauses the transfer.
constexpr size_t kMaxBuffered = 256 * 1024;
constexpr long kMaxRedirects = 10;
constexpr int kPollMs = 50;

// Create runs this before the Impl makes its multi handle, since libcurl's global set-up must come
// first. call_once lets several threads create their first request together without running the
// set-up twice.
void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Several codes share one number, so the finer cause is left to the error text. CURLE_WRITE_ERROR
// counts as a bad reply because it arises here when OnHeader refuses an oversized head.
uint32_t ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WRITE_ERROR: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return ERROR_INTERNET_SECURE_FAILURE;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

bool IsStatusLine(std::string_view line) { return line.starts_with("HTTP/") || line.starts_with("ICY "); }

}  // namespace

// Each status line wipes what came before, so after a redirect or an interim reply the head holds
// the last reply alone. A line that passes the size limit is refused before it is stored.
THttpHead::TLine THttpHead::Add(std::string_view raw) {
  std::string line(raw);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (IsStatusLine(line)) {
    Clear();
    const size_t sp = line.find(' ');
    // The three characters after the first blank are the code: in "HTTP/1.1 404 Not Found" the
    // blank is at 8, and positions 9 to 11 give 404. Without a blank, npos + 1 wraps to 0, "HTT"
    // is no number and status is 0. This must run before the line is moved away.
    status = rtl::StrToIntDef(std::string_view(line).substr(sp + 1, 3), 0);
    statusLine = std::move(line);
    return TLine::Status;
  }
  if (line.empty()) return TLine::End;
  bytes += line.size();
  if (bytes > kMaxBytes) return TLine::TooLong;
  lines.push_back(std::move(line));
  return TLine::Header;
}

void THttpHead::Clear() {
  statusLine.clear();
  status = 0;
  lines.clear();
  bytes = 0;
}

bool THttpHead::Find(std::string_view name, std::string& out, size_t index) const {
  for (const std::string& line : lines) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !rtl::SameText(std::string_view(line).substr(0, colon), name)) continue;
    if (index-- > 0) continue;
    out = rtl::Trim(std::string_view(line).substr(colon + 1));
    return true;
  }
  return false;
}

std::string THttpHead::StatusText() const {
  const size_t sp = statusLine.find(' ', statusLine.find(' ') + 1);
  return sp == std::string::npos ? std::string() : statusLine.substr(sp + 1);
}

std::string THttpHead::Version() const { return statusLine.substr(0, statusLine.find(' ')); }

// libcurl holds raw pointers into this object (this, errorText, postBody, the two lists), so it
// must stay at one address while easy exists. The multi handle lasts across sends, so its
// connection cache can serve a repeated send.
struct THttpRequest::Impl {
  explicit Impl(TRequestSpec s) : spec(std::move(s)), multi(curl_multi_init()) {}
  ~Impl() {
    Detach();
    if (multi) curl_multi_cleanup(multi);
  }

  TRequestSpec spec;
  CURLM* multi;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_slist* aliases = nullptr;
  // CURLOPT_POSTFIELDS does not copy, so this must outlive the transfer and may change only after
  // Detach.
  std::string postBody;
  std::string proxy;
  char errorText[CURL_ERROR_SIZE] = {};

  // The reply, reset by each send.
  bool sent = false;
  bool headersDone = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  THttpHead head;
  std::string buffer;  // body bytes not yet read, from bufferPos on
  size_t bufferPos = 0;
  bool paused = false;
  uint64_t activity = 0;

  std::atomic<bool> aborted{false};
  uint32_t error = 0;  // of the last call that failed
  std::string errorDetail;
  // Kept apart from errorDetail, which a later failed query overwrites, so that Read can still
  // report why the transfer ended.
  std::string transferError;

  void Fail(uint32_t code, std::string detail) {
    error = code;
    errorDetail = std::move(detail);
  }

  // Ends the transfer but keeps the multi handle. The lists are freed after the easy handle
  // because libcurl uses them without copying; nulling the pointers makes a second call a no-op.
  void Detach() {
    if (easy) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      easy = nullptr;
    }
    curl_slist_free_all(headerList);
    headerList = nullptr;
    curl_slist_free_all(aliases);
    aliases = nullptr;
  }

  size_t Buffered() const { return buffer.size() - bufferPos; }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    // A head without end is refused rather than held: 0 ends the transfer.
    return static_cast<Impl*>(self)->HeaderLine(std::string_view(data, size * count)) ? size * count : 0;
  }

  // A body chunk proves the head final, even for a 401 that HeaderLine left undecided, because
  // libcurl does not pass on the body of a reply it answers with another request. A chunk refused
  // by a pause stays with libcurl and is delivered again; a short count would end the transfer
  // instead.
  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<Impl*>(self);
    const size_t n = size * count;
    r->headersDone = true;
    if (r->Buffered() >= kMaxBuffered) {
      r->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Storage is reused once the reader has drained it; otherwise the bytes already read would
    // stay at the front and the string would grow with the body.
    if (r->bufferPos > 0 && r->bufferPos == r->buffer.size()) {
      r->buffer.clear();
      r->bufferPos = 0;
    }
    r->buffer.append(data, n);
    ++r->activity;
    return n;
  }

  // Trailers count as progress but leave the stored head alone, so they do not show up in queries.
  // False means an oversized head and makes libcurl stop.
  bool HeaderLine(std::string_view raw) {
    ++activity;
    if (headersDone) return true;  // trailers of a chunked body
    switch (head.Add(raw)) {
      case THttpHead::TLine::TooLong: return false;
      case THttpHead::TLine::End: {
        // End of one reply's head. An interim reply is not the final one; nor
        // is one that curl may answer with another request (a redirect it
        // follows, a challenge for the credentials given): for those the final
        // reply shows by its body, or by the end of the transfer.
        const int status = head.status;
        std::string location;
        const bool interim = status >= 100 && status < 200;
        // A 3xx without Location is final, since there is nothing to follow, and so is a 302 when
        // redirects are switched off; the caller can then query Location itself.
        const bool redirect = status >= 300 && status < 400 && !(spec.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) &&
                              head.Find("Location", location, 0);
        const bool challenge = (status == 401 && (!spec.user.empty() || !spec.password.empty())) ||
                               (status == 407 && !proxy.empty());
        if (!interim && !redirect && !challenge) headersDone = true;
        break;
      }
      default: break;
    }
    return true;
  }

  bool Header(std::string_view name, std::string& out, size_t index) const { return head.Find(name, out, index); }

  // Builds a fresh easy handle for each send. libcurl copies its string options, except the POST
  // body, and curl_slist_append copies too, so the local lines may go at the end. After a false
  // return, Detach frees what was built.
  bool Configure() {
    easy = curl_easy_init();
    if (!easy) return false;
    const TSessionOptions& o = spec.options;
    curl_easy_setopt(easy, CURLOPT_URL, spec.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, (spec.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(o.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     spec.version == "HTTP/1.0" ? long(CURL_HTTP_VERSION_1_0) : long(CURL_HTTP_VERSION_1_1));
    if (!o.agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, o.agent.c_str());
    if (!spec.referrer.empty()) curl_easy_setopt(easy, CURLOPT_REFERER, spec.referrer.c_str());
    // Internet radio servers answer "ICY 200 OK" instead of an HTTP status line.
    aliases = curl_slist_append(nullptr, "ICY 200");
    curl_easy_setopt(easy, CURLOPT_HTTP200ALIASES, aliases);
    // A proxy's reply to CONNECT would otherwise reach HeaderLine as a head of its own, and its
    // 200 would set headersDone before the server has answered.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // The proxy is decided here, so curl must not read the environment itself.
    proxy = ProxyForRequest(o, spec.scheme, spec.host);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");

    if (!spec.user.empty() || !spec.password.empty()) {
      curl_easy_setopt(easy, CURLOPT_USERNAME, spec.user.c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, spec.password.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }

    std::vector<std::string> lines;
    if (!spec.acceptTypes.empty()) {
      std::string accept = "Accept: ";
      for (size_t i = 0; i < spec.acceptTypes.size(); ++i) accept += (i ? ", " : "") + spec.acceptTypes[i];
      lines.push_back(accept);
    }
    if (spec.flags & INTERNET_FLAG_RELOAD) lines.push_back("Cache-Control: no-cache");
    if (spec.flags & (INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE)) lines.push_back("Pragma: no-cache");
    lines.push_back("Expect:");  // no 100-continue round trip before a POST body
    for (const std::string& h : spec.headers) lines.push_back(h);
    for (const std::string& h : lines) headerList = curl_slist_append(headerList, h.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

    if (spec.verb == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postBody.c_str());
    } else if (spec.verb == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (spec.verb != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, spec.verb.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    return curl_multi_add_handle(multi, easy) == CURLM_OK;
  }

  // A good end settles the head of a reply without a body. A failed end leaves headersDone as it
  // is, so that Send can tell a failure before the head from one during the body.
  void CollectDone() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy) continue;
      done = true;
      result = msg->data.result;
      if (result == CURLE_OK) {
        headersDone = true;
      } else {
        transferError = errorText[0] ? errorText : curl_easy_strerror(result);
        Fail(ErrorFromCurl(result), transferError);
      }
    }
  }

  // Drives the transfer until ready() holds, the transfer ends, or the wait
  // fails (abort, or no progress within the time-out). True when ready().
  template <class Ready>
  bool Pump(Ready ready, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The idle clock starts anew with each call, so time the caller spends between reads does not
    // count against the server.
    auto last = Clock::now();
    uint64_t seen = activity;
    while (!ready()) {
      if (done) return false;
      if (aborted) {
        Fail(ERROR_INTERNET_OPERATION_CANCELLED, "aborted");
        return false;
      }
      // libcurl delivers no body while paused. Read comes here with an empty buffer, so the held
      // chunk fits, and ready() is tested again because that chunk may already be in.
      if (paused) {
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);  // may deliver the held bytes at once
        continue;
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      CollectDone();
      if (ready()) break;
      // The limit is on silence, not on total time: with 30000 ms, a body that arrives in a chunk
      // every 20 s goes on.
      if (activity != seen) {
        seen = activity;
        last = Clock::now();
      } else if (Clock::now() - last > std::chrono::milliseconds(timeoutMs)) {
        Fail(ERROR_INTERNET_TIMEOUT, "no reply within the receive time-out");
        return false;
      }
      if (!done) curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    return true;
  }

  // Drops the last reply, configures a new handle and pumps until the head is final. Detach comes
  // first because the old handle points into postBody. A failure leaves sent false, so queries and
  // reads fail too. The abort flag is not reset: an aborted request cannot be sent again.
  bool Send(std::string_view extraHeaders, std::string_view optional) {
    Detach();
    sent = headersDone = done = paused = false;
    result = CURLE_OK;
    head.Clear();
    buffer.clear();
    bufferPos = 0;
    error = 0;
    errorDetail.clear();
    transferError.clear();
    errorText[0] = '\0';
    if (aborted) {
      Fail(ERROR_INTERNET_OPERATION_CANCELLED, "aborted");
      return false;
    }
    if (spec.url.empty()) {
      Fail(ERROR_INTERNET_INVALID_URL, "invalid host");
      return false;
    }
    if (!multi) {
      Fail(ERROR_INTERNET_INTERNAL_ERROR, "no transfer handle");
      return false;
    }
    postBody.assign(optional);
    const size_t kept = spec.headers.size();
    // The extra lines join spec.headers just for Configure, which copies them: with 2 lasting
    // lines and 1 extra, 3 go out and the list is cut back to 2, also when the set-up fails.
    for (std::string& line : SplitHeaderLines(extraHeaders)) spec.headers.push_back(std::move(line));
    const bool configured = Configure();
    spec.headers.resize(kept);  // headers given to one send are not kept
    if (!configured) {
      Fail(ERROR_INTERNET_INTERNAL_ERROR, "transfer set-up failed");
      return false;
    }
    // Before the reply's head, the wait covers the connection as well.
    const uint32_t wait = spec.options.connectTimeoutMs + spec.options.receiveTimeoutMs;
    // When the transfer breaks after its head was complete, the send still succeeds and the
    // failure is left for Read to report.
    if (!Pump([this] { return headersDone; }, wait) && !headersDone) {
      if (error == 0) Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE, "no reply");
      Detach();
      return false;
    }
    sent = true;
    return true;
  }

  // Drains the buffer and pumps for more in turn. With count 100 and 60 bytes left in a complete
  // body, it gives read 60 and true, then read 0 and true. Bytes already buffered are handed out
  // even after Abort, as the flag is looked at in Pump.
  bool Read(uint8_t* out, uint32_t count, uint32_t& read) {
    read = 0;
    if (!sent) {
      Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "not sent");
      return false;
    }
    bool waitFailed = false;  // time-out or abort: this read fails, the transfer may go on
    while (read < count) {
      const size_t n = std::min<size_t>(Buffered(), count - read);
      if (n > 0) {
        std::memcpy(out + read, buffer.data() + bufferPos, n);
        bufferPos += n;
        read += uint32_t(n);
        continue;
      }
      if (done) break;
      if (!Pump([this] { return Buffered() > 0; }, spec.options.receiveTimeoutMs) && Buffered() == 0) {
        waitFailed = !done;
        break;
      }
    }
    // Bytes before a failure go out first; the failure shows on the next read.
    if (read > 0) return true;
    if (waitFailed) return false;
    if (done && result != CURLE_OK) {
      Fail(ErrorFromCurl(result), transferError);
      return false;
    }
    return true;
  }
};

THttpRequest::THttpRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
THttpRequest::~THttpRequest() = default;

std::unique_ptr<THttpRequest> THttpRequest::Create(TRequestSpec spec) {
  EnsureCurl();
  return std::unique_ptr<THttpRequest>(new THttpRequest(std::make_unique<Impl>(std::move(spec))));
}

void THttpRequest::AddRequestHeaders(std::string_view headers) {
  for (std::string& line : SplitHeaderLines(headers)) impl_->spec.headers.push_back(std::move(line));
}

bool THttpRequest::Send(std::string_view headers, std::string_view optional) { return impl_->Send(headers, optional); }

bool THttpRequest::QueryInfo(uint32_t level, std::string& out) {
  const Impl& r = *impl_;
  out.clear();
  bool found = r.sent;
  if (found) {
    switch (level) {
      case HTTP_QUERY_STATUS_CODE: out = std::to_string(r.head.status); break;
      case HTTP_QUERY_STATUS_TEXT: out = r.head.StatusText(); break;
      case HTTP_QUERY_VERSION: out = r.head.Version(); break;
      case HTTP_QUERY_RAW_HEADERS_CRLF:
        out = r.head.statusLine + "\r\n";
        for (const std::string& line : r.head.lines) out += line + "\r\n";
        out += "\r\n";
        break;
      case HTTP_QUERY_CONTENT_TYPE: found = r.Header("Content-Type", out, 0); break;
      case HTTP_QUERY_CONTENT_LENGTH: found = r.Header("Content-Length", out, 0); break;
      case HTTP_QUERY_LOCATION: found = r.Header("Location", out, 0); break;
      default: found = false;
    }
  }
  if (!found) impl_->Fail(ERROR_HTTP_HEADER_NOT_FOUND, "no such header");
  return found;
}

bool THttpRequest::QueryHeader(std::string_view name, std::string& out, size_t index) {
  out.clear();
  if (impl_->sent && impl_->Header(name, out, index)) return true;
  impl_->Fail(ERROR_HTTP_HEADER_NOT_FOUND, "no such header");
  return false;
}

int THttpRequest::StatusCode() const { return impl_->sent ? impl_->head.status : 0; }

// Empty when the header is missing, no number or negative; of several such lines the first counts.
// This is the announced length, so the end of the body is still for Read to tell.
std::optional<int64_t> THttpRequest::ContentLength() const {
  std::string text;
  int64_t n = 0;
  if (impl_->sent && impl_->Header("Content-Length", text, 0) && rtl::TryStrToInt64(text, n) && n >= 0) return n;
  return std::nullopt;
}

std::string THttpRequest::ContentType() const {
  std::string text;
  if (impl_->sent) impl_->Header("Content-Type", text, 0);
  return text;
}

bool THttpRequest::Read(void* buffer, uint32_t count, uint32_t& read) {
  return impl_->Read(static_cast<uint8_t*>(buffer), count, read);
}

// The flag is set before the wake-up, so that a Pump roused from its poll finds it. libcurl allows
// curl_multi_wakeup from another thread than the one driving the transfer.
void THttpRequest::Abort() {
  impl_->aborted = true;
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

uint32_t THttpRequest::LastError() const { return impl_->error; }
std::string THttpRequest::LastErrorText() const { return impl_->errorDetail; }

}  // namespace inet
