#pragma once
// The update tool's entry in the instance table it shares with the main
// program: it waits while a main program for the same configuration folder
// runs, and its own entry keeps a main program from starting meanwhile.
namespace updater {

// Adds the tool's entry (window 0, the program's version tag, user, empty
// busy list, configuration folder, own path) and answers true; false when the
// table cannot be opened, is full, or holds an entry of a running copy for
// the same configuration folder and version. The tool never removes an entry
// and never posts to another copy.
bool RegisterInstance();

}  // namespace updater
