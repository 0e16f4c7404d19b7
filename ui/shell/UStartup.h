#pragma once
// The program's unit start-up and finalization: the configuration folder, the
// global stores, the class factories, the simulated machine and the device
// back-ends, made before the program main runs and taken down in reverse
// after it, the settings file written last.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sim {
class TSimInstallation;
}

namespace ui {

// Called with each step's name as it runs (tests check the order).
using TUnitTrace = std::function<void(std::string_view step)>;

class TProgramUnits {
public:
  // programFolder: where the program, its default files, skins and the demo
  // world are; empty for the running executable's folder.
  explicit TProgramUnits(const std::string& programFolder = {}, TUnitTrace trace = {});
  ~TProgramUnits();
  TProgramUnits(const TProgramUnits&) = delete;
  TProgramUnits& operator=(const TProgramUnits&) = delete;

  // False when the world file did not read: the program runs without tuners.
  bool HasWorld() const { return world_ != nullptr; }
  // The reason the world file did not read (empty otherwise).
  const std::string& WorldError() const { return worldError_; }

private:
  void Step(std::string_view name, const std::function<void()>& fn);

  TUnitTrace trace_;
  std::unique_ptr<sim::TSimInstallation> world_;
  std::string worldError_;
};

// The folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

}  // namespace ui
