#pragma once
// Puts the system's own DirectShow classes into the class table: the filter
// graph, the filter mapper, the system clock, the memory allocator and the
// file source (for any file no other source claims). Call
// once at start-up (again is harmless); tests call it too.
namespace dshow {

void RegisterClasses();

}  // namespace dshow
