/*
 * Drives the scan form with no screen by setting controls and then running the form's handlers
 * directly. The constructor installs the back-end and the dialogs and subscribes a recorder; Open
 * then builds and shows the form over the caller's devices. The helpers that touch controls use
 * that form, so Open must come first. Teardown runs the other way: the recorder leaves the
 * notifier and pending messages are drained before the dialogs and the back-end are removed.
 */
#pragma once
// The scan dialog on the headless back-end over a test registry: the message
// boxes answered and recorded, the channel-list announcements recorded.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/UConfigDir.h"
#include "core/uChannelDef.h"
#include "core/uNotify.h"
#include "ui/dialogs/UScanDialog.h"
#include "hardware/tests/RegistryFixture.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/backends/Headless.h"

namespace hardware::test {

using ui::TfrmScan;

struct TNotifyRecorder : uNotify::INotifyClient {
  std::vector<std::pair<int32_t, int32_t>> calls;  // code, data
  bool refuse = false;
  std::function<void()> onRelease;
  void Notify(uint8_t, int32_t code, int32_t data, bool& cancel) override {
    calls.emplace_back(code, data);
    // Only the two query codes write the answer; for other codes cancel keeps the caller's value.
    // A release code runs onRelease inside the notification, so the tuner can be freed before
    // Notify returns.
    if (code == uNotify::NotifyQueryTunerType || code == uNotify::NotifyQueryDevice) cancel = refuse;
    if ((code == uNotify::NotifyReleaseTunerType || code == uNotify::NotifyReleaseDevice) && onRelease) onRelease();
  }
};

class ScanDialogFixture : public RegistryFixture {
protected:
  ScanDialogFixture() {
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    auto d = std::make_unique<vcl::THeadlessDialogs>();
    // Taken before the move, which leaves d empty.
    dialogs = d.get();
    vcl::SetDialogs(std::move(d));
    uNotify::GetNotifier().Register(channels, uNotify::MaskOf({uNotify::NotifyKindChannels}));
  }
  ~ScanDialogFixture() override {
    uNotify::GetNotifier().Unregister(channels.get());
    win::ProcessMessages();
    vcl::SetDialogs(nullptr);
    vcl::SetBackend(nullptr);
    core::FreeGlobalChannelList();
  }

  // Call form.reset() in the derived destructor, before the registry goes.
  TfrmScan& Open(TDVBDevice& devices) {
    form = std::make_unique<TfrmScan>(nullptr, &devices);
    form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
    form->Show();
    form->FormActivate();
    return *form;
  }
  void WriteList(const std::string& name, const std::string& text) {
    const std::string path = core::GetConfigFile("Transponders\\" + name, false);
    std::filesystem::create_directories(rtl::ExtractFilePath(path));
    std::ofstream(path) << text;
  }
  // The type's handler runs before the list index is set, because the entries of cbTransponderList
  // depend on the type. Index 0 scans the plain raster; list files start at 1.
  void ChooseType(core::TTunerType type, int list = 0) {
    form->cbType->SetItemIndex(type);
    form->cbTypeChange();
    form->cbTransponderList->SetItemIndex(list);
    form->cbTransponderListChange();
  }
  void SetStart(int position) {
    form->udStart->SetPosition(position);
    form->udClick(form->udStart);
  }
  // The run's end announces the changed channel list (and then saves it).
  bool ChannelsSaved() const {
    for (auto [code, data] : channels->calls)
      if (code == -1 && data == -1) return true;
    return false;
  }

  vcl::THeadlessDialogs* dialogs = nullptr;
  std::unique_ptr<TfrmScan> form;
  std::shared_ptr<TNotifyRecorder> channels = std::make_shared<TNotifyRecorder>();
};

}  // namespace hardware::test
