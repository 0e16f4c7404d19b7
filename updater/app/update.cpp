// The update tool: one window, then the message loop until it closes.
#include "platform/vcl/forms/Forms.h"
#include "updater/UMain.h"

int main() {
  auto& app = vcl::Application();
  auto* form = app.CreateForm<updater::TfrmMain>();
  form->FormCreate();
  app.Run();
  return 0;
}
