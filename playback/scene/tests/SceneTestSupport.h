#pragma once
// What the scene's tests share: a machine profile applied for the life of a
// test (with the composition binding restarted on it), a window that counts
// the scene's reset messages, pictures to upload, and a stand-in of the
// shader compiler library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/D3DX9Shader.h"
#include "platform/evr/Profile.h"
#include "platform/gdi/Bitmap.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Library.h"
#include "playback/scene/USceneRender.h"
#include "playback/scene/VistaReady.h"
#include "testing/TempDir.h"

namespace playback::scene_test {

// The scene logs into the configuration folder: every folder the program
// looks at lies in one temporary folder of the test program.
class TSceneFolders : public testing::Environment {
public:
  void SetUp() override {
    for (const char* name : {"ORVANTA_PROGRAM_DIR", "ORVANTA_USER_APPDATA", "ORVANTA_COMMON_APPDATA"})
      setenv(name, dir_.str().c_str(), 1);
  }

private:
  testing_support::TempDir dir_;
};
inline testing::Environment* const kSceneFolders = testing::AddGlobalTestEnvironment(new TSceneFolders);

class TScopedProfile {
public:
  explicit TScopedProfile(const evr::TVideoProfile& profile) {
    evr::ApplyVideoProfile(profile);
    VistaReadyEnd();
    VistaReadyStart();
  }
  ~TScopedProfile() {
    evr::ApplyVideoProfile(evr::TVideoProfile::Windows7());
    VistaReadyEnd();
  }
};

// A window of the calling thread counting WM_SCENE_RESET (dispatched by
// win::ProcessMessages on that thread).
class TResetCounter {
public:
  TResetCounter()
      : window_(win::AllocateHWnd([this](win::TMessage& m) {
          if (m.Msg == WM_SCENE_RESET) ++count_;
        })) {}
  ~TResetCounter() { win::DeallocateHWnd(window_); }
  win::HWND Window() const { return window_; }
  int Count() const { return count_; }

private:
  win::HWND window_;
  std::atomic<int> count_{0};
};

// Four coloured quarters, so orientation and cropping show.
inline gdi::Bitmap Quarters(int w, int h) {
  gdi::Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool right = x >= w / 2, bottom = y >= h / 2;
      b.ScanLine(y)[x] = !right && !bottom  ? 0xFFD02020u
                         : right && !bottom ? 0xFF20D020u
                         : !right           ? 0xFF2020D0u
                                            : 0xFFE0E0E0u;
    }
  return b;
}

// An ID3DXBuffer over a byte copy.
class TTestBuffer final : public d3d9::ID3DXBuffer, public com::TUnknown {
public:
  explicit TTestBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  COM_DECLARE_UNKNOWN(d3d9::ID3DXBuffer)
  void* GetBufferPointer() override { return bytes_.data(); }
  d3d9::DWORD GetBufferSize() override { return d3d9::DWORD(bytes_.size()); }

private:
  std::vector<uint8_t> bytes_;
};

// The compiler stand-in: "error" in the source fails with a message, any
// other source gives a ps_2_0 shader of one instruction.
inline com::HRESULT FakeCompileShader(const char* source, d3d9::UINT length, const void*, void*, const char* function,
                                      const char* profile, d3d9::DWORD, d3d9::ID3DXBuffer** shader,
                                      d3d9::ID3DXBuffer** errors, void**) {
  const std::string text(source, length);
  if (std::string(function) != "main" || std::string(profile) != "ps_2_0") return com::E_INVALIDARG;
  if (text.find("error") != std::string::npos) {
    const std::string message = "(1): error X3000: syntax error";
    *errors = com::Make<TTestBuffer>(std::vector<uint8_t>(message.begin(), message.end() + 1)).Detach();
    return com::E_FAIL;
  }
  const d3d9::DWORD code[] = {d3d9::D3DPS_VERSION(2, 0), 0x00000000u, 0x0000FFFFu};
  std::vector<uint8_t> bytes(sizeof code);
  std::memcpy(bytes.data(), code, sizeof code);
  *shader = com::Make<TTestBuffer>(std::move(bytes)).Detach();
  return com::S_OK;
}

// The shader compiler library present for the life of a scope.
class TScopedShaderLibrary {
public:
  TScopedShaderLibrary() {
    win::SetInProcessModule(d3d9::kD3DX9Dll, {{"D3DXCompileShader", reinterpret_cast<void*>(&FakeCompileShader)}});
  }
  ~TScopedShaderLibrary() { win::RemoveInProcessModule(d3d9::kD3DX9Dll); }
};

}  // namespace playback::scene_test
