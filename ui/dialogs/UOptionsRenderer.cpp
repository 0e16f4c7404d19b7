// The options dialog's Renderer page: the preferred audio and video renderer
// in their groups, with the advice the user chooses by.
#include "ui/dialogs/UOptions.h"
#include "ui/dialogs/UPlaceControl.h"

namespace ui {

void TfrmOptions::BuildRendererPage() {
  vcl::TTabSheet* page = tsRenderer;
  gbAudioRenderer = PlaceControl<vcl::TGroupBox>(page, this, "gbAudioRenderer", 4, 72, 504, 146);
  gbAudioRenderer->SetCaption(" Preferred Audio Renderer ");
  gbVideoRenderer = PlaceControl<vcl::TGroupBox>(page, this, "gbVideoRenderer", 4, 228, 504, 116);
  gbVideoRenderer->SetCaption(" Preferred Video Renderer ");

  // The combo boxes and the WaveOut box are made with the settings' controls;
  // here they move into their groups.
  CBAudioRenderer->SetParent(gbAudioRenderer);
  CBAudioRenderer->SetBounds(12, 22, 300, 21);
  CHBAutoWaveOut->SetParent(gbAudioRenderer);
  CHBAutoWaveOut->SetBounds(6, 118, 494, 18);
  CBVideoRenderer->SetParent(gbVideoRenderer);
  CBVideoRenderer->SetBounds(12, 22, 300, 21);

  struct AdviceRow {
    vcl::TGroupBox* group;
    const char* name;
    const char* text;
  };
  const AdviceRow advice[] = {
      {gbAudioRenderer, "lblAudioAdvice1", "\"Default DirectSound Device\" is the recommended audio output."},
      {gbAudioRenderer, "lblAudioAdvice2", "If you have problems with surround sound in media files,"},
      {gbAudioRenderer, "lblAudioAdvice3", "use \"Default WaveOut Device\" instead."},
      {gbVideoRenderer, "lblVideoAdvice1",
       "\"DirectX Video Renderer\" comes with the application: the most compatible."},
      {gbVideoRenderer, "lblVideoAdvice2", "\"Video Mixing Renderer 9\" comes with DirectX 9 and supports DXVA,"},
      {gbVideoRenderer, "lblVideoAdvice3", "but copes less well with changes of the video format."},
  };
  int row = 0;
  for (const AdviceRow& a : advice) {
    auto* l = PlaceControl<vcl::TLabel>(a.group, this, a.name, 12, 52 + (row % 3) * 18, 486, 16);
    l->SetCaption(a.text);
    ++row;
  }
}

}  // namespace ui
