#pragma once
// A frame sink for tests: a hidden window of the calling thread that keeps
// every frame presented into it (count, a hash of each picture, the last
// picture) and writes the last one as PNG. It stands in for a window on the
// screen where a test has none.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/Bitmap.h"
#include "platform/vcl/video/FrameSink.h"

namespace d3d9 {

class TRecordingSink final : public vcl::IFrameSink {
public:
  TRecordingSink();
  ~TRecordingSink();
  TRecordingSink(const TRecordingSink&) = delete;
  TRecordingSink& operator=(const TRecordingSink&) = delete;

  // The window to present into.
  win::HWND Window() const { return window_; }

  void FrameArrived(const gdi::Bitmap& frame, const gdi::TRect& region) override;
  bool ClientSize(int& width, int& height) const override;
  void SetClientSize(int width, int height);

  int Frames() const;
  std::vector<uint64_t> Hashes() const;
  // The picture region of the last frame (empty before the first).
  gdi::Bitmap Last() const;
  // Writes Last() as PNG; false when there is none or the file cannot be written.
  bool SavePng(const std::string& path) const;

  // FNV-1a over the pixels, rows top to bottom.
  static uint64_t Hash(const gdi::Bitmap& picture);

private:
  win::HWND window_;
  mutable std::mutex lock_;
  std::vector<uint64_t> hashes_;  // guarded by lock_
  gdi::Bitmap last_;              // guarded by lock_
  int width_ = 0, height_ = 0;    // guarded by lock_
};

}  // namespace d3d9
