// A copy of the program for the instance-table tests: registers in the table
// and answers commands read line by line from stdin, one answer line each.
// Its own arguments are the command line it hands over on a refused start.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "core/UInstanceTable.h"
#include "platform/win/Atoms.h"
#include "platform/win/HiddenWindow.h"

namespace {

std::string g_received;  // texts of WM_INSTANCE_COMMANDLINE, '\r' shown as '|'

void MainWindow(win::TMessage& m) {
  if (m.Msg != core::WM_INSTANCE_COMMANDLINE) return;
  const auto atom = win::ATOM(m.WParam);
  std::string text = win::GlobalGetAtomName(atom);
  win::GlobalDeleteAtom(atom);
  for (char& c : text)
    if (c == '\r') c = '|';
  g_received += (g_received.empty() ? "" : ";") + text;
}

}  // namespace

int main() {
  win::HWND window{};
  std::string line;
  while (std::getline(std::cin, line)) {
    const size_t space = line.find(' ');
    const std::string cmd = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    std::string answer = "ok";
    if (cmd == "register") {
      answer = core::RegisterInstance() ? "1" : "0";
    } else if (cmd == "window") {
      window = win::AllocateHWnd(MainWindow);
      core::SetInstanceWindow(window);
    } else if (cmd == "test" || cmd == "claim" || cmd == "release") {
      const int mode = cmd == "test" ? core::bdTest : cmd == "claim" ? core::bdClaim : core::bdRelease;
      answer = core::UpdateBusyDevices(arg, mode) ? "1" : "0";
    } else if (cmd == "received") {  // handles what has arrived within arg ms
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(arg));
      do {
        win::ProcessMessages();
        if (!g_received.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } while (std::chrono::steady_clock::now() < until);
      answer = "[" + g_received + "]";
      g_received.clear();
    } else if (cmd == "unregister") {
      core::UnregisterInstance();
    } else if (cmd == "crash") {
      _exit(3);
    } else if (cmd == "quit") {
      core::UnregisterInstance();
      if (window) win::DeallocateHWnd(window);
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
