#include "sim/cam/ModuleApplications.h"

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

void TModuleCa::Apdu(TSessionRef s, const TApdu& apdu) {
  if (apdu.tag == APDU_CA_INFO_ENQ) {
    std::vector<uint8_t> body;
    for (uint16_t id : config_.caSystemIds) {
      body.push_back(uint8_t(id >> 8));
      body.push_back(uint8_t(id));
    }
    services_.SendApdu(s, MakeApdu(APDU_CA_INFO, body));
  } else if (apdu.tag == APDU_CA_PMT) {
    caPmts_.emplace_back(apdu.whole.begin(), apdu.whole.end());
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
  if (provider_) services_.SendApdu(s, {apdu.whole.begin(), apdu.whole.end()});
}

}  // namespace sim
