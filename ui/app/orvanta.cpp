// The program Orvanta. No tuner back-end exists on this platform: the
// simulated machine (the world file named by ORVANTA_SIM_WORLD, the demo
// world otherwise) stands in for one until the program ends.
#include "sim/tuner/Installation.h"
#include "ui/shell/UProgram.h"

int main() {
  return ui::OrvantaMain({}, [](std::string& error) -> std::shared_ptr<void> {
    return std::shared_ptr<sim::TSimInstallation>(sim::InstallWorldFromEnvironment(&error));
  });
}
