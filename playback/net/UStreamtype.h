#pragma once
// What an address given to the media-file player holds: a playable stream,
// a reference to one (an "mms" address, an ASF reference, a play list), or
// nothing usable. Runs on the caller's thread and blocks for its requests.
#include <string>
#include <string_view>

#include "playback/net/UHttpHelpers.h"

namespace playback {

enum TStreamKind : int {
  skNone = 0,       // not an address, or nothing found
  skFetchFailed = 1,
  skStream = 2,
  skReference = 3,
};

// The file-type probe's fetch; the same routine as HttpRequest.
inline com::HRESULT HttpGet(const std::string& address, std::string& body, uint32_t maxBytes) {
  return HttpRequest(address, body, maxBytes);
}

// The kind of the address; a reference found in a play list replaces it.
int ProbeStreamType(std::string& address);
// Takes the "<ref ... href" reference out of text (following it once more
// when it is not itself an mms or ASF address). False when there is none.
bool ParseStreamReference(std::string_view text, std::string& address, int& kind);
// The quoted value of the first "<ref ... href" in text; empty unless it is
// an address a remote answer may name (IsRemoteStreamUrl).
std::string StreamReferenceTarget(std::string_view text);
// The first value of a reference file of key and value lines, up to its line
// end; empty unless it is such an address.
std::string ReferenceFileValue(std::string_view text);
// Whether the player can open the address without probing it first.
bool CanOpenDirectly(std::string_view address, std::string_view extension);

}  // namespace playback
