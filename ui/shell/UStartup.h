#pragma once
// The program's unit start-up and finalization: the configuration folder, the
// global stores, the class factories, the simulated machine and the device
// back-ends, made before the program main runs and taken down in reverse
// after it, the settings file written last.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "playback/graph/UVxGraphBuilder.h"

namespace playback {
struct TNetworkSourceRegistration;
}

namespace ui {

// Called with each step's name as it runs (tests check the order).
using TUnitTrace = std::function<void(std::string_view step)>;
// Puts the machine's tuners in place before the device back-ends register
// (no tuner back-end exists on this platform: the program's entry installs
// the simulated machine). What it returns is kept until program end; null
// with an error text: the program runs without tuners.
using TMachineInstaller = std::function<std::shared_ptr<void>(std::string& error)>;

class TProgramUnits {
public:
  // programFolder: where the program, its default files, skins and the demo
  // world are; empty for the running executable's folder.
  explicit TProgramUnits(const std::string& programFolder = {}, TMachineInstaller machine = {},
                         TUnitTrace trace = {});
  ~TProgramUnits();
  TProgramUnits(const TProgramUnits&) = delete;
  TProgramUnits& operator=(const TProgramUnits&) = delete;

  // False when the machine could not be installed: the program runs without tuners.
  bool HasMachine() const { return machine_ != nullptr; }
  // Why it could not (empty otherwise).
  const std::string& MachineError() const { return machineError_; }

private:
  void Step(std::string_view name, const std::function<void()>& fn);

  TUnitTrace trace_;
  std::shared_ptr<void> machine_;
  std::string machineError_;
  std::vector<playback::graph::TMakerRegistration> renderers_;
  std::unique_ptr<playback::TNetworkSourceRegistration> networkSource_;
};

// The folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

}  // namespace ui
