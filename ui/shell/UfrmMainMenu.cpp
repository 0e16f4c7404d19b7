// The main window's pop-up menu: its fixed entries in their order, most of
// them the window's actions, the shaders found beside the program, and the
// show/hide rules of the play menus when it opens.
#include "core/UConfigDir.h"
#include "platform/rtl/Files.h"
#include "ui/shell/UfrmMain.h"

namespace ui {

void TfrmMain::BuildMainMenu() {
  vcl::TMenuItem* root = pmMain->Items();
  // The play menus exist already (their handlers hold them); they take their places below.
  for (vcl::TMenuItem* made : {miPictureInPicture, miPortal, miAudio, miSubtitles, miFilter, miOpenStream, miShaders})
    root->Remove(made);
  auto entry = [this](vcl::TMenuItem* parent, vcl::TBasicAction* action) {
    vcl::TMenuItem* m = Create<vcl::TMenuItem>();
    m->SetAction(action);
    parent->Add(m);
    return m;
  };
  auto sub = [this](vcl::TMenuItem* parent, const char* name, const char* caption) {
    vcl::TMenuItem* m = Create<vcl::TMenuItem>();
    m->SetName(name);
    m->SetCaption(caption);
    parent->Add(m);
    return m;
  };
  auto line = [&](vcl::TMenuItem* parent) { parent->AddNew("-"); };

  entry(root, actFileopen);
  root->Add(miOpenStream);
  miOpenStream->Visible = false;
  entry(root, actPlayPause);
  entry(root, actStop);
  entry(root, actRebuildGraph);
  line(root);
  entry(root, actFullscreen);
  entry(root, actOnTop);
  entry(root, actTeletext);
  entry(root, actMiniEPG);
  entry(root, actRecord);
  line(root);
  vcl::TMenuItem* volume = sub(root, "miVolume", "Volume");
  for (vcl::TBasicAction* a : {actVolUp, actVolDown, actMute}) entry(volume, a);
  root->Add(miShaders);
  if (miShaders->Count() < 2) line(miShaders);
  for (const std::string& file : rtl::FindFiles(core::GetProgramFolder() + "Shaders", "*.psh")) {
    vcl::TMenuItem* shader = miShaders->AddNew(file);
    shader->OnClick = [this, shader] { ShaderClick(shader); };
  }
  line(root);
  root->Add(miPortal);
  root->Add(miAudio);
  miAudioChannel = sub(root, "miAudioChannel", "Audio Channel");
  for (vcl::TBasicAction* a : {actCenterSpeaker, actLeftSpeaker, actRightSpeaker}) entry(miAudioChannel, a);
  miAudioChannel->Visible = false;
  vcl::TMenuItem* aspect = sub(root, "miAspect", "Aspect");
  for (vcl::TBasicAction* a : {act4_3, act14_9, act16_9, actNoAspect}) entry(aspect, a);
  line(aspect);
  entry(aspect, actAuto);
  root->Add(miSubtitles);
  root->Add(miFilter);
  root->Add(miPictureInPicture);
  entry(root, actSignal)->Visible = false;
  line(root);
  for (vcl::TBasicAction* a : {actOptions, actEPG, actVCR, actScanner, actEqualizer, actCam}) entry(root, a);
  line(root);
  entry(root, actExit);
  // A right click on the window or the picture opens it.
  PopupMenu = pmMain;
  pnlVideo->PopupMenu = pmMain;
}

void TfrmMain::ShowMainMenuEntries() {
  miShaders->Visible = miShaders->Count() > 2;
  miAudioChannel->Enabled = Player != nullptr;
}

}  // namespace ui
