#pragma once
// A test X server with the SDL back-end on it, for the tests that look at
// real windows. DISPLAY points at the server; the back-end goes when this
// does, after the forms a test made after it.
//   XTEST_SDL_ON_X(on);   // skips the test without an X server
//   xtest::Xvfb& x = on.Server();
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/vcl/backends/Backend.h"
#include "platform/vcl/backends/SdlBackend.h"
#include "testing/xtest/XServer.h"

namespace xtest {

class TSdlOnX {
public:
  TSdlOnX() {
    if (!HasServer()) return;
    setenv("DISPLAY", server_.Name().c_str(), 1);
    auto backend = vcl::CreateSdlBackend();
    if (!backend) return;
    vcl::SetBackend(std::move(backend));
    ready_ = true;
  }
  ~TSdlOnX() {
    if (ready_) vcl::SetBackend(nullptr);
  }
  TSdlOnX(const TSdlOnX&) = delete;
  TSdlOnX& operator=(const TSdlOnX&) = delete;

  Xvfb& Server() { return server_; }
  bool HasServer() const { return !server_.Name().empty(); }
  bool Ready() const { return ready_; }
  std::string Error() const {
    return HasServer() ? "SDL could not open " + server_.Name() : "no X server for this test: " + server_.Error();
  }

private:
  Xvfb server_;
  bool ready_ = false;
};

}  // namespace xtest

#define XTEST_SDL_ON_X(name)                                \
  xtest::TSdlOnX name;                                      \
  if (!name.HasServer()) GTEST_SKIP() << name.Error();      \
  ASSERT_TRUE(name.Ready()) << name.Error()
