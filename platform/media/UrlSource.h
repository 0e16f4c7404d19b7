#pragma once
// "File Source (URL)": the source filter for http and https addresses. Its
// output pin offers IAsyncReader over the address's bytes as the file
// source does over a file's. Where the server answers byte ranges, a read
// elsewhere than where the body stands opens a new range; where it does
// not, the body is read progressively, a window of the latest bytes kept
// for reads a little behind, and a read before the window starts over.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/AsyncReader.h"
#include "platform/inet/WinInet.h"

namespace media {

inline constexpr dshow::CLSID CLSID_URLReader = {0xE436EBB6, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class THttpAsyncStream final : public dshow::TAsyncStream {
public:
  // Bytes kept behind the read position, and how far ahead a read is still
  // served by reading on rather than by a new range.
  static constexpr size_t kWindow = 4 * 1024 * 1024;
  static constexpr int64_t kReadOnLimit = 1024 * 1024;

  // Opens the address; false (logged) when it cannot be fetched.
  bool Open(const std::string& url);
  int32_t ReadAt(int64_t position, int32_t length, uint8_t* buffer) override;
  int64_t Size(int64_t* available) override;
  bool Ranges() const { return ranges_; }
  // How many requests went out so far (tests).
  int Requests() const { return requests_; }

private:
  // A request whose body starts at from; false when the server will not.
  bool Request(int64_t from);
  // Reads the body on until the window reaches up to; false at its end or on an error.
  bool Fill(int64_t upTo);

  std::mutex m_;
  inet::TInternetSession session_{"InetURL:/1.0"};
  std::string url_;
  std::unique_ptr<inet::THttpRequest> request_;
  bool ranges_ = false;
  bool ended_ = false;     // the current body is exhausted
  int64_t size_ = -1;      // the whole resource, -1 unknown
  int64_t windowStart_ = 0;
  std::vector<uint8_t> window_;  // bytes [windowStart_, windowStart_ + size)
  int requests_ = 0;
};

class TUrlSource final : public dshow::TBCBaseFilter, public dshow::IFileSourceFilter {
public:
  TUrlSource();
  COM_DECLARE_UNKNOWN(IBaseFilter)
  dshow::HRESULT NonDelegatingQueryInterface(const dshow::IID& iid, void** out) override;

  int GetPinCount() override;
  dshow::TBCBasePin* GetPin(int n) override;

  dshow::HRESULT Load(const char16_t* fileName, const dshow::AM_MEDIA_TYPE* mt) override;
  dshow::HRESULT GetCurFile(char16_t** fileName, dshow::AM_MEDIA_TYPE* mt) override;

private:
  dshow::TBCAsyncOutputPin pin_;
  std::u16string url_;
  dshow::MediaType type_;
};

}  // namespace media
