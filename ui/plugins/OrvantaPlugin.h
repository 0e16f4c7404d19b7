/* The interface between the program and its plugin libraries: shared objects
   in the program's Plugins folder, built against this header (plain C).

   Every library exports OrvantaPluginInterfaceVersion returning
   ORVANTA_PLUGIN_INTERFACE_VERSION; a library of another version (or none)
   is not used. Addresses and handles are pointer-sized. Texts are
   zero-terminated UTF-8 owned by the library. All calls come on the
   program's user-interface thread; PID callbacks on a tuner's capture
   thread. Menus are filled through the program's native menu functions
   (platform/vcl/menus/NativeMenu.h), which the program exports. */
#ifndef ORVANTA_PLUGIN_H
#define ORVANTA_PLUGIN_H

#include <stdint.h>

#include "platform/vcl/menus/NativeMenu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ORVANTA_PLUGIN_INTERFACE_VERSION 2u

/* Program events passed to EventMsg. */
enum {
  PE_SHUTDOWN = 0,          /* parameter NULL */
  PE_CHANNEL_STARTED = 999, /* parameter: const OrvantaTuningRec* of the started channel */
  PE_VIDEO_STOPPED = 1001   /* parameter NULL */
};

/* A window handle of the program (the main window, a parent for dialogs). */
typedef uintptr_t OrvantaWindow;

/* The tuning record of a service: 52 bytes, packed, little-endian; the
   reserved bytes are 0. */
#pragma pack(push, 1)
typedef struct OrvantaTuningRec {
  uint8_t TunerType; /* 0 cable, 1 satellite, 2 terrestrial, 3 ATSC */
  uint8_t Group;
  uint8_t Reserved2;
  uint8_t Encrypted;
  uint32_t Frequency; /* satellite MHz, others kHz */
  uint32_t Symbolrate;
  uint16_t LNB;
  uint16_t PMTPID;
  uint8_t Volume;
  uint8_t Reserved17;
  uint8_t SatModulation;
  uint8_t AC3; /* low nibble audio type, high nibble video type */
  uint8_t FEC;
  uint8_t Audiochannel;
  uint8_t Reserved22[2];
  uint8_t Polarity;
  uint8_t Reserved25;
  uint16_t OrbitalPos;
  uint8_t LNBSelection;
  uint8_t EPGFlag;
  uint16_t DiSEqCValue;
  uint8_t DiseqC;
  char Language[3];
  uint16_t APID;
  uint8_t Reserved38[2];
  uint16_t VPID;
  uint16_t StreamID;
  uint16_t TelePID;
  uint16_t NetworkID;
  uint16_t SID;
  uint16_t PCRPID;
} OrvantaTuningRec;
#pragma pack(pop)

/* Records a plugin hands to the main window by address in the LParam of the
   private message (the plugin commands DVBN_ADD_PID, DVBN_REMOVE_PID and
   DVBN_GET_CHANNEL). */
typedef void (*OrvantaPidProc)(const uint8_t* packet); /* one 188-byte packet */
typedef struct OrvantaPidRequest {
  uint16_t Pid;
  OrvantaPidProc Callback; /* called on the tuner's capture thread */
  uint8_t Priority;        /* not read on removal */
} OrvantaPidRequest;
typedef struct OrvantaChannelInfo {
  int32_t ChannelNumber;
  const char* Name; /* valid until the next request or channel change */
} OrvantaChannelInfo;

/* The key callback an input library is given: (source name, key text). */
typedef void (*OrvantaInputKeyCallback)(const char* source, const char* key);

/* Entry points a library may export (C names). Every library: */
typedef uint32_t (*OrvantaPluginInterfaceVersionProc)(void); /* "OrvantaPluginInterfaceVersion", required */
typedef const char* (*OrvantaLibTypProc)(void);              /* "LibTyp": "Plugin" or "Input", required */
typedef const char* (*OrvantaPluginNameProc)(void);          /* "PluginName" */
/* "Plugin" kind (its PluginName must start with a capital S): */
typedef int32_t (*OrvantaPluginPriorityProc)(void);                        /* "PluginPriority", highest first */
typedef void (*OrvantaSetAppHandleProc)(OrvantaWindow window, int32_t value); /* "SetAppHandle" */
typedef void (*OrvantaSetMenuHandleProc)(HMENU menu);                      /* "SetMenuHandle": fill it */
typedef void (*OrvantaMenuItemClickProc)(int32_t commandId);               /* "MenuItemClick" */
typedef int32_t (*OrvantaEventMsgProc)(int32_t event, void* parameter);    /* "EventMsg": non-zero = handled */
/* "Input" kind: */
typedef void (*OrvantaSetCallbackProc)(OrvantaWindow window, OrvantaInputKeyCallback callback); /* "SetCallback" */
typedef void (*OrvantaShowSettingsProc)(OrvantaWindow parent); /* "ShowSettings" */

#ifdef __cplusplus
}
#endif

#endif
