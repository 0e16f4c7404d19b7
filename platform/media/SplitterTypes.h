#pragma once
// The media type a splitter's output pin offers for a libavformat stream:
// one table from codec ids to subtypes and format blocks, with the codec's
// extra data where the decoders look for it.
#include <optional>

#include "platform/dshow/MediaType.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace media {

// nullopt for a stream no decoder here takes (subtitles, data, unknown codecs).
std::optional<dshow::MediaType> SplitterMediaType(const AVStream& stream);

}  // namespace media
