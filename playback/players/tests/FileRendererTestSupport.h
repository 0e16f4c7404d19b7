/*
 * Gives each test a private, throwaway setting for building a file player. The constructor points
 * the program's folders into a temporary directory, loads the real filters, and then registers two
 * classes that the player's graph will create: one recorder for pictures and a renderer that plays
 * into a capture device. A test builds its player afterwards and reads the results from recorder_,
 * device_ and DebugLog(). Global state set here (preferred renderer, log, settings) is put back by
 * the destructor.
 */
#pragma once
// What the file player's tests share: a configuration folder of their own,
// the media filters, pictures into a sample recorder chosen as the video
// renderer, sound into a capture device, and the debug log's text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "core/USettings.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/Classes.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/SampleRecorder.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/tests/RealFilters.h"
#include "playback/players/UFileRenderer.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace playback::players::file_testing {

inline std::string MediaFixture(const std::string& name) { return std::string(ORV_MEDIA_FILES) + "/" + name; }
inline std::string TagFixture(const std::string& name) { return std::string(ORV_TAG_FIXTURES) + "/" + name; }

inline constexpr com::GUID kRecorderClass = {0x7E5CF000, 0x4444, 0x5555, {6, 6, 6, 6, 6, 6, 6, 6}};

class FileRendererFixture : public ::testing::Test {
protected:
  FileRendererFixture()
      : user_("ORVANTA_USER_APPDATA", dir_.file("user")),
        common_("ORVANTA_COMMON_APPDATA", dir_.file("common")),
        videos_("ORVANTA_VIDEOS", dir_.file("videos") + "/") {
    // Writing an empty .keep file creates each folder, so they exist before InitConfigDir and the
    // player look for them.
    for (const char* f : {"install/prog/.keep", "user/.keep", "common/.keep", "videos/.keep"}) dir_.write(f, "");
    core::FreeLog();
    core::InitConfigDir(dir_.file("install/prog") + "/");
    graph::testing::UseRealFilters();
    recorder_ = com::Make<media::TSampleRecorder>();
    auto recorder = recorder_;
    // Each creation hands out the same recorder object, so the samples the graph delivers are the
    // ones the test reads through recorder_.
    recorderReg_ = com::RegisterClassObject(kRecorderClass, [recorder](com::IUnknown*, const com::IID& iid, void** out) {
      return recorder->QueryInterface(iid, out);
    });
    graph::PreferredVideoRenderer = {"Video Recorder", kRecorderClass};
    device_ = std::make_shared<media::TCaptureAudioDevice>();
    auto device = device_;
    // Here each creation makes a new renderer, but all of them play into the one shared device.
    dsoundReg_ = com::RegisterClassObject(media::CLSID_DSoundRender, [device](com::IUnknown*, const com::IID& iid, void** out) {
      return com::Make<media::TAudioRenderer>(media::CLSID_DSoundRender, device)->QueryInterface(iid, out);
    });
  }
  // The body runs before the members go, so log and settings are freed while the folder and the
  // environment overrides still exist.
  ~FileRendererFixture() override {
    graph::PreferredVideoRenderer = {};
    core::FreeLog();
    core::FreeSettings();
  }
  // What the players wrote to the debug log so far.
  std::string DebugLog() {
    // The folder is fetched first because FreeLog discards the log object; freeing it before
    // reading lets the file hold what was written.
    const std::string folder = core::GetLog().Folder();
    core::FreeLog();
    std::ifstream f(folder + "debug.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Must stay ahead of the environment members, whose initial values are paths inside it.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv user_, common_, videos_;
  com::ComPtr<media::TSampleRecorder> recorder_;
  std::shared_ptr<media::TCaptureAudioDevice> device_;
  com::TClassRegistration recorderReg_, dsoundReg_;
};

}  // namespace playback::players::file_testing
