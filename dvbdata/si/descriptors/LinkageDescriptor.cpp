/*
 * Decodes a service link and works out how many private bytes follow its fixed and optional
 * fields.
 */
#include "dvbdata/si/descriptors/LinkageDescriptor.h"

namespace dvb {

void TLinkageDescriptor::ParseBody(rtl::ByteReader& r) {
  TransportStreamId = r.u16be();
  OriginalNetworkId = r.u16be();
  ServiceId = r.u16be();
  LinkageType = r.u8();
  int privateLength = Length - 7;
  if (LinkageType == 8) {
    const uint8_t b = r.u8();
    HandOverType = b >> 4;
    OriginType = b & 1;
    // The hand-over byte makes 8 fixed bytes. With Length 14, HandOverType 1 and OriginType 0, 14
    // - 8 - 2 - 2 leaves 2 private bytes.
    privateLength = Length - 8;
    if (HandOverType >= 1 && HandOverType <= 3) {
      NetworkId = r.u16be();
      privateLength -= 2;
    }
    if (OriginType == 0) {
      InitialServiceId = r.u16be();
      privateLength -= 2;
    }
  }
  if (privateLength > 0) {
    const size_t take = std::min<size_t>(size_t(privateLength), r.remaining());
    auto bytes = r.bytes(take);
    PrivateData.assign(bytes.begin(), bytes.end());
  }
  PrivateDataLength = int(PrivateData.size());
}

}  // namespace dvb
