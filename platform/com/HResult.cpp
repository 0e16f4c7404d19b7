// Message texts of HRESULTs, in place of the system's message table.
#include "platform/com/HResult.h"

#include <cstdio>

namespace com {

namespace {

// One table row, pairing a result code with its English text. Rows are compile-time constants, so
// the table needs no set-up at start and can be read from several threads without a lock.
struct TMessage {
  // The whole value is the key, for success codes as well as failures; severity and facility are
  // not looked at separately. A code that another component defines with the same number therefore
  // gets the text listed here.
  HRESULT hr;
  // Points to a string literal, which lives as long as the program, so nothing is freed. It must
  // not be null, since SysErrorMessage builds a std::string from it, and must not be empty, since
  // HResultText takes an empty text to mean that the code is not listed.
  const char* text;
};

// The rows run from general COM codes through the VFW_S_ successes and VFW_E_ failures to the
// Direct3D and presentation codes, but the grouping only helps the reader: the search does not
// need sorted values. Order counts only if two names share a number, when the earlier row wins and
// the later one is not reached. Take care with names that look alike: VFW_S_DUPLICATE_NAME reports
// a filter added under a changed name, while VFW_E_DUPLICATE_NAME reports that adding it failed.
constexpr TMessage kMessages[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "The operation completed with a false result."},
    {E_NOTIMPL, "Not implemented."},
    {E_NOINTERFACE, "No such interface supported."},
    {E_POINTER, "Invalid pointer."},
    {E_ABORT, "Operation aborted."},
    {E_FAIL, "Unspecified error."},
    {E_UNEXPECTED, "Catastrophic failure."},
    {E_ACCESSDENIED, "Access is denied."},
    {E_HANDLE, "The handle is invalid."},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {E_PENDING, "The data necessary to complete this operation is not yet available."},
    {E_PROP_ID_UNSUPPORTED, "Element not found."},
    {E_PROP_SET_UNSUPPORTED, "The property set specified is not supported."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation."},
    {CLASS_E_CLASSNOTAVAILABLE, "Class factory cannot supply the requested class."},
    {REGDB_E_CLASSNOTREG, "Class not registered."},
    {MK_E_UNAVAILABLE, "Operation unavailable."},
    {MK_E_NOOBJECT, "The object could not be found."},
    {VFW_S_NO_MORE_ITEMS, "The end of the list has been reached."},
    {VFW_S_DUPLICATE_NAME, "An attempt to add a filter with a duplicate name succeeded with a modified name."},
    {VFW_S_STATE_INTERMEDIATE, "The state transition has not completed."},
    {VFW_S_PARTIAL_RENDER, "Some of the streams in this movie are in an unsupported format."},
    {VFW_S_CONNECTIONS_DEFERRED, "Some connections have failed and have been deferred."},
    {VFW_S_MEDIA_TYPE_IGNORED, "The media type of the connection was ignored."},
    {VFW_S_VIDEO_NOT_RENDERED, "The video could not be rendered."},
    {VFW_S_AUDIO_NOT_RENDERED, "The audio could not be rendered."},
    {VFW_S_STREAM_OFF, "The stream has been turned off."},
    {VFW_S_CANT_CUE, "The graph can't be cued because of lack of or corrupt data."},
    {VFW_S_NO_STOP_TIME, "The stop time for the sample was not set."},
    {VFW_E_INVALIDMEDIATYPE, "An invalid media type was specified."},
    {VFW_E_INVALIDSUBTYPE, "An invalid media subtype was specified."},
    {VFW_E_NEED_OWNER, "This object can only be created as an aggregated object."},
    {VFW_E_ENUM_OUT_OF_SYNC, "The enumerator has become invalid."},
    {VFW_E_ALREADY_CONNECTED, "At least one of the pins involved in the operation is already connected."},
    {VFW_E_FILTER_ACTIVE, "This operation cannot be performed because the filter is active."},
    {VFW_E_NO_TYPES, "One of the specified pins supports no media types."},
    {VFW_E_NO_ACCEPTABLE_TYPES, "There is no common media type between these pins."},
    {VFW_E_INVALID_DIRECTION, "Two pins of the same direction cannot be connected together."},
    {VFW_E_NOT_CONNECTED, "The operation cannot be performed because the pins are not connected."},
    {VFW_E_NO_ALLOCATOR, "No sample buffer allocator is available."},
    {VFW_E_RUNTIME_ERROR, "A run-time error occurred."},
    {VFW_E_BUFFER_NOTSET, "No buffer space has been set."},
    {VFW_E_BUFFER_OVERFLOW, "The buffer is not big enough."},
    {VFW_E_BADALIGN, "An invalid alignment was specified."},
    {VFW_E_ALREADY_COMMITTED, "Cannot change allocated memory while the filter is active."},
    {VFW_E_BUFFERS_OUTSTANDING, "One or more buffers are still active."},
    {VFW_E_NOT_COMMITTED, "Cannot allocate a sample when the allocator is not active."},
    {VFW_E_SIZENOTSET, "Cannot allocate memory because no size has been set."},
    {VFW_E_NO_CLOCK, "Cannot lock for synchronization because no clock has been defined."},
    {VFW_E_NO_SINK, "Quality messages could not be sent because no quality sink has been defined."},
    {VFW_E_NO_INTERFACE, "A required interface has not been implemented."},
    {VFW_E_NOT_FOUND, "An object or name was not found."},
    {VFW_E_CANNOT_CONNECT, "No combination of intermediate filters could be found to make the connection."},
    {VFW_E_CANNOT_RENDER, "No combination of filters could be found to render the stream."},
    {VFW_E_CHANGING_FORMAT, "Could not change formats dynamically."},
    {VFW_E_STATE_CHANGED, "The state changed while waiting to process the sample."},
    {VFW_E_NOT_STOPPED, "The operation could not be performed because the filter is not stopped."},
    {VFW_E_NOT_PAUSED, "The operation could not be performed because the filter is not paused."},
    {VFW_E_NOT_RUNNING, "The operation could not be performed because the filter is not running."},
    {VFW_E_WRONG_STATE, "The operation could not be performed because the filter is in the wrong state."},
    {VFW_E_START_TIME_AFTER_END, "The sample start time is after the sample end time."},
    {VFW_E_INVALID_RECT, "The supplied rectangle is invalid."},
    {VFW_E_TYPE_NOT_ACCEPTED, "This pin cannot use the supplied media type."},
    {VFW_E_SAMPLE_REJECTED, "This sample cannot be rendered."},
    {VFW_E_SAMPLE_REJECTED_EOS, "This sample cannot be rendered because the end of the stream has been reached."},
    {VFW_E_DUPLICATE_NAME, "An attempt to add a filter with a duplicate name failed."},
    {VFW_E_TIMEOUT, "A time-out has expired."},
    {VFW_E_INVALID_FILE_FORMAT, "The file format is invalid."},
    {VFW_E_ENUM_OUT_OF_RANGE, "The list has already been exhausted."},
    {VFW_E_CIRCULAR_GRAPH, "The filter graph is circular."},
    {VFW_E_TIME_ALREADY_PASSED, "The time has already passed."},
    {VFW_E_ALREADY_CANCELLED, "The change has already been cancelled."},
    {VFW_E_ADVISE_ALREADY_SET, "An advise link has already been set."},
    {VFW_E_NO_ADVISE_SET, "No advise link has been set."},
    {VFW_E_UNKNOWN_FILE_TYPE, "The media type of this file is not recognized."},
    {VFW_E_CANNOT_LOAD_SOURCE_FILTER, "The source filter for this file could not be loaded."},
    {VFW_E_FILE_TOO_SHORT, "A file appeared to be incomplete."},
    {VFW_E_INVALID_CLSID, "The class identifier of a filter is invalid."},
    {VFW_E_INVALID_MEDIA_TYPE, "The media type is invalid."},
    {VFW_E_SAMPLE_TIME_NOT_SET, "No time stamp has been set for this sample."},
    {VFW_E_MEDIA_TIME_NOT_SET, "No media time stamp has been set for this sample."},
    {VFW_E_NO_TIME_FORMAT_SET, "No media time format has been selected."},
    {VFW_E_NO_DECOMPRESSOR, "No decompressor could be found for this stream."},
    {VFW_E_NO_AUDIO_HARDWARE, "No audio output device is available."},
    {VFW_E_UNSUPPORTED_AUDIO, "The audio format is not supported."},
    {VFW_E_UNSUPPORTED_VIDEO, "The video format is not supported."},
    {VFW_E_NOT_IN_GRAPH, "The operation cannot be performed on an object that is not in the graph."},
    {VFW_E_NO_TIME_FORMAT, "This object does not support the time format."},
    {VFW_E_READ_ONLY, "This object is read only."},
    {VFW_E_BUFFER_UNDERFLOW, "The buffer is too small."},
    {VFW_E_UNSUPPORTED_STREAM, "The stream type is not supported."},
    {VFW_E_NO_TRANSPORT, "The pins cannot connect because they have no common transport."},
    {D3DERR_OUTOFVIDEOMEMORY, "Out of video memory."},
    {D3DERR_WASSTILLDRAWING, "The device was still drawing."},
    {D3DERR_NOTFOUND, "The requested item was not found."},
    {D3DERR_DEVICELOST, "The device has been lost."},
    {D3DERR_DEVICENOTRESET, "The device has been lost but can be reset."},
    {D3DERR_NOTAVAILABLE, "The requested format or operation is not available."},
    {D3DERR_INVALIDCALL, "Invalid call."},
    {D3DERR_DEVICEREMOVED, "The device has been removed."},
    {S_PRESENT_MODE_CHANGED, "The display mode has changed."},
    {S_PRESENT_OCCLUDED, "The presentation area is occluded."},
};

}  // namespace

// Finds the text by a linear scan from the top of the table and returns a copy that belongs to the
// caller. A caller that needs something to show for unlisted codes too should use HResultText,
// which builds on this function.
std::string SysErrorMessage(HRESULT hr) {
  // The scan stops at the first match, so S_OK in the first row costs one comparison, and an
  // unlisted code costs a pass over the whole table.
  for (const TMessage& m : kMessages)
    if (m.hr == hr) return m.text;
  // An empty result means that the code is not listed. It does not mean success, because S_OK has
  // a text of its own.
  return "";
}

// Gives a non-empty text for listed and unlisted codes alike: the table's sentence if there is
// one, otherwise the number in hexadecimal. E_POINTER gives "Invalid pointer.", whereas
// 0x80070002, which has no row, gives "Error 0x80070002".
std::string HResultText(HRESULT hr) {
  std::string text = SysErrorMessage(hr);
  if (!text.empty()) return text;
  // The fallback needs 8 characters for "Error 0x", 8 digits and the terminator, 17 bytes in all,
  // so it is not cut short.
  char buf[24];
  // The cast passes %X the unsigned value it expects, so a failure code, whose top bit is set,
  // prints as its bit pattern. The 08 pads small codes with zeros: 0x1234 would print as "Error
  // 0x00001234".
  std::snprintf(buf, sizeof buf, "Error 0x%08X", uint32_t(hr));
  return buf;
}

}  // namespace com
