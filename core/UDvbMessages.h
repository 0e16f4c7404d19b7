/*
 * Defines one private message number and the codes that its WParam carries to tell one
 * notification from another.
 */
#pragma once
// The program's private window messages.
#include "platform/win/Messages.h"

namespace core {

constexpr win::UINT WM_DVBNOTIFY = 0xB2C2;

// WParam codes of WM_DVBNOTIFY.
constexpr win::WPARAM DVBN_PORTAL_CHANGED = 1331;
constexpr win::WPARAM DVBN_PMT_READY = 1332;
constexpr win::WPARAM DVBN_CC_TEXT = 1333;
constexpr win::WPARAM DVBN_SUBTITLES_READY = 1334;
constexpr win::WPARAM DVBN_PMT_PID = 1335;
constexpr win::WPARAM DVBN_RENDER_STATE = 1336;
constexpr win::WPARAM DVBN_PORTAL_PID = 1340;
constexpr win::WPARAM DVBN_IDENTIFY = 4120;
constexpr win::WPARAM DVBN_KEY = 8197;
constexpr win::WPARAM DVBN_GET_CHANNEL = 8707;
constexpr win::WPARAM DVBN_SKIN_ACTION = 8708;
constexpr win::WPARAM DVBN_SHOW_CAM_MENU = 8709;
constexpr win::WPARAM DVBN_SHOW_RECORDER = 8710;
constexpr win::WPARAM DVBN_RECORDING_ENDED = 8711;
// This code and the next need more than 16 bits (0x45104 is 282884), so they must travel in a full
// WPARAM; cut to a word, this one would become 0x5104.
constexpr win::WPARAM DVBN_ADD_PID = 0x45104;
constexpr win::WPARAM DVBN_REMOVE_PID = 0x45105;

}  // namespace core
