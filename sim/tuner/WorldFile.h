#pragma once
// The world file: an INI text read through the same builder calls that tests
// use, so a world has one meaning whichever way it was made.
//
//   [Site]          Latitude=52.5  Longitude=13.4
//   [Transponder N] Satellite=192 Frequency=11836 Polarisation=H SymbolRate=27500
//                   System=S2 Modulation=0 File=astra.ts Pacing=PCR|Fast Loop=1
//                   Strength=80 Quality=90 LockDelay=100
//                   Seed=1 Garbage=0.01 GarbageMax=64 Errors=0.001 CutOnRetune=1
//   [Cable N]       Frequency=346000 SymbolRate=6900 QAM=64 (+ the carrier keys)
//   [Terrestrial N] Frequency=506000 Bandwidth=8
//   [ATSC N]        Frequency=57000
//   [Tuner N]       Name=... DevicePath=... Types=S,C,T,A PidSlots=32
//                   Samples=Fixed:18800 | List:188,376 | Random:188-9400:seed
//                   Odu=Direct|ToneBurst|Committed|Uncommitted|Rotor|Unicable
//                   Ports=192,130 Lnb=9750,10600,11700 Circular=0
//                   RotorSpeed=1.5 RotorTolerance=0.3 RotorStart=0 Stored=1:6.2,2:-3.5
//                   UserBands=1210,1420 UserBand=0 Pin=12 Positions=192,130
//                   LazyPins=1 DiseqcNode=0 Personality=name
//                   Components=name|path|foreign;name2 Fail=bind,run,commit,tune,pidmap,gone
//                   Cam=name CamSystems=0x0100 CamMenus=title|subtitle|bottom|item,item;...
//                   (a CAM behind the CAM library's CI-access property)
//
// Sections are taken in file order; a relative File is taken from the world
// file's folder. Unknown keys are ignored; a value that does not read is an
// error naming its section and key.
#include <string>
#include <string_view>

#include "sim/tuner/World.h"

namespace sim {

// Adds what the text describes to the world; false with a message on the
// first bad value (what was read before it stays).
bool ReadWorldText(std::string_view text, World& world, std::string* error = nullptr,
                   const std::string& baseFolder = {});
bool ReadWorldFile(const std::string& fileName, World& world, std::string* error = nullptr);

// Every File a section names exists (the program's check before it installs
// a world; tests may name files they make later); false with a message naming
// the section and key.
bool CheckWorldFiles(const std::string& fileName, std::string* error = nullptr);

// The environment variable that names the world file of a whole-program run.
constexpr const char* kWorldFileVariable = "ORVANTA_SIM_WORLD";

// The demo world the build makes, for runs that name no world file:
// demo/world.ini beside the program, else the one in this build tree; empty
// when neither exists.
std::string DemoWorldFile();

}  // namespace sim
