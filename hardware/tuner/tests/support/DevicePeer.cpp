// Another copy of the program for the cross-process registry tests: registers
// in the instance table, lists the satellite tuners named by its arguments
// through a fake back-end, and answers commands read line by line from stdin.
#include <unistd.h>

#include <iostream>
#include <string>

#include "core/UConfigDir.h"
#include "core/UInstanceTable.h"
#include "hardware/bda/UHardwareIni.h"
#include "hardware/tests/FakeBackEnd.h"

int main(int argc, char** argv) {
  using namespace hardware;
  core::InitConfigDir(core::GetProgramFolder());
  test::TFakeBackEnd backEnd(BDADeviceClassID);
  for (int i = 1; i < argc; ++i) backEnd.Add(argv[i], core::ttSatellite);
  core::TBaseLogger quiet;
  TDVBDevice registry(&quiet);
  backEnd.Register(registry);
  registry.GetAllDevices();

  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11000;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string answer = "ok";
    if (line == "register") {
      answer = core::RegisterInstance() ? "1" : "0";
    } else if (line == "get") {  // a satellite tuner for viewing: its DeviceID, or "none"
      const TDVBHardware* held = registry.GetHardware(t, huView);
      answer = held ? held->DeviceID : "none";
    } else if (line == "free") {  // the free tuner it would take
      TDeviceEntry e;
      registry.GetDeviceEntry(registry.FindFreeDevice(t, 0), e);
      answer = e.DeviceID.empty() ? "none" : e.DeviceID;
    } else if (line == "crash") {
      _exit(3);
    } else if (line == "quit") {
      registry.CloseAll();
      core::UnregisterInstance();
      core::CloseInstanceTable();
      std::cout << "ok" << std::endl;
      return 0;
    } else {
      answer = "?";
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
