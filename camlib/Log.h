#pragma once
// The CI library's debug output. LOG_Trace takes the layers' diagnostic texts
// and drops them; LOG_Print and LOG_Debug lines go to the sink (the debugger
// output of the original). Without a sink they are dropped, unless
// KAVLET_DEBUG is set in the environment, which sends them to stderr.
#include <functional>
#include <string>

using TLogSink = std::function<void(const std::string& line)>;
void LOG_SetSink(TLogSink sink);  // {} restores the default

void LOG_Init();
void LOG_Trace(const char* text);
// "[mm/dd/yy hh:mm:ss : <tick>] <text>" and a line break; at most 2048 characters.
void LOG_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A text as it stands, without the prefix (a direct debugger string).
void LOG_Debug(const std::string& text);
