#pragma once
// Streams served on 127.0.0.1 for the network reader's and source filter's
// tests: files with and without byte ranges, and live internet-radio streams
// with metadata blocks made while the connection lasts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/HiddenWindow.h"
#include "testing/HttpTestServer.h"
#include "testing/ScopedEnv.h"

namespace stream_fixtures {

// No proxy from the environment: the streams are fetched from 127.0.0.1 directly.
struct NoProxy {
  testing_support::ScopedEnv a{"http_proxy", nullptr}, b{"HTTP_PROXY", nullptr}, c{"all_proxy", nullptr},
      d{"ALL_PROXY", nullptr};
};

// A byte that tells its own position.
inline char PatternByte(int64_t position) { return char(uint64_t(position) * 2654435761u >> 13); }

inline std::string PatternBytes(int64_t from, size_t count) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; ++i) s[i] = PatternByte(from + int64_t(i));
  return s;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A metadata block: the length byte, then the text padded to 16 bytes.
inline std::string MetaBlock(const std::string& text) {
  std::string t = text;
  t.resize((t.size() + 15) / 16 * 16, '\0');
  return std::string(1, char(t.size() / 16)) + t;
}

inline std::string TitleBlock(const std::string& title) {
  return MetaBlock("StreamTitle='" + title + "';StreamUrl='';");
}

// A live body: audio (repeated) with a metadata block after every metaInt
// bytes, block i taken from titles (the last one repeating), at most
// maxBlocks blocks. Before block gateAt it waits until gate is set.
struct LiveStream {
  std::string audio;
  int metaInt = 8192;
  std::vector<std::string> titles{"Artist - Song"};
  int maxBlocks = 1000;
  int gateAt = -1;
  std::atomic<bool>* gate = nullptr;

  // The audio byte at an audio position (metadata left out).
  char AudioAt(int64_t position) const { return audio[size_t(position % int64_t(audio.size()))]; }

  testing_support::HttpTestReply Reply(std::vector<std::pair<std::string, std::string>> headers,
                                       std::string statusLine = "ICY 200 OK") const {
    auto state = std::make_shared<std::pair<int64_t, int>>(0, 0);  // audio position, blocks sent
    const LiveStream me = *this;
    testing_support::HttpTestReply r = testing_support::HttpTestReply::Live(
        [me, state](std::string& piece) {
          for (int i = 0; i < me.metaInt; ++i) piece += me.AudioAt(state->first + i);
          state->first += me.metaInt;
          const int block = state->second++;
          if (block == me.gateAt && me.gate)
            for (int i = 0; i < 10000 && !me.gate->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          piece += TitleBlock(me.titles[std::min<size_t>(size_t(block), me.titles.size() - 1)]);
          return block + 1 < me.maxBlocks;
        },
        "");
    r.statusLine = std::move(statusLine);
    for (auto& h : headers) r.headers.push_back(std::move(h));
    r.headers.emplace_back("icy-metaint", std::to_string(metaInt));
    return r;
  }
};

// Waits (in real time) until cond holds; false after ten seconds.
template <class Cond>
bool Eventually(Cond cond) {
  for (int i = 0; i < 10000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return cond();
}

// A window on the test's thread that counts the messages it gets.
class Inbox {
public:
  Inbox() {
    hwnd_ = win::AllocateHWnd([this](win::TMessage& m) { messages_.push_back(m.Msg); });
  }
  ~Inbox() { win::DeallocateHWnd(hwnd_); }
  win::HWND Handle() const { return hwnd_; }
  int Count(win::UINT msg) {
    win::ProcessMessages();
    int n = 0;
    for (win::UINT m : messages_) n += m == msg;
    return n;
  }

private:
  win::HWND hwnd_;
  std::vector<win::UINT> messages_;
};

}  // namespace stream_fixtures
