/*
 * Answers the host's APDUs on the module's side of four resources. An object gets an APDU with its
 * session, builds the reply from the configuration or the APDU itself, and sends it on that
 * session through the services it was given. Date-time alone speaks first, when its session opens.
 * APDUs that are kept for later reading are copied, because the one passed in is only a view of
 * bytes owned elsewhere.
 */
#include "sim/cam/ModuleApplications.h"

#include "platform/rtl/ByteReader.h"
#include "platform/rtl/Clock.h"

namespace sim {

void TModuleAppInfo::Apdu(TSessionRef s, const TApdu& apdu) {
  if (apdu.tag == APDU_APPLICATION_INFO_ENQ) {
    const std::string& menu = config_.menuString;
    std::vector<uint8_t> body = {config_.applicationType,
                                 uint8_t(config_.manufacturer >> 8),
                                 uint8_t(config_.manufacturer),
                                 uint8_t(config_.manufacturerCode >> 8),
                                 uint8_t(config_.manufacturerCode),
                                 uint8_t(menu.size())};
    body.insert(body.end(), menu.begin(), menu.end());
    services_.SendApdu(s, MakeApdu(APDU_APPLICATION_INFO, body));
  } else if (apdu.tag == APDU_ENTER_MENU) {
    ++enterMenus_;
    enter_(s.tcid);
  }
}

namespace {

// ca_pmt_reply to a ca_pmt that asks (ca_pmt_cmd_id 3, query) in its programme
// or any stream loop; nothing for any other ca_pmt or one that does not parse.
std::vector<uint8_t> CaPmtReply(std::span<const uint8_t> body, uint8_t enable) {
  rtl::ByteReader r(body);
  r.u8();  // ca_pmt_list_management
  const uint16_t program = r.u16be();
  const uint8_t version = r.u8();
  const size_t programInfo = r.u16be() & 0x0FFF;
  // The first info byte is the command; it is peeked, not read, because it counts towards the
  // length skipped next.
  bool query = programInfo > 0 && r.remaining() > 0 && *r.current() == 0x03;
  r.skip(programInfo);
  std::vector<uint8_t> reply = {uint8_t(program >> 8), uint8_t(program), version, enable};
  while (r.ok() && !r.atEnd()) {
    r.u8();  // stream_type
    const uint16_t pid = r.u16be() & 0x1FFF;
    const size_t esInfo = r.u16be() & 0x0FFF;
    if (esInfo > 0 && r.remaining() > 0 && *r.current() == 0x03) query = true;
    r.skip(esInfo);
    // The three bits above the 13-bit PID are set to ones: PID 0x100 goes out as 0xE1 0x00.
    reply.insert(reply.end(), {uint8_t(0xE0 | pid >> 8), uint8_t(pid), enable});
  }
  // Input cut short clears ok(), which ends the loop, and no partial reply goes out.
  if (!r.ok() || !query) return {};
  return MakeApdu(APDU_CA_PMT_REPLY, reply);
}

}  // namespace

void TModuleCa::Apdu(TSessionRef s, const TApdu& apdu) {
  if (apdu.tag == APDU_CA_INFO_ENQ) {
    std::vector<uint8_t> body;
    for (uint16_t id : config_.caSystemIds) {
      body.push_back(uint8_t(id >> 8));
      body.push_back(uint8_t(id));
    }
    services_.SendApdu(s, MakeApdu(APDU_CA_INFO, body));
  } else if (apdu.tag == APDU_CA_PMT) {
    // Stored before parsing, so a ca_pmt that does not parse is kept too.
    caPmts_.emplace_back(apdu.whole.begin(), apdu.whole.end());
    if (auto reply = CaPmtReply(apdu.body, config_.caEnable); !reply.empty()) services_.SendApdu(s, std::move(reply));
  }
}

void TModuleDateTime::Opened(TSessionRef s) {
  services_.SendApdu(s, MakeApdu(APDU_DATE_TIME_ENQ, std::vector<uint8_t>{config_.dateTimeInterval}));
}

void TModuleDateTime::Apdu(TSessionRef, const TApdu& apdu) {
  if (apdu.tag == APDU_DATE_TIME)
    received_.push_back({rtl::Clock().TickCount64(), {apdu.whole.begin(), apdu.whole.end()}});
}

void TModulePrivate::Apdu(TSessionRef s, const TApdu& apdu) {
  received_.emplace_back(apdu.whole.begin(), apdu.whole.end());
  // Only the provider echoes; if both ends did, one APDU would go back and forth without end.
  if (provider_) services_.SendApdu(s, {apdu.whole.begin(), apdu.whole.end()});
}

}  // namespace sim
