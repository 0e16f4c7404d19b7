#pragma once
// What the overlays share: the scene they upload into (the process-wide one
// unless a test gives its own) and the upload of a bitmap under the scene lock.
#include "platform/gdi/Bitmap.h"
#include "playback/scene/USceneRender.h"
#include "playback/scene/UTextureClass.h"

namespace playback {

// The given scene, or the process-wide one.
TD3DScene& OverlayScene(TD3DScene* scene);

// Uploads the bitmap into the texture under the scene lock; E_FAIL without a
// device. The caller must not hold a texture lock (scene lock first).
com::HRESULT UploadOverlay(TTexture& texture, TD3DScene& scene, const gdi::Bitmap& bitmap);

}  // namespace playback
