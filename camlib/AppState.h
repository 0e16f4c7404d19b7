#pragma once
// What the exports read of the application layer (application information,
// CA support, date-time, MMI) and the requests they hand to it. The resources
// fill this state as the CAM reports; until they run it stays empty, and
// requests that need a session report failure.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TApplicationInfo {
  uint8_t applicationType = 0;
  uint16_t manufacturer = 0;
  uint16_t manufacturerCode = 0;
  std::string menuString;  // at most 64 bytes are used
};

enum : uint8_t { MMI_OBJECT_NONE = 0, MMI_OBJECT_ENQUIRY = 7, MMI_OBJECT_MENU = 10, MMI_OBJECT_LIST = 12 };
struct TMmiObject {
  uint8_t kind = MMI_OBJECT_NONE;
  std::vector<uint8_t> payload;
};

// Application information, CA support and date-time.
bool AI_CaInfoArrived();
TApplicationInfo AI_ApplicationInfo();
std::vector<uint16_t> AI_CaSystemIds();
uint8_t AI_DateTimeInterval();
bool AI_EnterMenu();  // to the first application that reported its information
// Keeps the CA PMT request as the current one and sends it when the CAM is ready.
bool SetProgramMapSessionToApplication(const uint8_t* request, uint16_t length);
std::vector<uint8_t> AI_CurrentPmt();

// MMI.
TMmiObject MMI_PendingObject();
void MMI_ClearPending();
bool MMI_SessionOpen();
bool MMI_SendAnswer(uint8_t answerId, const uint8_t* text, uint16_t length);
bool MMI_SendMenuAnswer(uint8_t choice);
bool MMI_SendClose();

// Filled by the resources (and by tests).
void AI_SetApplicationInfo(const TApplicationInfo& info);
void AI_SetCaInfo(const std::vector<uint16_t>& caSystemIds);
void AI_SetDateTimeInterval(uint8_t seconds);
void MMI_SetPending(const TMmiObject& object);
void AI_ResetState();

// Requests the exports made, oldest first ("enter_menu", "answ", "menu_answ", "close_mmi").
std::vector<std::string> AI_Requests();
