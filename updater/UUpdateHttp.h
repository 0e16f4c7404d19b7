#pragma once
// Downloads of the update tool: the update list and the update files.
#include <string>

namespace updater {

// The body of url; false when the url is empty, the server answers with a
// status other than 200 or 302, or the body arrives cut short (a partial
// download is never installed). An address without a scheme gets "http://";
// an https address is fetched as https.
bool HttpGetToStream(const std::string& url, std::string& stream);
// The body as text; empty on any failure.
std::string HttpGetText(const std::string& url);

}  // namespace updater
