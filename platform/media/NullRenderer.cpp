/*
 * Describes the Null Renderer to the filter mapper with one rendered input pin, whose GUID_NULL
 * pair is a wildcard for any type.
 */
#include "platform/media/NullRenderer.h"

namespace media {

dshow::TRegFilter TNullRenderer::Registration() {
  dshow::TRegFilter f;
  f.Clsid = CLSID_NullRenderer;
  f.Name = "Null Renderer";
  f.Merit = dshow::MERIT_DO_NOT_USE;
  dshow::TRegFilterPin in;
  in.Direction = dshow::PINDIR_INPUT;
  in.Rendered = true;
  in.Types = {{com::GUID_NULL, com::GUID_NULL}};
  f.Pins = {in};
  return f;
}

}  // namespace media
