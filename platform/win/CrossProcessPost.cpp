/*
 * Carries one small post per connection from a sender to an inbox in another process and returns a
 * one-byte answer. Open binds the name and starts a thread running Serve, which takes clients one
 * at a time, checks the peer and the packet, turns a text into a local atom and posts to the
 * window. PostToInbox is the sending end and blocks until the answer, a failure or a timeout.
 * Close wakes the thread through an eventfd and joins it before the descriptors are closed.
 */
#include "platform/win/CrossProcessPost.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"
#include "platform/win/Atoms.h"
#include "platform/win/HiddenWindow.h"

// Abstract-namespace sequenced-packet sockets: nothing is left on disk by a
// crashed receiver, and both ends check the other's user through the kernel's
// peer credentials, so another user can neither post nor pose as an inbox.

namespace win {

namespace {

constexpr size_t kMaxText = 255;
// Message, wParam, text length and the longest text: 4 + 8 + 2 + 255 = 269 bytes.
constexpr size_t kMaxPacket = 4 + 8 + 2 + kMaxText;
constexpr int kIoTimeoutMs = 2000;

bool Address(const std::string& name, sockaddr_un& addr, socklen_t& len) {
  const std::string path = "orv-" + std::to_string(getuid()) + ".post." + name;
  if (name.empty() || path.size() + 1 > sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, path.data(), path.size());  // sun_path[0] = 0: abstract
  // Every byte within the length belongs to an abstract name, so the exact length is passed, not
  // sizeof addr; trailing zeros would make a different name.
  len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  return true;
}

// An expectedPid of 0 accepts any process of this user.
bool PeerIs(int fd, uint32_t expectedPid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid() && (expectedPid == 0 || uint32_t(cred.pid) == expectedPid);
}

void SetTimeouts(int fd) {
  // 2000 ms becomes 2 s and 0 µs; the limit applies to each send or receive, not to the whole
  // exchange.
  timeval tv{kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

bool TPostInbox::Open(const std::string& name, HWND hwnd, UINT onlyMsg) {
  Close();
  sockaddr_un addr;
  socklen_t len;
  if (!IsWindow(hwnd) || !Address(name, addr, len)) return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    close(fd);
    return false;
  }
  // Set only once nothing but the thread start remains, since listenFd_ is what IsOpen and Close
  // go by. The thread reads these members without a lock, so they are written before it starts.
  listenFd_ = fd;
  hwnd_ = hwnd;
  onlyMsg_ = onlyMsg;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void TPostInbox::Close() {
  if (listenFd_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
  // A client being served is finished first, so this can wait for its socket timeouts.
  if (thread_.joinable()) thread_.join();
  close(listenFd_);
  close(stopFd_);
  listenFd_ = stopFd_ = -1;
  hwnd_ = HWND{};
}

void TPostInbox::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so waiting connections do not delay the stop.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SetTimeouts(fd);
    uint8_t ok = 0;
    // One byte more than the largest packet: recv cuts a longer one to the buffer, and the
    // resulting 270 bytes are then refused by DecodePostPacket instead of passing as 269.
    uint8_t buf[kMaxPacket + 1];
    ssize_t got = PeerIs(fd, 0) ? recv(fd, buf, sizeof buf, 0) : -1;
    TPostPacket p;
    if (got > 0 && DecodePostPacket(buf, size_t(got), p) && (onlyMsg_ == 0 || p.msg == onlyMsg_)) {
      ATOM atom = 0;
      if (!p.text.empty()) p.wParam = atom = GlobalAddAtom(p.text);
      if (p.text.empty() || atom != 0) {
        ok = PostMessage(hwnd_, p.msg, p.wParam, 0) ? 1 : 0;
        // No window will receive this atom, so its reference is dropped here.
        if (!ok && atom) GlobalDeleteAtom(atom);
      }
    }
    [[maybe_unused]] ssize_t sent = send(fd, &ok, 1, MSG_NOSIGNAL);
    close(fd);
  }
}

bool PostToInbox(const std::string& name, UINT msg, WPARAM wParam, const std::string& text,
                 uint32_t expectedPid) {
  sockaddr_un addr;
  socklen_t len;
  if (text.size() > kMaxText || !Address(name, addr, len)) return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  SetTimeouts(fd);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && PeerIs(fd, expectedPid)) {
    const std::string packet = EncodePostPacket({msg, wParam, text});
    uint8_t answer = 0;
    ok = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size()) &&
         recv(fd, &answer, 1, 0) == 1 && answer == 1;
  }
  close(fd);
  return ok;
}

std::string EncodePostPacket(const TPostPacket& p) {
  rtl::ByteWriter w;
  w.u32le(p.msg);
  w.u64le(uint64_t(p.wParam));
  w.u16le(uint16_t(p.text.size()));
  w.bytes(p.text);
  return std::string(w.data().begin(), w.data().end());
}

bool DecodePostPacket(const uint8_t* data, size_t size, TPostPacket& out) {
  rtl::ByteReader r(data, size);
  if (size > kMaxPacket) return false;
  out.msg = r.u32le();
  out.wParam = WPARAM(r.u64le());
  const size_t textLen = r.u16le();
  // The length must account for the rest exactly: a 17-byte packet needs a text length of 3, as
  // the header takes 14.
  if (!r.ok() || textLen > kMaxText || r.remaining() != textLen) return false;
  out.text.assign(reinterpret_cast<const char*>(data) + 14, textLen);
  return true;
}

}  // namespace win
