// Descriptor classes by tag: adding a descriptor is one file and one line here.
#include "dvbdata/si/descriptors/BaseDescriptor.h"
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

using Factory = std::unique_ptr<TBaseDescriptor> (*)();
template <class T>
std::unique_ptr<TBaseDescriptor> Make() { return std::make_unique<T>(); }

struct Registration {
  uint8_t tag;
  Factory make;
};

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

}  // namespace

std::unique_ptr<TBaseDescriptor> CreateDescriptor(std::span<const uint8_t> data) {
  if (data.size() < 2) return nullptr;
  std::unique_ptr<TBaseDescriptor> d;
  for (const Registration& r : Registry)
    if (r.tag == data[0]) {
      d = r.make();
      break;
    }
  if (!d) d = std::make_unique<TBaseDescriptor>();
  d->Parse(data);
  return d;
}

}  // namespace dvb
