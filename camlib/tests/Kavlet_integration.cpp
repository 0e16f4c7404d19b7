#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "sim/cam/SimCam.h"

namespace {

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
    names.insert(s.substr(s.rfind(' ') + 1));
  }
  ASSERT_EQ(0, pclose(p));
  EXPECT_EQ(kExports, names);
}

TEST(KavletLibrary, LoadsAndRunsThroughItsExports) {
  void* lib = dlopen(KAVLET_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  for (const std::string& name : kExports) EXPECT_NE(nullptr, dlsym(lib, name.c_str())) << name;
  EXPECT_EQ(nullptr, dlsym(lib, "CI_StartTasks"));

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
