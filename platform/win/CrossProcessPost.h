#pragma once
// A post of (msg, wParam, text) to a window of another process of the same
// user: the receiving process opens an inbox under a name for one of its
// windows, senders post to that name. It stands in for posting a global atom
// to a window of another process.
#include <cstdint>
#include <string>
#include <thread>

#include "platform/win/Messages.h"

namespace win {

class TPostInbox {
public:
  TPostInbox() = default;
  ~TPostInbox() { Close(); }
  TPostInbox(const TPostInbox&) = delete;
  TPostInbox& operator=(const TPostInbox&) = delete;

  // Listens under name for posts to hwnd; false when the name is taken or
  // hwnd is no window. Only processes of the same user are heard. With
  // onlyMsg other than 0 every post of another message is refused.
  bool Open(const std::string& name, HWND hwnd, UINT onlyMsg = 0);
  void Close();
  bool IsOpen() const { return listenFd_ >= 0; }
  HWND Window() const { return hwnd_; }

private:
  void Serve();

  int listenFd_ = -1;
  int stopFd_ = -1;
  HWND hwnd_{};
  UINT onlyMsg_ = 0;
  std::thread thread_;
};

// Posts msg to the inbox's window as PostMessage(hwnd, msg, wParam, 0). With a
// text (1 to 255 bytes) WParam becomes a global atom naming it in the
// receiving process, which the receiving window reads and deletes. Reaches
// only an inbox of a process of the same user and, when expectedPid is not 0,
// of that process. True when the message was queued.
bool PostToInbox(const std::string& name, UINT msg, WPARAM wParam, const std::string& text = {},
                 uint32_t expectedPid = 0);

// The packet a post travels in: msg (u32), wParam (u64), text length (u16)
// and the text (at most 255 bytes), little-endian.
struct TPostPacket {
  UINT msg = 0;
  WPARAM wParam = 0;
  std::string text;
};
std::string EncodePostPacket(const TPostPacket& p);
// False for anything but one whole, well-formed packet.
bool DecodePostPacket(const uint8_t* data, size_t size, TPostPacket& out);

}  // namespace win
