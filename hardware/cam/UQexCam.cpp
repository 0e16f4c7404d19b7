/*
 * Talks to the CAM library in fixed byte buffers and turns its replies into TMMIObject values and
 * strings. The free functions build requests and parse replies without the library, while TQexCam
 * owns the loaded library, its entry pointers and the one device handle, all used under lock_. A
 * module calls StartCI first, passes the returned handle to the other calls, and ends with ExitCI,
 * which frees the library for another device. Menu traffic goes through MMIProcess: a request is
 * built, the library fills a zeroed reply, and a parser reads it where an answer is wanted.
 */
#include "hardware/cam/UQexCam.h"

#include <algorithm>

#include "hardware/cam/UDVBCIModule.h"
#include "platform/com/HResult.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Singleton.h"

namespace hardware {
namespace {

constexpr size_t kReplyKind = 4, kReplyLength = 5, kReplyPayload = 7;
constexpr size_t kRequestLength = 1, kRequestPayload = 3;
// The application name starts with the blank of byte 12 and ends at byte 510 at the latest.
constexpr size_t kNameStart = 12, kLastNameByte = 510;
constexpr uint8_t kCaPmtCmdOkDescrambling = 1;

// Low byte first: 2C 01 means 300. The value can reach 65535, far beyond the reply, so callers
// must clamp it before using it as a range.
size_t Declared(const TQexReply& reply) { return size_t(reply[kReplyLength] | reply[kReplyLength + 1] << 8); }

// The reply's payload: from byte 7, as long as its length field (+ extra) says and the reply holds.
rtl::ByteReader Payload(const TQexReply& reply, size_t extra = 0) {
  // At most 1017 bytes follow the header (1024 - 7), so a declared length of 5000 is cut to 1017.
  return rtl::ByteReader(
      std::span(reply).subspan(kReplyPayload, std::min(Declared(reply) + extra, kQexReplySize - kReplyPayload)));
}

// One zero-terminated text; false when the payload ended before its zero byte.
bool ReadText(rtl::ByteReader& in, std::string& text) {
  // On false, text still holds the characters read so far. Callers that ignore the result
  // therefore keep a cut-off title or name instead of losing it.
  text.clear();
  while (!in.atEnd()) {
    const char c = char(in.u8());
    if (c == 0) return true;
    text.push_back(c);
  }
  return false;
}

void SetText(TMMIText& field, const std::string& text) {
  // SetFieldText alone could fill all 256 bytes, so the cut to 255 keeps a terminator in the
  // field.
  SetFieldText(field, std::string_view(text).substr(0, MMITextSize - 1));
}

// Without the unsigned cast, accented characters from 0x80 up would be negative where char is
// signed, and would be trimmed as blanks.
bool Trimmed(char c) { return uint8_t(c) <= ' '; }

}  // namespace

// ---- Buffers -----------------------------------------------------------------------

std::string QexDeviceName(std::string_view name) {
  const size_t open = name.find('(');
  if (open == std::string_view::npos || open == 0) return std::string(name);
  // In "Tuner (2)" the parenthesis is at index 6, so 5 characters are kept and the blank before it
  // goes too.
  return std::string(name.substr(0, open - 1));
}

TQexRequest QexCommand(uint8_t command) {
  TQexRequest r{};
  r[0] = command;
  return r;
}

TQexRequest QexMenuAnswer(uint8_t item) {
  TQexRequest r = QexCommand(MMI_CMD_MENU_ANSWER);
  r[kRequestPayload] = item;
  return r;
}

TQexRequest QexEnquiryAnswer(uint8_t answerId, std::string_view text) {
  TQexRequest r = QexCommand(MMI_CMD_ENQUIRY_ANSWER);
  // Room is left for the three header bytes and the answer id, so at most 508 characters are sent.
  // The length counts the id as well: "1234" is sent with length 5.
  text = text.substr(0, kQexRequestSize - kRequestPayload - 1);
  const size_t length = text.size() + 1;
  r[kRequestLength] = uint8_t(length);
  r[kRequestLength + 1] = uint8_t(length >> 8);
  r[kRequestPayload] = answerId;
  std::copy(text.begin(), text.end(), r.begin() + kRequestPayload + 1);
  return r;
}

std::vector<uint8_t> QexPmtRequest(uint8_t listManagement, std::span<const uint8_t> section) {
  // A section over 1022 bytes is refused rather than cut, since a shortened section would no
  // longer be a valid PMT. The limit also keeps the size within the 16 bits SendPmt passes on.
  if (section.empty() || section.size() + 2 > kQexMaxPmtRequest) return {};
  std::vector<uint8_t> request;
  request.reserve(section.size() + 2);
  request.push_back(listManagement);
  request.push_back(kCaPmtCmdOkDescrambling);
  request.insert(request.end(), section.begin(), section.end());
  return request;
}

std::string QexTrimAnswer(std::string_view text) {
  while (!text.empty() && Trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && Trimmed(text.back())) text.remove_suffix(1);
  return std::string(text);
}

com::HRESULT ParseQexApplicationInfo(const TQexReply& reply, std::string& type, std::string& name) {
  type.clear();
  name.clear();
  if (reply[kReplyKind] != MMI_OBJ_APPLICATION_INFO) return com::E_FAIL;
  // The cap of 511 also keeps first() inside the 1024-byte reply, whatever length is declared.
  const size_t end = std::min(kReplyPayload + Declared(reply), kLastNameByte + 1);
  rtl::ByteReader in(std::span<const uint8_t>(reply).first(end));
  in.seek(kReplyPayload);
  const uint8_t appType = in.u8();
  type = appType == 1 ? "CA" : appType == 2 ? "EPG" : "NA";
  in.seek(kNameStart);
  ReadText(in, name);
  return com::S_OK;
}

com::HRESULT ParseQexMMIObject(const TQexReply& reply, TMMIObject& dst) {
  const uint8_t kind = reply[kReplyKind];
  if (kind == MMI_OBJ_NONE) return com::E_FAIL;
  dst = TMMIObject{};
  std::string text;
  if (kind == MMI_OBJ_ENQUIRY) {
    rtl::ByteReader in = Payload(reply);
    dst.Blind = (in.u8() & 1) ? -1 : 0;
    dst.AnswerLength = in.u8();
    ReadText(in, text);
    SetText(dst.EnquiryText, text);
    dst.Kind = mkEnquiry;
    return com::S_OK;
  }
  if (kind != MMI_OBJ_MENU && kind != MMI_OBJ_LIST) return com::E_FAIL;
  // The length counts the bytes after the item count.
  rtl::ByteReader in = Payload(reply, 1);
  const uint8_t count = in.u8();
  for (TMMIText* field : {&dst.Title, &dst.SubTitle, &dst.BottomLine}) {
    ReadText(in, text);
    SetText(*field, text);
  }
  // Each pass consumes at least one byte, so the loop ends even if the count is larger than the
  // number of texts present.
  while (!in.atEnd() && dst.ItemCount < count && size_t(dst.ItemCount) < MMIMaxItems)
    if (ReadText(in, text)) dst.AddItem(text);  // an item the payload cuts off is not counted
  dst.Kind = kind == MMI_OBJ_MENU ? mkMenu : mkList;
  return com::S_OK;
}

// ---- TQexCam -------------------------------------------------------------------------

std::vector<std::string> TQexCam::DefaultFiles() {
  std::vector<std::string> files;
  if (auto folder = rtl::ProgramFolder()) files.push_back(*folder + kLibraryName);
  files.push_back(kLibraryName);
  return files;
}

TQexCam::TQexCam(const std::vector<std::string>& files) {
  bool loaded = false;
  for (const std::string& file : files)
    if ((loaded = lib_.Load({file}, kEntryNames))) break;
  if (!loaded) {
    ClearEntries();
    return;
  }
  // The indices follow the order of kEntryNames. Changing one without the other would call a
  // library function through the wrong signature.
  start_ = lib_.EntryAs<TStart>(0);
  mmiProcess_ = lib_.EntryAs<TMMIProcess>(1);
  sendPmt_ = lib_.EntryAs<TSendPmt>(2);
  exit_ = lib_.EntryAs<TExit>(3);
  available_ = lib_.EntryAs<TAvailable>(4);
  unusable_ = !(start_ && mmiProcess_ && sendPmt_ && exit_ && available_);
}

TQexCam::~TQexCam() {
  // Clearing takes the lock, so a library call in progress finishes before the code is unloaded,
  // and no pointer into it remains.
  ClearEntries();
  lib_.Unload();
}

void TQexCam::ClearEntries() {
  std::lock_guard g(lock_);
  start_ = nullptr;
  mmiProcess_ = nullptr;
  sendPmt_ = nullptr;
  exit_ = nullptr;
  available_ = nullptr;
  unusable_ = true;
}

bool TQexCam::DeviceTaken() {
  std::lock_guard g(lock_);
  return device_ != nullptr;
}

void* TQexCam::StartCI(dshow::IBaseFilter* tunerFilter, std::string_view deviceName) {
  const std::u16string name = rtl::Utf8ToUtf16(QexDeviceName(deviceName));
  std::lock_guard g(lock_);
  // A failed start leaves device_ null, so a later attempt is not refused as taken.
  if (unusable_ || !start_ || device_) return nullptr;
  device_ = start_(tunerFilter, name.c_str());
  return device_;
}

void TQexCam::ExitCI(void* handle) {
  std::lock_guard g(lock_);
  if (!exit_ || (device_ && handle != device_)) return;  // the library's one device is someone else's
  exit_(handle);
  device_ = nullptr;
}

bool TQexCam::SendPmt(void* handle, std::span<const uint8_t> section, size_t count, size_t index) {
  if (!handle) return false;
  // The request is a private copy because the entry takes a non-const pointer. It is built before
  // locking, so the lock covers little more than the library call.
  std::vector<uint8_t> request = QexPmtRequest(CaPmtListManagement(index, count), section);
  if (request.empty()) return false;
  std::lock_guard g(lock_);
  if (!sendPmt_) return false;
  sendPmt_(handle, request.data(), uint16_t(request.size()));
  return true;
}

// The caller must hold lock_. The mutex is not recursive, so code already holding it must call
// this and not MMIProcess. S_OK means only that the call was made, as the entry returns nothing.
com::HRESULT TQexCam::MMIProcessLocked(void* handle, TQexRequest& request, TQexReply& reply) {
  if (!handle || !mmiProcess_) return com::E_FAIL;
  mmiProcess_(handle, request.data(), reply.data());
  return com::S_OK;
}

com::HRESULT TQexCam::MMIProcess(void* handle, TQexRequest& request, TQexReply& reply) {
  std::lock_guard g(lock_);
  return MMIProcessLocked(handle, request, reply);
}

void TQexCam::EnterMenu(void* handle) {
  TQexRequest request = QexCommand(MMI_CMD_ENTER_MENU);
  TQexReply reply{};
  MMIProcess(handle, request, reply);
}

void TQexCam::CloseMMI(void* handle) {
  TQexRequest request = QexCommand(MMI_CMD_CLOSE);
  TQexReply reply{};
  MMIProcess(handle, request, reply);
}

com::HRESULT TQexCam::GetApplicationInfo(void* handle, std::string& type, std::string& name) {
  type.clear();
  name.clear();
  TQexRequest request = QexCommand(MMI_CMD_APPLICATION_INFO);
  TQexReply reply{};
  if (com::FAILED(MMIProcess(handle, request, reply))) return com::E_FAIL;
  return ParseQexApplicationInfo(reply, type, name);
}

bool TQexCam::CamAvailable(void* handle) {
  if (!handle) return false;
  std::lock_guard g(lock_);
  return available_ && available_(handle) != 0;
}

com::HRESULT TQexCam::GetMMIObject(void* handle, TMMIObject& dst) {
  TQexRequest request = QexCommand(MMI_CMD_GET_OBJECT);
  // If the library writes nothing, the zeroed reply reads as MMI_OBJ_NONE, and the caller gets
  // E_FAIL with dst unchanged.
  TQexReply reply{};
  if (com::FAILED(MMIProcess(handle, request, reply))) return com::E_FAIL;
  return ParseQexMMIObject(reply, dst);
}

com::HRESULT TQexCam::SendMMIAnswer(void* handle, const TMMIObject& answer, bool cancel) {
  TQexRequest request;
  if (answer.Kind == mkMenu || answer.Kind == mkList) {
    request = QexMenuAnswer(cancel ? 0 : uint8_t(answer.Answer));
  } else if (answer.Kind == mkEnquiry) {
    request = cancel ? QexEnquiryAnswer(kQexAnswerCancel, "")
                     : QexEnquiryAnswer(kQexAnswerText, QexTrimAnswer(FieldText(answer.AnswerText)));
  } else {
    return com::E_FAIL;
  }
  TQexReply reply{};
  return MMIProcess(handle, request, reply);
}

// ---- The process-wide binding ---------------------------------------------------------

namespace {
// The function-local static is constructed on first call, so use does not depend on the
// initialization order of other globals.
rtl::TLazySingleton<TQexCam>& QexCamSingleton() {
  static rtl::TLazySingleton<TQexCam> instance;
  return instance;
}
}  // namespace

TQexCam& GetQexCam() { return QexCamSingleton().Get(); }

void FreeQexCam() { QexCamSingleton().Free(); }

}  // namespace hardware
