/*
 * Runs the layers of the module and decides which connection, session and resource each message
 * belongs to. Host units enter through the two FromHost methods and pass Dispatch into the
 * transport; they come back as callbacks, SPDUs going to the session layer and APDUs to the
 * resource that ResourceFor picks. What the resources send goes down again through the private
 * overloads, and the transport hands back the answer in the same call. Public methods take m_
 * once; callbacks and private methods run with it held and must not lock it again, as std::mutex
 * is not recursive. In main_ and second_, 0 means no such connection.
 */
#include "sim/cam/SimModule.h"

#include <algorithm>

#include "platform/rtl/Clock.h"

namespace sim {

// The callback given to ai_ names mmi_, which is constructed later, so nothing may run it during
// construction.
TSimModule::TSimModule(TSimModuleConfig config)
    : config_(std::move(config)),
      transport_(*this),
      sessions_(transport_, *this),
      rm_(
          *this,
          [this](uint8_t tcid) {
            // Worked out at each call, so a later Configure or a new second_ counts. On the main
            // connection the list stays empty.
            std::vector<uint32_t> ids;
            if (config_.privateResource && tcid == second_) ids.push_back(config_.privateResource);
            return ids;
          },
          [this](uint8_t tcid) { ProfileKnown(tcid); }),
      ai_(*this, config_, [this](uint8_t tcid) { mmi_.Start(tcid); }),
      ca_(*this, config_),
      dt_(*this, config_),
      mmi_(*this, config_),
      provider_(*this, true),
      client_(*this, false) {}

// ---- input

std::vector<std::vector<uint8_t>> TSimModule::FromHostLpdu(std::span<const uint8_t> lpdu, uint16_t bufferSize) {
  std::lock_guard g(m_);
  auto tpdu = link_.Join(lpdu);
  if (!tpdu) return {};
  const std::vector<uint8_t> answer = Dispatch(tpdu->tcid, tpdu->bytes);
  if (answer.empty()) return {};
  return TModuleLink::Cut(tpdu->tcid, answer, lpduSize_ ? lpduSize_ : bufferSize);
}

std::vector<uint8_t> TSimModule::FromHostTpdu(uint8_t tcid, std::span<const uint8_t> tpdu) {
  std::lock_guard g(m_);
  return Dispatch(tcid, tpdu);
}

std::vector<uint8_t> TSimModule::Dispatch(uint8_t tcid, std::span<const uint8_t> tpdu) {
  // A silenced TPDU never reaches the transport, so it changes no state there. With the clock at
  // 1000, SilenceFor(500) drops units up to tick 1499 and lets them through from 1500.
  if (rtl::Clock().TickCount64() < silentUntil_) return {};
  return transport_.FromHost(tcid, tpdu);
}

// A silence set by SilenceFor and the faults held in this class are not touched here, so they
// outlast the reset.
void TSimModule::Reset() {
  std::lock_guard g(m_);
  link_.Reset();
  transport_.Reset();
  sessions_.Reset();
  rm_.Reset();
  mmi_.Reset();
  provider_.Closed({});
  client_.Closed({});
  main_ = second_ = 0;
  requested_ = appsOpened_ = false;
}

// ---- transport events

void TSimModule::TcCreated(uint8_t tcid) {
  sessions_.TcDeleted(tcid);  // created again: what ran on it is gone
  rm_.Forget(tcid);
  // A repeated create of the main connection clears appsOpened_, so its application sessions are
  // opened anew. Another connection becomes second_ only if the module asked for one; otherwise it
  // just gets its resource manager session.
  if (main_ == 0 || tcid == main_) {
    main_ = tcid;
    appsOpened_ = false;
  } else if (requested_ && second_ == 0) {
    second_ = tcid;
  }
  sessions_.Open(tcid, RID_RESOURCE_MANAGER);
}

void TSimModule::TcDeleted(uint8_t tcid) {
  sessions_.TcDeleted(tcid);
  rm_.Forget(tcid);
  if (tcid == main_) {
    main_ = 0;
    appsOpened_ = false;
  }
  // Clearing requested_ lets the next profile on the main connection ask for a second one again.
  if (tcid == second_) {
    second_ = 0;
    requested_ = false;
  }
}

void TSimModule::SpduReceived(uint8_t tcid, std::vector<uint8_t> spdu) { sessions_.SpduReceived(tcid, spdu); }

// ---- session events

TModuleResource* TSimModule::ResourceFor(const TModuleSessionInfo& s) {
  // This test must come before the next one: an id such as 0xC0001041 has both top bits set and
  // would be turned away there. The side that opened the session decides between provider_ and
  // client_.
  if (config_.privateResource != 0 && s.resource == config_.privateResource)
    return s.byHost ? static_cast<TModuleResource*>(&provider_) : &client_;
  if ((s.resource >> 30) == 3) return nullptr;
  // Only bits 16 to 29 choose the resource, so type and version do not matter: 0x00400041 gives
  // 0x0040, the MMI.
  switch ((s.resource >> 16) & 0x3FFF) {
    case 0x0001: return &rm_;
    case 0x0002: return &ai_;
    case 0x0003: return &ca_;
    case 0x0024: return &dt_;
    case 0x0040: return &mmi_;
    default: return nullptr;
  }
}

void TSimModule::SessionOpened(const TModuleSessionInfo& s) {
  if (TModuleResource* r = ResourceFor(s)) r->Opened({s.tcid, s.ssnb});
}

void TSimModule::SessionClosed(const TModuleSessionInfo& s) {
  if (TModuleResource* r = ResourceFor(s)) r->Closed({s.tcid, s.ssnb});
}

void TSimModule::ApdusReceived(const TModuleSessionInfo& s, std::span<const uint8_t> apdus) {
  std::vector<TApdu> list;
  // A failed split counts as one error for the whole call, and what did reach the list is still
  // handled.
  if (!SplitApdus(apdus, list)) ++apduErrors_;
  TModuleResource* r = ResourceFor(s);
  for (const TApdu& a : list) {
    // Recorded before the resource acts on it, and also when no resource takes it.
    apdus_.push_back({s.tcid, s.ssnb, s.resource, {a.whole.begin(), a.whole.end()}});
    if (r) r->Apdu({s.tcid, s.ssnb}, a);
  }
}

bool TSimModule::Provides(uint8_t tcid, uint32_t resource) {
  return config_.privateResource != 0 && resource == config_.privateResource && tcid == second_;
}

// Runs for each profile the host reports, so every step here must bear repeating. Typically one
// profile triggers the request for the second connection and a later one, listing the private
// resource, the session to it.
void TSimModule::ProfileKnown(uint8_t tcid) {
  if (tcid != main_) return;
  if (!appsOpened_) {
    appsOpened_ = true;
    for (uint32_t id : config_.openAfterProfile) sessions_.Open(main_, id);
  }
  const uint32_t priv = config_.privateResource;
  if (priv == 0) return;
  if (second_ == 0 && !requested_) {
    // Set before the request, because TcCreated accepts a second connection only while this is
    // true.
    requested_ = true;
    transport_.RequestTc(main_);
  }
  const auto offered = rm_.HostResources(main_);
  // The two checks cover a session already open and one still being opened; without them a
  // repeated profile would open another.
  if (std::find(offered.begin(), offered.end(), priv) != offered.end() && !client_.Open() &&
      !sessions_.Opening(main_, priv))
    sessions_.Open(main_, priv);
}

// ---- services for the resources

void TSimModule::SendApdu(TSessionRef s, std::vector<uint8_t> apdu) {
  if (apduLengthDelta_ != 0 && apdu.size() > 3) {
    // Finds the last length byte behind the three tag bytes. A short length 0x05 sits at index 3;
    // for 0x82 0x01 0x00 the index is 3 + 2 = 5. An APDU of three bytes or fewer leaves the fault
    // pending for the next one.
    const size_t at = apdu[3] < 0x80 ? 3 : 3 + (apdu[3] & 0x7F);
    if (at < apdu.size()) apdu[at] = uint8_t(apdu[at] + apduLengthDelta_);
    apduLengthDelta_ = 0;
  }
  sessions_.Send(s.tcid, s.ssnb, apdu);
}

void TSimModule::OpenSession(uint8_t tcid, uint32_t resource) { sessions_.Open(tcid, resource); }

void TSimModule::CloseSession(TSessionRef s) { sessions_.Close(s.tcid, s.ssnb); }

// ---- set-up and actions

void TSimModule::Configure(const std::function<void(TSimModuleConfig&)>& edit) {
  std::lock_guard g(m_);
  edit(config_);
}

// The references lead straight into the module, so edit must not keep them, nor call a public
// method, which would lock m_ twice.
void TSimModule::EditFaults(const std::function<void(TModuleFaults)>& edit) {
  std::lock_guard g(m_);
  edit(TModuleFaults{transport_.Faults(), sessions_.Faults(), apduLengthDelta_, lpduSize_});
}

void TSimModule::SilenceFor(uint64_t ms) {
  std::lock_guard g(m_);
  const uint64_t now = rtl::Clock().TickCount64();
  // Stops at the maximum instead of wrapping, so a huge ms means silence without end; 0 ends a
  // silence at once.
  silentUntil_ = ms > UINT64_MAX - now ? UINT64_MAX : now + ms;
}

// The result is good only until the sessions change, so callers use it while they hold m_.
const TModuleSessionInfo* TSimModule::FirstSession(uint32_t resource, uint8_t tcid) const {
  for (const TModuleSessionInfo& s : sessions_.Sessions())
    if (s.resource == resource && (tcid == 0 || s.tcid == tcid)) return sessions_.Find(s.tcid, s.ssnb);
  return nullptr;
}

void TSimModule::OpenSession(uint32_t resource, uint8_t tcid) {
  std::lock_guard g(m_);
  sessions_.Open(Tc(tcid), resource);
}

void TSimModule::CloseSession(uint32_t resource, uint8_t tcid) {
  std::lock_guard g(m_);
  if (const TModuleSessionInfo* s = FirstSession(resource, tcid)) sessions_.Close(s->tcid, s->ssnb);
}

bool TSimModule::SendApdu(uint32_t resource, std::vector<uint8_t> apdus, uint8_t tcid) {
  std::lock_guard g(m_);
  const TModuleSessionInfo* s = FirstSession(resource, tcid);
  if (!s) return false;
  // Goes through the private overload, so a pending length fault hits this APDU too.
  SendApdu(TSessionRef{s->tcid, s->ssnb}, std::move(apdus));
  return true;
}

void TSimModule::SendSpdu(std::vector<uint8_t> spdu, uint8_t tcid) {
  std::lock_guard g(m_);
  sessions_.SendRaw(Tc(tcid), std::move(spdu));
}

void TSimModule::RequestTc(uint8_t tcid) {
  std::lock_guard g(m_);
  transport_.RequestTc(Tc(tcid));
}

void TSimModule::DeleteTc(uint8_t tcid) {
  std::lock_guard g(m_);
  transport_.DeleteTc(Tc(tcid));
}

void TSimModule::StartMmi() {
  std::lock_guard g(m_);
  mmi_.Start(main_);
}

// ---- observation

uint8_t TSimModule::MainTcid() const {
  std::lock_guard g(m_);
  return main_;
}
uint8_t TSimModule::SecondTcid() const {
  std::lock_guard g(m_);
  return second_;
}
std::vector<uint8_t> TSimModule::Connections() const {
  std::lock_guard g(m_);
  return transport_.Connections();
}
std::vector<TModuleSessionInfo> TSimModule::Sessions() const {
  std::lock_guard g(m_);
  return sessions_.Sessions();
}
bool TSimModule::HasSession(uint32_t resource) const {
  std::lock_guard g(m_);
  return FirstSession(resource) != nullptr;
}
std::vector<TModuleSessions::TRefusal> TSimModule::Refusals() const {
  std::lock_guard g(m_);
  return sessions_.Refusals();
}
std::vector<uint8_t> TSimModule::CloseStatuses() const {
  std::lock_guard g(m_);
  return sessions_.CloseStatuses();
}
std::vector<uint32_t> TSimModule::HostResources(uint8_t tcid) const {
  std::lock_guard g(m_);
  return rm_.HostResources(Tc(tcid));
}
std::vector<std::vector<uint8_t>> TSimModule::CaPmts() const {
  std::lock_guard g(m_);
  return ca_.CaPmts();
}
std::vector<TModuleDateTime::TReceived> TSimModule::DateTimes() const {
  std::lock_guard g(m_);
  return dt_.DateTimes();
}
std::vector<std::vector<uint8_t>> TSimModule::MmiAnswers() const {
  std::lock_guard g(m_);
  return mmi_.Answers();
}
int TSimModule::EnterMenus() const {
  std::lock_guard g(m_);
  return ai_.EnterMenus();
}
std::vector<std::vector<uint8_t>> TSimModule::PrivateApdus(bool provider) const {
  std::lock_guard g(m_);
  // The provider holds what came in on sessions the host opened, the client what came in on those
  // the module opened.
  return provider ? provider_.Received() : client_.Received();
}
std::vector<TSimModule::TRecordedApdu> TSimModule::ApdusFromHost() const {
  std::lock_guard g(m_);
  return apdus_;
}
std::vector<TModuleTransport::THostTpdu> TSimModule::HostTpdus() const {
  std::lock_guard g(m_);
  return transport_.HostTpdus();
}
std::vector<std::pair<uint8_t, uint8_t>> TSimModule::NewTcs() const {
  std::lock_guard g(m_);
  return transport_.NewTcs();
}
std::vector<uint8_t> TSimModule::TcErrors() const {
  std::lock_guard g(m_);
  return transport_.TcErrors();
}
TModuleErrors TSimModule::Errors() const {
  std::lock_guard g(m_);
  return {link_.Errors(), transport_.Errors(), sessions_.Errors(), apduErrors_};
}

}  // namespace sim
