#pragma once
// The CI slot behind a simulated tuner driver's CI properties: a scripted CAM
// that shows queued menus, takes answers and records every CA PMT, reset and
// menu call. Driver personalities work it; tests script and inspect it.
// Thread-safe: the program calls on its own threads, tests on theirs.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// A menu (1), list (2) or enquiry (3) the CAM shows.
struct SimMmi {
  int32_t kind = 1;
  std::string title, subTitle, bottomLine;
  std::vector<std::string> items{};
  std::string enquiry{};
  int32_t blind = 0, answerLength = 0;
  int32_t itemCount = -1;  // the count a driver reports for a menu or list; -1: the items'
};

struct SimMmiAnswer {
  int32_t kind = 0, answer = 0;
  std::string text;
  uint32_t menuId = 0;  // drivers that number their objects
};

class SimCiSlot {
public:
  // ---- Script
  void SetPresent(bool present);
  void SetCamName(std::string name);
  // Shown when the host enters the menu, or at once while a menu is open.
  void QueueMmi(SimMmi mmi);
  // The next n status reads fail with the driver's general failure.
  void FailStatusReads(int n);
  // A driver's own CI state word in place of the one presence gives; -1 restores that.
  void SetStateWord(int32_t state);

  // ---- What the host did
  struct Record {
    std::vector<std::vector<uint8_t>> caPmts;  // as the driver received them
    int resets = 0, menuEntries = 0, menuCloses = 0, statusReads = 0;
    std::vector<SimMmiAnswer> answers;
    std::vector<int32_t> programs;  // program numbers named for descrambling
  };
  Record Recorded();

  // ---- Driver side
  bool Present();
  int32_t StateWord(int32_t whenPresent);
  std::string CamName();
  void Reset();
  // False when the status read is to fail.
  bool ReadStatus();
  void EnterMenu();
  void CloseMenu();
  // The object shown and not yet fetched, if any.
  std::optional<SimMmi> PendingMmi();
  std::optional<SimMmi> TakeMmi();
  void Answer(SimMmiAnswer answer);
  void ReceiveCaPmt(std::vector<uint8_t> caPmt);
  void DecryptProgram(int32_t programNumber);

private:
  std::mutex m_;
  bool present_ = true;
  std::string camName_ = "Sim CAM";
  std::deque<SimMmi> queued_;
  std::optional<SimMmi> shown_;
  bool menuOpen_ = false;
  int failStatus_ = 0;
  int32_t stateWord_ = -1;
  Record record_;
};

}  // namespace sim
