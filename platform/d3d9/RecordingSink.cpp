/*
 * Frames enter through FrameArrived, which cuts out the presented region, hashes it and stores
 * hash and picture together under one lock. The readers take the same lock and return copies, so
 * what they hand out stays fixed when a later frame arrives. ClientSize answers with the numbers
 * last given to SetClientSize, not with the window's own size.
 */
#include "platform/d3d9/RecordingSink.h"

#include <fstream>

#include "platform/gdi/Picture.h"
#include "platform/win/HiddenWindow.h"

namespace d3d9 {

TRecordingSink::TRecordingSink() : window_(win::AllocateHWnd([](win::TMessage&) {})) {
  vcl::RegisterFrameSink(window_, this);
}

TRecordingSink::~TRecordingSink() {
  // Unregistered while the handle is still valid; the reverse order would leave a registration for
  // a destroyed window.
  vcl::UnregisterFrameSink(window_, this);
  win::DeallocateHWnd(window_);
}

void TRecordingSink::FrameArrived(const gdi::Bitmap& frame, const gdi::TRect& region) {
  // Clipping keeps the row copies inside the frame: a region of 4..12 across a frame 8 wide copies
  // columns 4..7.
  const gdi::TRect r = gdi::IntersectRect(region, frame.ClipRect());
  gdi::Bitmap picture(r.Width(), r.Height());
  for (int y = 0; y < r.Height(); ++y)
    std::copy_n(frame.ScanLine(r.Top + y) + r.Left, r.Width(), picture.ScanLine(y));
  const uint64_t hash = Hash(picture);
  std::lock_guard lock(lock_);
  hashes_.push_back(hash);
  last_ = std::move(picture);
}

bool TRecordingSink::ClientSize(int& width, int& height) const {
  std::lock_guard lock(lock_);
  width = width_;
  height = height_;
  return width_ > 0 && height_ > 0;
}

void TRecordingSink::SetClientSize(int width, int height) {
  std::lock_guard lock(lock_);
  width_ = width;
  height_ = height;
}

int TRecordingSink::Frames() const {
  std::lock_guard lock(lock_);
  return int(hashes_.size());
}

std::vector<uint64_t> TRecordingSink::Hashes() const {
  std::lock_guard lock(lock_);
  return hashes_;
}

gdi::Bitmap TRecordingSink::Last() const {
  std::lock_guard lock(lock_);
  return last_;
}

bool TRecordingSink::SavePng(const std::string& path) const {
  // Last() takes the lock itself, so it must not be held here: std::mutex does not lock twice on
  // one thread.
  const gdi::Bitmap picture = Last();
  if (picture.Empty()) return false;
  const std::vector<uint8_t> png = gdi::EncodePng(picture);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  return bool(out);
}

uint64_t TRecordingSink::Hash(const gdi::Bitmap& picture) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < picture.Height(); ++y) {
    const auto* p = reinterpret_cast<const uint8_t*>(picture.ScanLine(y));
    for (size_t i = 0; i < size_t(picture.Width()) * 4; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  return h;
}

}  // namespace d3d9
