#pragma once
// Puts the media filters into the class table and the filter mapper, with
// the names, class ids, pin types and merits a graph looks for: the MPEG
// video, H.264, MPEG audio, AC-3 and AAC decoders, the Null Renderer and the
// sample recorder. Once per process (again is harmless); also registers the
// DirectShow classes themselves.
namespace media {

void RegisterMediaFilters();

}  // namespace media
