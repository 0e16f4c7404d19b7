#pragma once
// The recorder window over the landed scheduler: one tuner of a fake
// back-end, a few channels, the fake main window, recordings in a temporary
// folder and the virtual clock at 07:00 on 10 March 2026. The back-end the
// form draws on is the test's to set before MakeForm.
#include <gtest/gtest.h>

#include <memory>

#include "platform/vcl/forms/Forms.h"
#include "platform/win/Messages.h"
#include "streamengine/recording/tests/VCRFixture.h"
#include "ui/panels/URecorder.h"

namespace ui::test {

class RecorderScene : public streamengine::test::VCRFixture {
protected:
  void SetUp() override {
    VCRFixture::SetUp();
    AddTuner("a");
    StartRegistry();
    one = AddChannel({.name = "One", .sid = 1});
    two = AddChannel({.name = "Two", .frequency = 346, .sid = 2, .type = core::ttCable});
    three = AddChannel({.name = "Three", .frequency = 12000, .sid = 3});
    At(2026, 3, 10, 7, 0);
  }
  void TearDown() override {
    form.reset();
    win::ProcessMessages();
  }

  ui::TfrmRecorder& MakeForm() {
    form = std::make_unique<ui::TfrmRecorder>(nullptr, &Vcr(), &notifier_);
    gdi::TFont font;
    font.Name = gdi::TestFontName;
    font.SetSize(8);
    form->SetFont(font);
    return *form;
  }

  // One timer recording now, one disabled, one in conflict with another.
  void ThreeTimers() {
    ASSERT_GE(Vcr().AddEntry(Entry("Breakfast", *one, day, 7, 0, 8, 0)), 0);
    ASSERT_TRUE(Vcr().Tick());
    const int32_t off = Vcr().AddEntry(Entry("Switched off", *two, day, 9, 0, 10, 0));
    ASSERT_GE(off, 0);
    for (int i = 0; i < Vcr().Count(); ++i)
      if (Vcr().GetItem(uint16_t(i))->Id() == off) Vcr().GetItem(uint16_t(i))->SetEnabled(false);
    ASSERT_GE(Vcr().AddEntry(Entry("Late show", *three, day, 7, 30, 9, 30)), 0);
    Vcr().CheckConflicts();
  }

  const rtl::TDateTime day = rtl::EncodeDate(2026, 3, 10);
  core::TBaseChannel* one = nullptr;
  core::TBaseChannel* two = nullptr;
  core::TBaseChannel* three = nullptr;
  std::unique_ptr<ui::TfrmRecorder> form;
};

}  // namespace ui::test
