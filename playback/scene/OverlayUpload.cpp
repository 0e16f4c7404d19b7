/*
 * Resolves an optional scene pointer and runs the bitmap upload between LockDevice and
 * UnlockDevice, passing the upload's own result back to the caller.
 */
#include "playback/scene/OverlayUpload.h"

namespace playback {

TD3DScene& OverlayScene(TD3DScene* scene) { return scene ? *scene : GetD3DScene(); }

com::HRESULT UploadOverlay(TTexture& texture, TD3DScene& scene, const gdi::Bitmap& bitmap) {
  d3d9::IDirect3DDevice9* device = nullptr;
  if (com::FAILED(scene.LockDevice(&device))) return com::E_FAIL;
  const com::HRESULT hr = texture.LoadFromBitmap(&bitmap, device);
  scene.UnlockDevice();
  return hr;
}

}  // namespace playback
