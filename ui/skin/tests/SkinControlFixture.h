#pragma once
// A shown headless form for the skin controls, a clock stepped by hand, solid
// test pictures and a strip of framebuffer shots for one snapshot.
#include <string>
#include <vector>

#include "platform/gdi/Bitmap.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/Messages.h"
#include "testing/HeadlessFixture.h"
#include "testing/Snapshot.h"

class SkinControlForms : public HeadlessForms {
protected:
  void SetUp() override {
    HeadlessForms::SetUp();
    clock.SetAutoAdvance(false);
    form = new vcl::TForm(nullptr);
    form->BorderStyle = vcl::TFormBorderStyle::bsNone;
    form->SetColor(kFormColor);
  }
  void TearDown() override {
    delete form;
    HeadlessForms::TearDown();
  }

  template <class T>
  T* Place(int left, int top) {
    T* c = form->Create<T>();
    c->SetParent(form);
    c->SetBounds(left, top, c->Width, c->Height);
    return c;
  }
  void ShowForm(int width, int height) {
    form->SetBounds(0, 0, width, height);
    form->Show();
    win::ProcessMessages();
  }
  // n timer periods of ms each, the form painted after every one.
  void Ticks(int n, int ms) {
    for (int i = 0; i < n; ++i) {
      clock.Advance(uint64_t(ms));
      win::ProcessMessages();
    }
  }
  gdi::TColor At(int x, int y) { return form->Framebuffer().GetColor(x, y); }

  static gdi::Bitmap Solid(int w, int h, gdi::TColor c) {
    gdi::Bitmap b(w, h);
    b.Fill(c);
    return b;
  }
  // The framebuffer appended to a strip (one snapshot shows every state).
  void Shoot() { shots.push_back(form->Framebuffer()); }
  ::testing::AssertionResult StripMatches(const std::string& name) {
    int w = 0, h = 0;
    for (const auto& s : shots) w += s.Width() + 2, h = std::max(h, s.Height());
    gdi::Bitmap strip(w, h);
    strip.Fill(gdi::RGB(90, 90, 90));
    int x = 0;
    for (const auto& s : shots) strip.Draw(x, 0, s), x += s.Width() + 2;
    return testing_support::MatchesSnapshot(strip, std::string(UI_SOURCE_DIR) + "/skin/tests/data/snapshots/" + name + ".png");
  }

  static constexpr gdi::TColor kFormColor = gdi::RGB(30, 60, 30);
  vcl::TForm* form = nullptr;
  std::vector<gdi::Bitmap> shots;
};

// One byte of the skin blend: d + (s - d) * a / 256, as the fades mix.
inline int MixByte(int d, int s, int a) { return (d * 256 + (s - d) * a) / 256; }
inline gdi::TColor MixColor(gdi::TColor d, gdi::TColor s, int a) {
  return gdi::RGB(uint8_t(MixByte(gdi::GetRValue(d), gdi::GetRValue(s), a)),
                  uint8_t(MixByte(gdi::GetGValue(d), gdi::GetGValue(s), a)),
                  uint8_t(MixByte(gdi::GetBValue(d), gdi::GetBValue(s), a)));
}
