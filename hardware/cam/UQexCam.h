#pragma once
// The binding of the program's own CAM library (Kavlet.dll, loaded by file
// name): its five C entry points, and the request and reply buffers exchanged
// with them, written and read field by field.
//
// Threads: every call into the library is made under one lock, so the calls of
// several modules never overlap inside it. The library serves one device per
// process: a start for a second device would take over the first one's CI
// access and end its tasks, so the binding refuses it while a device is held.
#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/cam/UMMIObject.h"
#include "hardware/vendorlib/UVendorLibrary.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/GraphInterfaces.h"

namespace hardware {

// CI_MMI_REQUEST: [0] command, [1..2] payload length (LE, enquiry answers only), [3..] payload.
constexpr size_t kQexRequestSize = 512;
// CI_MMI_REPLY: [4] kind, [5..6] payload length (LE), [7..] payload.
constexpr size_t kQexReplySize = 1024;
// The most a CI_PMT_REQUEST (two header bytes and the section) may hold.
constexpr size_t kQexMaxPmtRequest = 1024;

enum : uint8_t {
  MMI_CMD_APPLICATION_INFO = 1,
  MMI_CMD_ENQUIRY_ANSWER = 8,
  MMI_CMD_ENTER_MENU = 9,
  MMI_CMD_MENU_ANSWER = 11,
  MMI_CMD_GET_OBJECT = 13,
  MMI_CMD_CLOSE = 14,
};
enum : uint8_t { MMI_OBJ_NONE = 0, MMI_OBJ_APPLICATION_INFO = 1, MMI_OBJ_ENQUIRY = 7, MMI_OBJ_MENU = 10, MMI_OBJ_LIST = 12 };
// answ_id of an enquiry answer.
enum : uint8_t { kQexAnswerCancel = 0, kQexAnswerText = 1 };

using TQexRequest = std::array<uint8_t, kQexRequestSize>;
using TQexReply = std::array<uint8_t, kQexReplySize>;

// ---- Buffers (no library needed) ----------------------------------------------------

// The device name without the numbering suffix the registry gives like
// devices ("Tuner (2)" -> "Tuner"); a name that begins with "(" stays whole.
std::string QexDeviceName(std::string_view name);
// A zeroed request with only a command.
TQexRequest QexCommand(uint8_t command);
TQexRequest QexMenuAnswer(uint8_t item);
// Answer id and text, the text cut to what the request holds.
TQexRequest QexEnquiryAnswer(uint8_t answerId, std::string_view text);
// List management, command id 1, the section; empty when it would pass the library's limit.
std::vector<uint8_t> QexPmtRequest(uint8_t listManagement, std::span<const uint8_t> section);
// The enquiry answer as sent: blanks and control characters gone at both ends.
std::string QexTrimAnswer(std::string_view text);
// Application information: type "CA", "EPG" or "NA", and the name from byte 12
// (its leading blank included). E_FAIL for another kind.
com::HRESULT ParseQexApplicationInfo(const TQexReply& reply, std::string& type, std::string& name);
// A menu, list or enquiry. Kind 0: E_FAIL, dst untouched; another unknown
// kind: E_FAIL, dst zeroed. Texts end at their zero byte, the payload length
// and the reply's end, whichever comes first.
com::HRESULT ParseQexMMIObject(const TQexReply& reply, TMMIObject& dst);

// ---- The library ------------------------------------------------------------------

class TQexCam {
public:
  static constexpr char kLibraryName[] = "Kavlet.dll";
  static constexpr std::array<const char*, 5> kEntryNames = {"On_Start_CI", "Qex_ci_MMI_Process", "Qex_ci_SendPmt",
                                                             "On_Exit_CI", "Camavailable"};

  // The program folder's copy first, then the plain name.
  static std::vector<std::string> DefaultFiles();
  // Loads the first of the files that loads and binds the five entries.
  explicit TQexCam(const std::vector<std::string>& files = DefaultFiles());
  ~TQexCam();
  TQexCam(const TQexCam&) = delete;
  TQexCam& operator=(const TQexCam&) = delete;

  // Not loaded, or an entry is missing: no module may start the library.
  bool Unusable() const { return unusable_; }
  void ClearEntries();
  // Another device holds the library; a start now is refused.
  bool DeviceTaken();

  // Null when an entry is missing, the library fails, or another device holds it.
  void* StartCI(dshow::IBaseFilter* tunerFilter, std::string_view deviceName);
  // Leaves the held device alone unless handle is the one it was started with.
  void ExitCI(void* handle);
  // Entry index of count in one pass. False when nothing was handed over
  // (null handle, missing entry, section too long).
  bool SendPmt(void* handle, std::span<const uint8_t> section, size_t count, size_t index);
  com::HRESULT MMIProcess(void* handle, TQexRequest& request, TQexReply& reply);
  void EnterMenu(void* handle);
  void CloseMMI(void* handle);
  com::HRESULT GetApplicationInfo(void* handle, std::string& type, std::string& name);
  bool CamAvailable(void* handle);
  com::HRESULT GetMMIObject(void* handle, TMMIObject& dst);
  // A menu or list answers with the chosen item (0 on cancel), an enquiry
  // with its trimmed text (answer id 0 and no text on cancel).
  com::HRESULT SendMMIAnswer(void* handle, const TMMIObject& answer, bool cancel = false);

private:
  using TStart = void* (*)(void*, const char16_t*);
  using TMMIProcess = void (*)(void*, uint8_t*, uint8_t*);
  using TSendPmt = void (*)(void*, uint8_t*, uint16_t);
  using TExit = void (*)(void*);
  using TAvailable = uint8_t (*)(void*);

  com::HRESULT MMIProcessLocked(void* handle, TQexRequest& request, TQexReply& reply);

  std::mutex lock_;  // around every library call
  TVendorLibrary lib_;
  TStart start_ = nullptr;
  TMMIProcess mmiProcess_ = nullptr;
  TSendPmt sendPmt_ = nullptr;
  TExit exit_ = nullptr;
  TAvailable available_ = nullptr;
  bool unusable_ = true;
  void* device_ = nullptr;  // the handle of the device the library serves; guarded by lock_
};

// The process-wide binding, loaded on first use.
TQexCam& GetQexCam();
// Program end, after every device is closed: entries cleared, library unloaded.
void FreeQexCam();

}  // namespace hardware
