#pragma once
// A dialog shown in a real window on the test's X server: the screen under it
// must become the headless picture kept in the test data.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/XServer.h"

namespace ui::test {

template <class Form>
void ExpectFormOnScreen(xtest::Xvfb& x, std::unique_ptr<Form> form, const std::string& png) {
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(std::string(UI_DIALOGS_TEST_DATA) + "/" + png, gdi::PictureFormat::Png,
                                       expected, &error))
      << error;
  form->Show();
  win::ProcessMessages();
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(form->Left, form->Top, expected) == 0; }))
      << x.Differences(form->Left, form->Top, expected) << " pixels differ";
  form.reset();
  win::ProcessMessages();
}

}  // namespace ui::test
