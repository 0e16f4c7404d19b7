/*
 * Builds descriptors as raw bytes, parses them through the CreateDescriptor factory and compares
 * the decoded fields. Descriptor puts the two-byte header in front of a body, and Make runs the
 * factory and checks that the tag produced the expected class. The tests cover well-formed bodies,
 * bodies whose inner lengths disagree with the outer one, and bodies cut short. Tests that index
 * into a list assert its size first, so a wrong count ends the test before an element is touched.
 */
#include <gtest/gtest.h>

#include <vector>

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

using namespace dvb;

namespace {

// The length byte is computed before the insert, so it counts the body without the header: five
// body bytes give {tag, 5, ...}. It has eight bits, so a body must not exceed 255 bytes.
std::vector<uint8_t> Descriptor(uint8_t tag, std::vector<uint8_t> body) {
  body.insert(body.begin(), {tag, uint8_t(body.size())});
  return body;
}

// Ownership moves only after the cast has succeeded. On a mismatch the base pointer still owns the
// object and frees it, the test is marked as failed and the caller gets null.
template <class T>
std::unique_ptr<T> Make(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<TBaseDescriptor> d = CreateDescriptor(bytes);
  T* typed = dynamic_cast<T*>(d.get());
  EXPECT_NE(typed, nullptr);
  if (!typed) return nullptr;
  // Without this release both smart pointers would delete the same object.
  d.release();
  return std::unique_ptr<T>(typed);
}

}  // namespace

TEST(Descriptors, HeaderAndUnknownTags) {
  // Tag 0x48 has no class of its own here, so the plain base object comes back. Size is the length
  // plus the two header bytes: 3 + 2 = 5.
  auto d = CreateDescriptor(std::vector<uint8_t>{0x48, 3, 1, 2, 3});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Tag, 0x48);
  EXPECT_EQ(d->Length, 3);
  EXPECT_EQ(d->Size, 5);
  // Applied to a reference to a polymorphic type, typeid gives the dynamic type, so this proves
  // that no derived class was made.
  const TBaseDescriptor& base = *d;
  EXPECT_EQ(typeid(base), typeid(TBaseDescriptor));
  // A tag without a length byte is no descriptor and yields null.
  EXPECT_EQ(CreateDescriptor(std::vector<uint8_t>{0x4D}), nullptr);
}

TEST(Descriptors, ShortEvent) {
  auto d = Make<TShortEventDescriptor>(
      Descriptor(0x4D, {'d', 'e', 'u', 4, 0x05, 'N', 'e', 'w', 3, 'T', 'x', 't'}));
  // The name length 4 includes the selector byte 0x05, which goes to EventNameTable and leaves
  // "New". The text has no selector, so its table is 0.
  EXPECT_EQ(d->Language, "deu");
  EXPECT_EQ(d->EventName, "New");
  EXPECT_EQ(d->EventNameTable, 5u);
  EXPECT_EQ(d->Text, "Txt");
  EXPECT_EQ(d->TextTable, 0u);
}

TEST(Descriptors, ExtendedEventWithEmptyDescriptions) {
  auto d = Make<TExtendedEventDescriptor>(Descriptor(
      0x4E, {0x13, 'e', 'n', 'g', 11, 0, 3, 'A', 'c', 't', 2, 'D', 'i', 0, 0, 0, 4, 'M', 'o', 'r', 'e'}));
  // 0x13 holds two numbers: the high four bits give 1, the low four give 3.
  EXPECT_EQ(d->DescriptorNumber, 1);
  EXPECT_EQ(d->LastDescriptorNumber, 3);
  EXPECT_EQ(d->Language, "eng");
  // The 11 item bytes split into 5 + 4 + 2: an empty description with "Act", "Di" with empty text,
  // and a pair that is empty on both sides. Empty pairs still count as items, and the text length
  // 4 follows directly after them.
  ASSERT_EQ(d->Items.size(), 3u);
  EXPECT_EQ(d->Items[0].Description, "");
  EXPECT_EQ(d->Items[0].ItemText, "Act");
  EXPECT_EQ(d->Items[1].Description, "Di");
  EXPECT_EQ(d->Items[1].ItemText, "");
  EXPECT_EQ(d->Items[2].Description, "");
  EXPECT_EQ(d->Items[2].ItemText, "");
  EXPECT_EQ(d->Text, "More");
}

TEST(Descriptors, ExtendedEventItemsLengthBeyondDescriptor) {
  // length_of_items 250 inside a 12-byte descriptor: items stay inside, no text.
  auto d = Make<TExtendedEventDescriptor>(Descriptor(0x4E, {0x00, 'e', 'n', 'g', 250, 2, 'a', 'b', 3, 'x', 'y', 'z'}));
  // The seven bytes left after the length form exactly one item, 2 "ab" 3 "xyz", so nothing
  // remains for the text.
  ASSERT_EQ(d->Items.size(), 1u);
  EXPECT_EQ(d->Items[0].Description, "ab");
  EXPECT_EQ(d->Items[0].ItemText, "xyz");
  EXPECT_EQ(d->Text, "");
}

TEST(Descriptors, Component) {
  auto d = Make<TComponentDescriptor>(Descriptor(0x50, {0xF5, 0x0B, 0x21, 'f', 'r', 'a', 'H', 'D'}));
  // Only the low four bits of 0xF5 are kept.
  EXPECT_EQ(d->StreamContent, 5);
  EXPECT_EQ(d->ComponentType, 0x0B);
  EXPECT_EQ(d->ComponentTag, 0x21);
  EXPECT_EQ(d->Language, "fra");
  EXPECT_EQ(d->Text, "HD");
  // Two bytes end before the component tag and language; the missing strings stay empty.
  auto shortOne = Make<TComponentDescriptor>(Descriptor(0x50, {0x01, 0x02}));
  EXPECT_EQ(shortOne->Text, "");
  EXPECT_EQ(shortOne->Language, "");
}

TEST(Descriptors, ContentAndParentalRating) {
  auto c = Make<TContentDescriptor>(Descriptor(0x54, {0x23, 0x45, 0xF3, 0x00, 0x10}));
  ASSERT_EQ(c->Items.size(), 2u);  // the odd byte is no entry
  EXPECT_EQ(c->Items[0].Content, 0x23);
  EXPECT_EQ(c->Items[0].Level1, 2);
  EXPECT_EQ(c->Items[0].Level2, 3);
  EXPECT_EQ(c->Items[0].User1, 4);
  EXPECT_EQ(c->Items[0].User2, 5);
  // The raw byte is 0xF3, but Content holds the remapped value 0xBF.
  EXPECT_EQ(c->Items[1].Content, 0xBF);

  auto r = Make<TParentalRatingDescriptor>(Descriptor(0x55, {'D', 'E', 'U', 9, 'G', 'B', 0, 12}));
  ASSERT_EQ(r->Items.size(), 2u);
  EXPECT_EQ(r->Items[0].CountryCode, "DEU");
  EXPECT_EQ(r->Items[0].Rating, 9);
  // The zero that pads a two-letter country code is not part of the string.
  EXPECT_EQ(r->Items[1].CountryCode, "GB");
  EXPECT_EQ(r->Items[1].Rating, 12);

  auto p = Make<TPrivateDataSpecifierDescriptor>(Descriptor(0x5F, {0x00, 0x00, 0x00, 0x02}));
  EXPECT_EQ(p->Specifier, 2u);
}

TEST(Descriptors, Linkage) {
  struct Case {
    std::vector<uint8_t> body;
    uint8_t handOver, origin;
    uint16_t network, initialService;
    std::vector<uint8_t> priv;
  };
  // The seventh byte decides the layout. With 0x04 the rest is private data. With 0x08 another
  // byte follows, with the hand-over type in its high four bits and the origin in its lowest bit:
  // 0x10 gives type 1, origin 0, and both ids follow; 0x31 gives type 3, origin 1, and only the
  // network id follows; 0x41 gives type 4 and no id. Ids that are absent stay 0.
  const Case cases[] = {
      {{0, 1, 0, 2, 0, 3, 0x04, 0xAA, 0xBB}, 0, 0, 0, 0, {0xAA, 0xBB}},
      {{0, 1, 0, 2, 0, 3, 0x08, 0x10, 0x12, 0x34, 0x56, 0x78, 0xCC}, 1, 0, 0x1234, 0x5678, {0xCC}},
      {{0, 1, 0, 2, 0, 3, 0x08, 0x41, 0x99}, 4, 1, 0, 0, {0x99}},
      {{0, 1, 0, 2, 0, 3, 0x08, 0x31, 0xAB, 0xCD}, 3, 1, 0xABCD, 0, {}},
  };
  for (const Case& c : cases) {
    auto d = Make<TLinkageDescriptor>(Descriptor(0x4A, c.body));
    EXPECT_EQ(d->TransportStreamId, 1);
    EXPECT_EQ(d->OriginalNetworkId, 2);
    EXPECT_EQ(d->ServiceId, 3);
    EXPECT_EQ(d->HandOverType, c.handOver);
    EXPECT_EQ(d->OriginType, c.origin);
    EXPECT_EQ(d->NetworkId, c.network);
    EXPECT_EQ(d->InitialServiceId, c.initialService);
    EXPECT_EQ(d->PrivateData, c.priv);
    EXPECT_EQ(d->PrivateDataLength, int(c.priv.size()));
  }
}

TEST(Descriptors, Premiere) {
  auto order = Make<TPremiereContentOrderDescriptor>(
      Descriptor(0xF0, {2, '1', '2', 3, 0xA4, '5', '0', 1, 'P', 0, 3, 'w', 'w', 'w'}));
  EXPECT_EQ(order->OrderNumber, "12");
  // The price byte 0xA4 comes out as 0x80, the euro sign in Windows-1252. The literal is split
  // because a hex escape would otherwise take the digits 50 as well.
  EXPECT_EQ(order->OrderPrice, "\x80" "50");
  EXPECT_EQ(order->OrderPhone, "P");
  EXPECT_EQ(order->OrderSms, "");
  EXPECT_EQ(order->OrderUrl, "www");

  auto parental = Make<TPremiereParentalInformationDescriptor>(
      Descriptor(0xF1, {16, 0x20, 0x15, 0x00, 0x06, 0x00, 0x59, 2, 'a', 'b'}));
  EXPECT_EQ(parental->Rating, 16);
  // Times are BCD, so the bytes 0x20 0x15 0x00 read directly as 20:15:00.
  EXPECT_EQ(parental->ControlTime1, "20:15:00");
  EXPECT_EQ(parental->ControlTime2, "06:00:59");
  EXPECT_EQ(parental->ParentalText, "ab");

  auto transmission = Make<TPremiereContentTransmissionDescriptor>(Descriptor(
      0xF2, {0, 1, 0, 2, 0, 3, 0xC0, 0x79, 6, 0x20, 0x15, 0x00, 0x22, 0x30, 0x00, 0xC0, 0x7A, 3, 0x01, 0x02, 0x03}));
  EXPECT_EQ(transmission->ServiceId, 3);
  // Each item is a two-byte date, a byte count and three-byte BCD times: a count of 6 gives two
  // start times, a count of 3 gives one.
  ASSERT_EQ(transmission->Items.size(), 2u);
  EXPECT_EQ(transmission->Items[0].Year, 1993);
  EXPECT_EQ(transmission->Items[0].Month, 10);
  EXPECT_EQ(transmission->Items[0].Day, 13);
  ASSERT_EQ(transmission->Items[0].Count, 2);
  EXPECT_EQ(transmission->Items[0].StartTimes[1].Hour, 22);
  EXPECT_EQ(transmission->Items[0].StartTimes[1].Minute, 30);
  EXPECT_EQ(transmission->Items[1].Day, 14);
  EXPECT_EQ(transmission->Items[1].StartTimes[0].Second, 3);
}

TEST(Descriptors, TruncatedBodiesReadOnlyWhatIsThere) {
  // Every registered tag with a declared length of 255 but only a few bytes present.
  for (uint8_t tag : {0x4A, 0x4D, 0x4E, 0x50, 0x54, 0x55, 0x5F, 0xF0, 0xF1, 0xF2}) {
    // Ten body bytes are present where 255 are declared, and the inner lengths, such as 200,
    // overshoot too.
    const std::vector<uint8_t> bytes = {tag, 255, 8, 200, 'a', 0x08, 0x10, 5, 6, 7, 8, 9};
    auto d = CreateDescriptor(bytes);
    ASSERT_TRUE(d);
    // Size follows the declared length, 255 + 2, so it can reach beyond the bytes present.
    EXPECT_EQ(d->Size, 257);
  }
}
