#pragma once
// The CAM dialog with a menu from a scripted CI module, as its snapshot shows
// it, for the headless and the X tests.
#include <memory>
#include <string>
#include <vector>

#include "hardware/tests/FakeDevice.h"
#include "ui/dialogs/UCIMenu.h"

namespace ui::test {

// A CI module whose CAM hands over the objects the test gives it and records
// what the dialog sends back.
class TScriptedCIModule : public hardware::TDVBCIModule {
public:
  explicit TScriptedCIModule(hardware::TDVBHardware& device) : TDVBCIModule(device) {
    SetCAMPresent(true);
    SetCAMName("Test CAM");
  }
  void Deliver(const hardware::TMMIObject& object) {
    SetMMIObject(object);
    DoMMIEvent();
  }
  // Kept without the event, as a CAM's answer waiting for the dialog.
  void Keep(const hardware::TMMIObject& object) { SetMMIObject(object); }
  void EnterMenu() override { calls.push_back("menu"); }
  void CloseMMI() override {
    calls.push_back("close");
    ClearMMI();
  }
  com::HRESULT SendMMIAnswer(const hardware::TMMIObject& answer, int32_t kind, bool cancel) override {
    calls.push_back((cancel ? "back " : "answer ") + std::to_string(kind) + " " + std::to_string(answer.Answer));
    answers.push_back(answer);
    return com::S_OK;
  }
  std::vector<std::string> calls;
  std::vector<hardware::TMMIObject> answers;
};

inline hardware::TMMIObject CamMenuOf(int32_t kind, const std::vector<std::string>& items) {
  hardware::TMMIObject o;
  o.Kind = kind;
  hardware::SetFieldText(o.Title, "Main \x86menu\x87\x8C");
  hardware::SetFieldText(o.SubTitle, "Sub\x0A");
  hardware::SetFieldText(o.BottomLine, "Press OK");
  for (const auto& i : items) o.AddItem(i);
  return o;
}

struct CIMenuScene {
  CIMenuScene() {
    module = hardware::MakeCIModule<TScriptedCIModule>(device);
    form = std::make_unique<TfrmCIMenu>(nullptr);
    form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
    form->Position = vcl::TPosition::poDesigned;
    form->SetBounds(20, 20, form->Width, form->Height);
    form->Host.CIModule = [this]() -> hardware::TDVBCIModule* { return module.get(); };
    module->OnMMI = [this](hardware::TDVBCIModule& m) { form->CamEvent(m); };
  }
  ~CIMenuScene() {
    form.reset();
    module.reset();
  }
  // Shown, then the CAM's menu arrives.
  void ShowMenu() {
    form->Show();
    module->Deliver(CamMenuOf(hardware::mkMenu, {"Smartcard information", "", "Language settings", "Parental control"}));
  }

  hardware::test::TFakeDevice device;
  std::unique_ptr<TScriptedCIModule> module;
  std::unique_ptr<TfrmCIMenu> form;
};

}  // namespace ui::test
