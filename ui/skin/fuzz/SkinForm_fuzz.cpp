// The skinned form over any skin.ini: the text is packed with a fixed set of
// pictures (keyed, plain, tiny) and loaded, shown with skinning on, resized
// and painted on the headless back-end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/forms/Forms.h"
#include "testing/SkinPackBuilder.h"
#include "ui/skin/UVxSkin.h"

namespace {

class QuietSkinLog : public core::TBaseLogger {};

std::string FuzzBmp(int w, int h, uint32_t seed) {
  const int rowBytes = (w * 3 + 3) & ~3;
  std::string f(size_t(54 + rowBytes * h), '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  f[26] = 1, f[28] = 24;
  for (size_t i = 54; i < f.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // Every third pixel in the colour key, the rest a colour.
    f[i] = (i / 3) % 3 == 0 ? char((i % 3) == 1 ? 0 : 255) : char(seed >> 16);
  }
  return f;
}

const std::vector<testing_support::TSkinPackMember>& Pictures() {
  static const std::vector<testing_support::TSkinPackMember> pictures = {
      {"a.bmp", FuzzBmp(4, 4, 1)}, {"b.bmp", FuzzBmp(30, 10, 2)}, {"c.bmp", FuzzBmp(1, 1, 3)},
      {"d.bmp", FuzzBmp(12, 40, 4)}, {"e.bmp", FuzzBmp(120, 3, 5)}, {"bad.bmp", "BM not a bitmap"}};
  return pictures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>());
    return true;
  }();
  (void)ready;
  auto members = Pictures();
  members.push_back({"skin.ini", std::string(reinterpret_cast<const char*>(data), size)});
  const std::string bytes = testing_support::WriteSkinPack(members);
  QuietSkinLog log;
  auto pack = ui::TSkinFile::CreateFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), "fuzz.skin", &log);
  ui::TSkinForm form(nullptr, &log);
  form.LoadSkinFromPack(*pack, "fuzz.skin", "skin.ini");
  form.SetSkinningActive(true);
  form.Show();
  form.Framebuffer();
  form.SetBounds(0, 0, std::min(form.Width + 37, 4000), std::min(form.Height + 11, 4000));
  form.Framebuffer();
  form.SetSkinningActive(false);
  form.Framebuffer();
  return 0;
}
