#pragma once
// What the resolvers take out of the web services' answers. Pure text
// routines: the pages come from outside and may hold anything.
#include <string>
#include <string_view>
#include <vector>

namespace playback {

// The station id of a radio directory page: after the first "?id=" up to the
// next double quote (to the end without one); "0" when there is no "?id=".
std::string StationIdOf(std::string_view page);
// The stream addresses of a tune-in play list: from its second line on, each
// line's text from "http://" to the line end, where that is a remote address.
std::vector<std::string> PlayListStreams(std::string_view playList);
// The stream of a video-info form answer for a quality index (0..5): by the
// itag preference "38", "37", "22", "35", "34", "18", the first present from
// the index on, else the nearest before it; empty when none.
std::string PickVideoStream(std::string_view info, int quality);
// The request signature and its expiry of a clip's load answer.
bool ClipSignature(std::string_view page, std::string& signature, std::string& expiry);
// The picture folder of a watch page: after "image_src", from "http" up to "thumbs".
bool ThumbnailPrefix(std::string_view page, std::string& prefix);
// The lyrics of a lyrics-service answer, its line feeds made CR LF.
std::string LyricsOf(std::string_view reply);

}  // namespace playback
