/*
 * Tests the built library from outside, as a host program would use it: loaded with dlopen and
 * driven through its exported C functions. A simulated CAM takes the place of the hardware, and
 * pulling its card must show in the availability call. Beyond the regular start, query, exit and
 * unload sequence, the tests cover unloading and process exit while the tasks are still running.
 * The last one goes through a simulated tuner installation instead of a bare filter.
 */
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/bda/BdaTypes.h"
#include "platform/dshow/Classes.h"
#include "sim/cam/CamPersonality.h"
#include "sim/cam/SimCam.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/tests/SimGraph.h"

namespace {

// Compared as a whole set, so an additional exported symbol fails the test just as a missing one
// does.
const std::set<std::string> kExports = {"On_Start_CI", "Qex_ci_MMI_Process", "Qex_ci_SendPmt", "Camavailable",
                                        "On_Exit_CI"};

TEST(KavletLibrary, ExportsExactlyTheFiveNames) {
  std::string cmd = std::string("nm -D --defined-only '") + KAVLET_PATH + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // Each nm line ends with the symbol name, so the text after the last space is taken. Without a
    // space, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole line.
    names.insert(s.substr(s.rfind(' ') + 1));
  }
  // A non-zero status means that nm itself failed, for instance because the library was not found.
  ASSERT_EQ(0, pclose(p));
  EXPECT_EQ(kExports, names);
}

TEST(KavletLibrary, LoadsAndRunsThroughItsExports) {
  void* lib = dlopen(KAVLET_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  for (const std::string& name : kExports) EXPECT_NE(nullptr, dlsym(lib, name.c_str())) << name;
  EXPECT_EQ(nullptr, dlsym(lib, "CI_StartTasks"));

  // dlsym returns untyped addresses, so nothing checks these signatures against the library; they
  // have to be changed together with its exports.
  auto start = reinterpret_cast<void* (*)(void*, const char16_t*)>(dlsym(lib, "On_Start_CI"));
  auto available = reinterpret_cast<uint8_t (*)(void*)>(dlsym(lib, "Camavailable"));
  auto exitCi = reinterpret_cast<void (*)(void*)>(dlsym(lib, "On_Exit_CI"));
  ASSERT_TRUE(start && available && exitCi);

  EXPECT_EQ(0, available(nullptr));
  sim::TSimCam cam;
  auto* filter = sim::TSimCamFilter::Create(cam, sim::TSimCamFilter::TKind::FilterProperty);
  void* handle = start(filter, u"Qex 4410 CI Tuner");
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(1, available(handle));
  cam.SetCardPresent(false);
  EXPECT_EQ(0, available(handle));
  exitCi(handle);  // joins the tasks, so the library can go
  EXPECT_EQ(0, dlclose(lib));
  filter->Release();
}

}  // namespace

namespace {

using TStart = void* (*)(void*, const char16_t*);
using TAvailable = uint8_t (*)(void*);

// Loads the library and starts its tasks on a simulated CAM; the caller never
// calls On_Exit_CI.
void* StartedLibrary(sim::TSimCam& cam, sim::TSimCamFilter*& filter) {
  // RTLD_NOW resolves the functions at load time, so a missing one fails here and not at its first
  // call.
  void* lib = dlopen(KAVLET_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto start = reinterpret_cast<TStart>(dlsym(lib, "On_Start_CI"));
  auto available = reinterpret_cast<TAvailable>(dlsym(lib, "Camavailable"));
  // Handed to the caller through the reference parameter, with one reference that the caller has
  // to release.
  filter = sim::TSimCamFilter::Create(cam, sim::TSimCamFilter::TKind::FilterProperty);
  void* handle = start(filter, u"Qex 4410 CI Tuner");
  if (!handle || available(handle) != 1) return nullptr;
  return lib;
}

TEST(KavletLibrary, UnloadsWithoutTheExitCall) {
  sim::TSimCam cam;
  sim::TSimCamFilter* filter = nullptr;
  void* lib = StartedLibrary(cam, filter);
  ASSERT_NE(nullptr, lib);
  // Unloading ends the tasks and lets go of the device before the library's tables go.
  EXPECT_EQ(0, dlclose(lib));
  // The one reference left is that of Create, so the library has dropped whatever it held.
  EXPECT_EQ(1, filter->References());
  filter->Release();
}

TEST(KavletLibrary, ProcessExitsWithoutTheExitCall) {
  // The child leaves through std::exit, which flushes stdio; output still buffered at the fork
  // would otherwise appear twice.
  fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto* cam = new sim::TSimCam;  // the host's device outlives the library, as a driver would
    sim::TSimCamFilter* filter = nullptr;
    // On success std::exit runs the exit handlers and static destructors with the library still
    // loaded and its tasks started. _exit is reached only when the start failed, with status 2.
    _exit(StartedLibrary(*cam, filter) ? (std::exit(0), 0) : 2);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  // A crash during the child's shutdown ends it by a signal, which is told apart here from a wrong
  // exit status.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// The 7730 tuners are reached through a graph the library builds from the
// process's network provider and tuning spaces: the loaded library must see
// the classes the program registered, not an empty table of its own.
TEST(KavletLibrary, TheLoadedLibraryBuildsItsGraphFromTheProcesssClasses) {
  sim::TSimCam cam;
  // The personality string is the link between the two sides: the tuner below names it, and so
  // reaches this CAM object.
  sim::RegisterCamPersonality("qex-ci-loaded", cam);
  auto world = std::make_shared<sim::World>();
  world->Bda({.name = "Qex 7730 DVBS/S2 Tuner A", .bda = {.personality = "qex-ci-loaded"}});
  dshow::RegisterClasses();
  sim::TSimInstallation install(world);
  const auto tuners = sim_test::Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
  // Exactly one tuner must be found, so that index 0 is surely the one added above.
  ASSERT_EQ(1u, tuners.size());
  com::ComPtr<dshow::IBaseFilter> tuner = sim_test::Bind(tuners[0].moniker.Get());
  ASSERT_TRUE(tuner);

  void* lib = dlopen(KAVLET_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  auto start = reinterpret_cast<TStart>(dlsym(lib, "On_Start_CI"));
  auto available = reinterpret_cast<TAvailable>(dlsym(lib, "Camavailable"));
  auto exit = reinterpret_cast<void (*)(void*)>(dlsym(lib, "On_Exit_CI"));
  void* handle = start(tuner.Get(), u"Qex 7730 DVBS/S2 Tuner A");
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(1, available(handle));
  // The changed answer proves that the library talks to this CAM through the graph, not just that
  // a handle was made.
  cam.SetCardPresent(false);
  EXPECT_EQ(0, available(handle));
  // Ends the tasks before the unload; the local name hides the C library's exit within this test.
  exit(handle);
  EXPECT_EQ(0, dlclose(lib));
}

}  // namespace
