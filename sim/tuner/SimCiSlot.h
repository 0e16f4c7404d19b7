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
};

struct SimMmiAnswer {
  int32_t kind = 0, answer = 0;
  std::string text;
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

  // ---- What the host did
  struct Record {
    std::vector<std::vector<uint8_t>> caPmts;  // as the driver received them
    int resets = 0, menuEntries = 0, menuCloses = 0, statusReads = 0;
    std::vector<SimMmiAnswer> answers;
  };
  Record Recorded();

  // ---- Driver side
  bool Present();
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

private:
  std::mutex m_;
  bool present_ = true;
  std::string camName_ = "Sim CAM";
  std::deque<SimMmi> queued_;
  std::optional<SimMmi> shown_;
  bool menuOpen_ = false;
  int failStatus_ = 0;
  Record record_;
};

}  // namespace sim
