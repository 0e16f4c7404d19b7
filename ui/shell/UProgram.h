#pragma once
// The program main: the single-instance gate, the exception log, the forms in
// their fixed order, the message loop, and leaving the instance table.
#include <string>

#include "ui/shell/UStartup.h"

namespace ui {

class TfrmMain;
class TfrmFavourites;
class TfrmAbout;
class TfrmEPG;
class TfrmRecorder;
class TfrmControl;
class TfrmCIMenu;
class TfrmEqualizer;
class TfrmOptions;

// One instance of each form while the program runs, made in this order.
extern TfrmMain* frmMain;
extern TfrmFavourites* frmFavourites;
extern TfrmAbout* frmAbout;
extern TfrmEPG* frmEPG;
extern TfrmRecorder* frmRecorder;
extern TfrmControl* frmControl;
extern TfrmCIMenu* frmCIMenu;
extern TfrmEqualizer* frmEqualizer;
extern TfrmOptions* frmOptions;

constexpr char kApplicationTitle[] = "Orvanta";

// The nine forms, main window first (its creation runs before any other
// form exists), options dialog last; and their end, last made first.
void CreateProgramForms();
void DestroyProgramForms();

// The program main after unit start-up: 0 also for a refused start.
int RunProgramMain();

// The whole program: unit start-up, main, finalization. programFolder empty:
// the executable's folder.
int OrvantaMain(const std::string& programFolder = {}, TMachineInstaller machine = {}, TUnitTrace trace = {});

}  // namespace ui
