/*
 * Holds the program's one application object, built on the first call.
 */
#include "platform/vcl/Forms.h"

namespace vcl {

TApplication& Application() {
  static TApplication application;
  return application;
}

}  // namespace vcl
