#pragma once
// How the simulated module presents itself: its application, CA systems,
// date-time wish, MMI script and the resources it opens or provides.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/cam/ModuleResource.h"

namespace sim {

// One MMI object the module shows the host.
struct TMmiObject {
  enum class TKind { Menu, List, Enquiry };
  TKind kind = TKind::Menu;
  std::string title, subtitle, bottom;  // menu and list
  std::vector<std::string> items;
  bool blind = false;                   // enquiry
  uint8_t answerLength = 0;
  std::string text;
  std::vector<uint8_t> raw;             // when set, sent as it is instead (faults)

  static TMmiObject Menu(std::string title, std::string subtitle, std::string bottom, std::vector<std::string> items);
  static TMmiObject List(std::string title, std::string subtitle, std::string bottom, std::vector<std::string> items);
  static TMmiObject Enquiry(std::string text, uint8_t answerLength, bool blind = false);
  static TMmiObject Raw(std::vector<uint8_t> apdu);
  std::vector<uint8_t> Apdu() const;
};

struct TSimModuleConfig {
  // application_info
  uint8_t applicationType = 0x01;  // conditional access
  uint16_t manufacturer = 0x5343;
  uint16_t manufacturerCode = 0x0100;
  std::string menuString = "Sim CAM";
  // ca_info
  std::vector<uint16_t> caSystemIds = {0x0100};
  // ca_pmt_reply to a ca_pmt whose ca_pmt_cmd_id is query: CA_enable_flag and
  // CA_enable for the programme and every stream (0x81: descrambling possible).
  uint8_t caEnable = 0x81;
  // date_time_enq: seconds between the host's date_time (0: once)
  uint8_t dateTimeInterval = 0;
  // Sessions the main application opens once the host's profile is known.
  std::vector<uint32_t> openAfterProfile = {RID_APPLICATION_INFO, RID_CA_SUPPORT, RID_DATE_TIME};
  // Played after enter_menu (or StartMmi): each answer brings the next object.
  std::vector<TMmiObject> mmiScript;
  bool mmiDisplayControl = true;   // set_mmi_mode high level before the first object
  bool closeMmiAfterScript = true; // close_mmi and close the session after the last answer
  // Non-zero: a private resource (0xC0000000 and up) the module provides on a
  // second transport connection it asks for once the main one has its profile;
  // the main application then opens a session to it through the host.
  uint32_t privateResource = 0;
};

}  // namespace sim
