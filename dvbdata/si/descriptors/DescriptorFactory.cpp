// Descriptor classes by tag: adding a descriptor is one file and one line here.
#include "dvbdata/si/descriptors/BaseDescriptor.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "dvbdata/si/descriptors/ComponentDescriptor.h"
#include "dvbdata/si/descriptors/ContentDescriptor.h"
#include "dvbdata/si/descriptors/ExtendedEventDescriptor.h"
#include "dvbdata/si/descriptors/LinkageDescriptor.h"
#include "dvbdata/si/descriptors/ParentalRatingDescriptor.h"
#include "dvbdata/si/descriptors/PremiereContentOrderDescriptor.h"
#include "dvbdata/si/descriptors/PremiereContentTransmissionDescriptor.h"
#include "dvbdata/si/descriptors/PremiereParentalInformationDescriptor.h"
#include "dvbdata/si/descriptors/PrivateDataSpecifierDescriptor.h"
#include "dvbdata/si/descriptors/ShortEventDescriptor.h"

namespace dvb {
namespace {

// Makes the descriptor in the arena, or on the heap without one.
using Factory = TBaseDescriptor* (*)(TDescriptorArena*);
// Gives each descriptor class a function of the one Factory type. Placement new puts the object in
// arena memory, so such a descriptor must be destroyed in place and never passed to delete.
template <class T>
TBaseDescriptor* Make(TDescriptorArena* arena) {
  return arena ? new (arena->Allocate(sizeof(T), alignof(T))) T() : new T();
}

struct Registration {
  uint8_t tag;
  Factory make;
};

// CreateDescriptor scans this from the top and stops at the first match, so a second row for a tag
// would have no effect.
constexpr Registration Registry[] = {
    {0x4A, Make<TLinkageDescriptor>},
    {0x4D, Make<TShortEventDescriptor>},
    {0x4E, Make<TExtendedEventDescriptor>},
    {0x50, Make<TComponentDescriptor>},
    {0x54, Make<TContentDescriptor>},
    {0x55, Make<TParentalRatingDescriptor>},
    {0x5F, Make<TPrivateDataSpecifierDescriptor>},
    {0xF0, Make<TPremiereContentOrderDescriptor>},
    {0xF1, Make<TPremiereParentalInformationDescriptor>},
    {0xF2, Make<TPremiereContentTransmissionDescriptor>},
};

constexpr size_t ArenaBlock = 960;  // with the allocator's own header, under 1 KB

}  // namespace

// Returns raw memory and runs no descriptor destructors, so the descriptors in it must be
// destroyed first.
TDescriptorArena::~TDescriptorArena() {
  while (last_) {
    // The link lives inside the block, so it is read before the block is freed.
    Block* previous = last_->previous;
    ::operator delete(last_);
    last_ = previous;
  }
}

void* TDescriptorArena::Allocate(size_t size, size_t align) {
  // Rounds up to a multiple of align, which must be a power of two: at_ 50 with align 8 gives 57 &
  // ~7 = 56.
  size_t at = (at_ + align - 1) & ~(align - 1);
  if (!last_ || at + size > end_) {
    // A descriptor larger than a block gets one of its own.
    const size_t bytes = std::max(ArenaBlock, sizeof(Block) + alignof(std::max_align_t) + size);
    Block* b = static_cast<Block*>(::operator new(bytes));
    b->previous = last_;
    last_ = b;
    // The block's own header comes first, and the unused rest of the previous block is given up.
    at_ = sizeof(Block);
    end_ = bytes;
    at = (at_ + align - 1) & ~(align - 1);
  }
  at_ = at + size;
  return reinterpret_cast<char*>(last_) + at;
}

TDescriptorPtr CreateDescriptor(std::span<const uint8_t> data, TDescriptorArena* arena) {
  if (data.size() < 2) return nullptr;
  // A tag without a row still yields a plain TBaseDescriptor.
  Factory make = Make<TBaseDescriptor>;
  for (const Registration& r : Registry)
    if (r.tag == data[0]) {
      make = r.make;
      break;
    }
  // The deleter has to know whether the object came from an arena or the heap.
  TDescriptorPtr d(make(arena), TDescriptorDelete{arena != nullptr});
  d->Parse(data);
  return d;
}

std::unique_ptr<TBaseDescriptor> CreateDescriptor(std::span<const uint8_t> data) {
  // Moving to the default deleter is right only because a null arena means plain new.
  return std::unique_ptr<TBaseDescriptor>(CreateDescriptor(data, nullptr).release());
}

}  // namespace dvb
