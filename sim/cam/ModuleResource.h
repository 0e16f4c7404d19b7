/*
 * Defines the vocabulary between the module's resources and the code that carries their APDUs. A
 * resource receives Opened, Apdu and Closed with the session concerned, and speaks by passing that
 * same handle back to IModuleServices.
 */
#pragma once
// What the module's resources (its ends of the application protocols) share:
// the resource ids, a session handle, and the module services a resource
// calls to speak.
#include <cstdint>
#include <vector>

#include "sim/cam/ModuleCoding.h"

namespace sim {

enum : uint32_t {
  RID_RESOURCE_MANAGER = 0x00010041, RID_APPLICATION_INFO = 0x00020041, RID_CA_SUPPORT = 0x00030041,
  RID_DATE_TIME = 0x00240041, RID_MMI = 0x00400041,
};

// Tags are held as plain numbers with their three bytes in sending order, 9F first.
enum : uint32_t {
  APDU_PROFILE_ENQ = 0x9F8010, APDU_PROFILE_REPLY = 0x9F8011, APDU_PROFILE_CHANGE = 0x9F8012,
  APDU_APPLICATION_INFO_ENQ = 0x9F8020, APDU_APPLICATION_INFO = 0x9F8021, APDU_ENTER_MENU = 0x9F8022,
  APDU_CA_INFO_ENQ = 0x9F8030, APDU_CA_INFO = 0x9F8031, APDU_CA_PMT = 0x9F8032, APDU_CA_PMT_REPLY = 0x9F8033,
  APDU_DATE_TIME_ENQ = 0x9F8440, APDU_DATE_TIME = 0x9F8441,
  APDU_CLOSE_MMI = 0x9F8800, APDU_DISPLAY_CONTROL = 0x9F8801, APDU_DISPLAY_REPLY = 0x9F8802,
  APDU_TEXT_LAST = 0x9F8803, APDU_ENQ = 0x9F8807, APDU_ANSW = 0x9F8808, APDU_MENU_LAST = 0x9F8809,
  APDU_MENU_ANSW = 0x9F880B, APDU_LIST_LAST = 0x9F880C,
};

// Equality compares both fields, so the same ssnb on two connections means two different sessions.
struct TSessionRef {
  uint8_t tcid = 0;
  uint16_t ssnb = 0;
  bool operator==(const TSessionRef&) const = default;
};

// OpenSession returns nothing: the session handle arrives later through the resource's Opened.
class IModuleServices {
public:
  virtual ~IModuleServices() = default;
  virtual void SendApdu(TSessionRef s, std::vector<uint8_t> apdu) = 0;
  virtual void OpenSession(uint8_t tcid, uint32_t resource) = 0;
  virtual void CloseSession(TSessionRef s) = 0;
};

// Opened and Closed do nothing by default, so a resource without session state needs just Apdu.
class TModuleResource {
public:
  virtual ~TModuleResource() = default;
  virtual void Opened(TSessionRef) {}
  virtual void Closed(TSessionRef) {}
  virtual void Apdu(TSessionRef s, const TApdu& apdu) = 0;
};

}  // namespace sim
