// Descriptors and sections made or decoded by libdvbpsi (an independent
// implementation) against our descriptor and section classes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/Dvbpsi.h"

#include "dvbdata/si/descriptors/ComponentDescriptor.h"
#include "dvbdata/si/descriptors/ContentDescriptor.h"
#include "dvbdata/si/descriptors/ExtendedEventDescriptor.h"
#include "dvbdata/si/descriptors/LinkageDescriptor.h"
#include "dvbdata/si/descriptors/ParentalRatingDescriptor.h"
#include "dvbdata/si/descriptors/ShortEventDescriptor.h"
#include "dvbdata/si/sections/ATSCEventInformationSection.h"
#include "dvbdata/si/sections/EventInformationSection.h"
#include "testing/TsBuilder.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace dvbpsi_crosscheck {

using namespace dvb;

namespace {

// Raw bytes of a generated descriptor (freed here).
std::vector<uint8_t> Raw(dvbpsi_descriptor_t* d) {
  // A null descriptor fails the expectation but doesn't stop the test here; the empty vector that
  // follows lets the caller's own assertion end it.
  EXPECT_NE(d, nullptr);
  if (!d) return {};
  std::vector<uint8_t> bytes = {d->i_tag, d->i_length};
  // p_data holds only the payload, so tag and length are put in front by hand to give the full
  // form CreateDescriptor takes.
  bytes.insert(bytes.end(), d->p_data, d->p_data + d->i_length);
  dvbpsi_DeleteDescriptors(d);
  return bytes;
}

// Parses bytes with our factory and hands the result over only if it is a T. Null means that the
// factory chose another class or gave nothing, so callers assert on it before reading fields.
template <class T>
std::unique_ptr<T> Ours(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<TBaseDescriptor> d = CreateDescriptor(bytes);
  if (!dynamic_cast<T*>(d.get())) return nullptr;
  // The dynamic_cast above has proved the type, so the plain cast is enough; release() moves
  // ownership to the typed pointer.
  return std::unique_ptr<T>(static_cast<T*>(d.release()));
}

// Ties a silent libdvbpsi handle to a scope, so that an early return from a failed ASSERT still
// deletes it.
struct Handle {
  Handle() : h(dvbpsi_new(nullptr, DVBPSI_MSG_NONE)) {}
  ~Handle() { dvbpsi_delete(h); }
  dvbpsi_t* h;
};

}  // namespace

TEST(DvbpsiCrosscheck, GeneratedDescriptorsParseToTheSameFields) {
  dvbpsi_short_event_dr_t se{};
  std::memcpy(se.i_iso_639_code, "deu", 3);
  se.i_event_name_length = 5;
  std::memcpy(se.i_event_name, "Titel", 5);
  se.i_text_length = 9;
  // Nine bytes: the selector 0x05 and eight letters. The selector must come back as TextTable 5
  // and not as part of Text.
  std::memcpy(se.i_text, "\x05Kurztext", 9);
  auto shortEvent = Ours<TShortEventDescriptor>(Raw(dvbpsi_GenShortEventDr(&se, false)));
  ASSERT_TRUE(shortEvent);
  EXPECT_EQ(shortEvent->Language, "deu");
  EXPECT_EQ(shortEvent->EventName, "Titel");
  EXPECT_EQ(shortEvent->Text, "Kurztext");
  EXPECT_EQ(shortEvent->TextTable, 5u);

  // libdvbpsi 1.3.3's extended event generator leaves out length_of_items, so
  // this one goes the other way: our bytes through libdvbpsi's decoder.
  std::vector<uint8_t> eeBytes = {0x4E, 0, 0x24, 'e', 'n', 'g', 23, 8, 'D', 'i', 'r', 'e', 'c', 't', 'o', 'r',
                                  7, 'S', 'o', 'm', 'e', 'o', 'n', 'e', 0, 4, 'C', 'a', 's', 't',
                                  9, 'L', 'o', 'n', 'g', ' ', 't', 'e', 'x', 't'};
  // The length counts what follows the tag and length bytes: 40 bytes in all give 38.
  eeBytes[1] = uint8_t(eeBytes.size() - 2);
  dvbpsi_descriptor_t* raw = dvbpsi_NewDescriptor(eeBytes[0], eeBytes[1], eeBytes.data() + 2);
  // The decoded structure hangs on raw, so raw is deleted only after the last read of ee.
  const dvbpsi_extended_event_dr_t* ee = dvbpsi_DecodeExtendedEventDr(raw);
  ASSERT_NE(ee, nullptr);
  auto extended = Ours<TExtendedEventDescriptor>(eeBytes);
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->DescriptorNumber, ee->i_descriptor_number);
  EXPECT_EQ(extended->LastDescriptorNumber, ee->i_last_descriptor_number);
  // The language code has no terminating zero; the length of 3 has to be given.
  EXPECT_EQ(extended->Language, std::string(reinterpret_cast<const char*>(ee->i_iso_639_code), 3));
  // Must stop the test on a mismatch, since the loop indexes both sides with the same k.
  ASSERT_EQ(int(extended->Items.size()), ee->i_entry_count);
  for (int k = 0; k < ee->i_entry_count; ++k) {
    // The second item has an empty description, so a zero length is compared here as well.
    EXPECT_EQ(extended->Items[k].Description,
              std::string(reinterpret_cast<const char*>(ee->i_item_description[k]), ee->i_item_description_length[k]));
    EXPECT_EQ(extended->Items[k].ItemText,
              std::string(reinterpret_cast<const char*>(ee->i_item[k]), ee->i_item_length[k]));
  }
  EXPECT_EQ(extended->Text, std::string(reinterpret_cast<const char*>(ee->i_text), ee->i_text_length));
  dvbpsi_DeleteDescriptors(raw);

  uint8_t componentText[] = "HD video";
  dvbpsi_component_dr_t co{};
  co.i_stream_content = 5;
  co.i_component_type = 0x0B;
  co.i_component_tag = 0x21;
  std::memcpy(co.i_iso_639_code, "fra", 3);
  // Counts the eight characters without the literal's terminating zero.
  co.i_text_length = 8;
  co.i_text = componentText;
  auto component = Ours<TComponentDescriptor>(Raw(dvbpsi_GenComponentDr(&co, false)));
  ASSERT_TRUE(component);
  EXPECT_EQ(component->StreamContent, 5);
  EXPECT_EQ(component->ComponentType, 0x0B);
  EXPECT_EQ(component->ComponentTag, 0x21);
  EXPECT_EQ(component->Language, "fra");
  EXPECT_EQ(component->Text, "HD video");

  // The content generator of libdvbpsi 1.3.3 writes only its first entry: decoder direction again.
  const std::vector<uint8_t> ctBytes = {0x54, 6, 0x23, 0x45, 0xF3, 0x00, 0x10, 0xFF};
  dvbpsi_descriptor_t* rawContent = dvbpsi_NewDescriptor(ctBytes[0], ctBytes[1], const_cast<uint8_t*>(ctBytes.data()) + 2);
  const dvbpsi_content_dr_t* ct = dvbpsi_DecodeContentDr(rawContent);
  ASSERT_NE(ct, nullptr);
  auto content = Ours<TContentDescriptor>(ctBytes);
  ASSERT_TRUE(content);
  // Six payload bytes make three pairs of type and user byte. Equal counts also keep p_content[k]
  // in range below.
  ASSERT_EQ(int(content->Items.size()), int(ct->i_contents_number));
  for (size_t k = 0; k < content->Items.size(); ++k) {
    const uint8_t type = ct->p_content[k].i_type;
    // Content is capped at 0xBF while the two levels keep the real nibbles: 0xF3 gives Content
    // 0xBF, Level1 15 and Level2 3, whereas 0x23 passes unchanged.
    EXPECT_EQ(content->Items[k].Content, type >= 0xC0 ? 0xBF : type);
    EXPECT_EQ(content->Items[k].Level1, type >> 4);
    EXPECT_EQ(content->Items[k].Level2, type & 0x0F);
    EXPECT_EQ(content->Items[k].User1, ct->p_content[k].i_user_byte >> 4);
    EXPECT_EQ(content->Items[k].User2, ct->p_content[k].i_user_byte & 0x0F);
  }
  dvbpsi_DeleteDescriptors(rawContent);

  // The parental rating generator also writes only its first entry.
  const std::vector<uint8_t> prBytes = {0x55, 8, 'D', 'E', 'U', 9, 'G', 'B', 'R', 15};
  dvbpsi_descriptor_t* rawRating = dvbpsi_NewDescriptor(prBytes[0], prBytes[1], const_cast<uint8_t*>(prBytes.data()) + 2);
  const dvbpsi_parental_rating_dr_t* pr = dvbpsi_DecodeParentalRatingDr(rawRating);
  ASSERT_NE(pr, nullptr);
  auto rating = Ours<TParentalRatingDescriptor>(prBytes);
  ASSERT_TRUE(rating);
  ASSERT_EQ(int(rating->Items.size()), int(pr->i_ratings_number));
  for (size_t k = 0; k < rating->Items.size(); ++k) {
    // The three letters are packed into one number with the first on top: "DEU" is 0x444555, and
    // the shifts by 16, 8 and 0 give back D, E and U.
    const uint32_t cc = pr->p_parental_rating[k].i_country_code;
    const std::string country = {char(cc >> 16), char(cc >> 8), char(cc)};
    EXPECT_EQ(rating->Items[k].CountryCode, country);
    EXPECT_EQ(rating->Items[k].Rating, pr->p_parental_rating[k].i_rating);
  }
  dvbpsi_DeleteDescriptors(rawRating);

  // Linkage (mobile hand-over) from the generator, compared with its input:
  // libdvbpsi 1.3.3's linkage decoder reads the hand-over type from the wrong
  // nibble, and its generator writes the network id right only for type 1.
  for (uint8_t handOver : {1}) {
    dvbpsi_linkage_dr_t li{};
    // The ids all differ, so fields read in the wrong order or at the wrong offset show up.
    li.i_transport_stream_id = 0x0425;
    li.i_original_network_id = 0x0001;
    li.i_service_id = 0x2F1A;
    li.i_linkage_type = 0x08;
    li.i_handover_type = handOver;
    // Origin type 0 is the case in which the hand-over carries an initial service id, which is
    // compared below.
    li.i_origin_type = 0;
    li.i_network_id = 0x3344;
    li.i_initial_service_id = 0x5566;
    li.i_private_data_length = 3;
    li.i_private_data[0] = 0xA;
    li.i_private_data[1] = 0xB;
    li.i_private_data[2] = 0xC;
    auto linkage = Ours<TLinkageDescriptor>(Raw(dvbpsi_GenLinkageDr(&li, false)));
    ASSERT_TRUE(linkage);
    EXPECT_EQ(linkage->TransportStreamId, li.i_transport_stream_id);
    EXPECT_EQ(linkage->OriginalNetworkId, li.i_original_network_id);
    EXPECT_EQ(linkage->ServiceId, li.i_service_id);
    EXPECT_EQ(linkage->LinkageType, li.i_linkage_type);
    EXPECT_EQ(linkage->HandOverType, li.i_handover_type);
    EXPECT_EQ(linkage->OriginType, li.i_origin_type);
    EXPECT_EQ(linkage->NetworkId, li.i_network_id);
    EXPECT_EQ(linkage->InitialServiceId, li.i_initial_service_id);
    EXPECT_EQ(linkage->PrivateData, (std::vector<uint8_t>{0xA, 0xB, 0xC}));
  }
}

namespace {

// Collects the tables that the callbacks receive. The pointers are owned here in name only: each
// test deletes them itself once it has compared them.
struct Decoded {
  std::vector<dvbpsi_eit_t*> eits;
  std::vector<dvbpsi_atsc_eit_t*> atscEits;
};

void OnEit(void* data, dvbpsi_eit_t* eit) { static_cast<Decoded*>(data)->eits.push_back(eit); }
void OnAtscEit(void* data, dvbpsi_atsc_eit_t* eit) { static_cast<Decoded*>(data)->atscEits.push_back(eit); }
// The demux calls this for a table id and extension it has no decoder for yet. EIT ids 0x4E to
// 0x6F and the ATSC EIT id 0xCB get a decoder; other ids are left without one. The data pointer is
// passed on, so the table callbacks reach the same Decoded.
void NewSubtable(dvbpsi_t* h, uint8_t tableId, uint16_t extension, void* data) {
  if (tableId >= 0x4E && tableId <= 0x6F) dvbpsi_eit_attach(h, tableId, extension, OnEit, data);
  if (tableId == 0xCB) dvbpsi_atsc_AttachEIT(h, tableId, extension, OnAtscEit, data);
}

// libdvbpsi's own demux over our packetised sections.
void DecodeWithDvbpsi(const std::vector<std::vector<uint8_t>>& sections, Decoded& out) {
  Handle dvbpsi;
  // ASSERT_TRUE needs a void function, hence the result through out. It leaves only this function;
  // the caller then stops at its own check of the table count.
  ASSERT_TRUE(dvbpsi_AttachDemux(dvbpsi.h, NewSubtable, &out));
  testing_support::TsWriter ts;
  // The second round repeats the same version. The callers expect exactly one table, so a repeat
  // must not be delivered again.
  for (int round = 0; round < 2; ++round)
    for (auto packet : ts.Sections(0x12, sections)) dvbpsi_packet_push(dvbpsi.h, packet.data());
  // The demux hangs on the handle, so it is detached before Handle's destructor deletes it.
  dvbpsi_DetachDemux(dvbpsi.h);
}

// Decodes one byte of two decimal digits: 0x45 gives 45.
int Bcd(uint32_t v) { return int((v >> 4) * 10 + (v & 0xF)); }
// Hours, minutes and seconds from the top byte down: 0x014500 is 1 * 3600 + 45 * 60 + 0 = 6300
// seconds.
double BcdSeconds(uint32_t bcd24) {
  return Bcd((bcd24 >> 16) & 0xFF) * 3600.0 + Bcd((bcd24 >> 8) & 0xFF) * 60.0 + Bcd(bcd24 & 0xFF);
}

// Tags in list order, so that comparing two results checks number and order of the descriptors but
// not their payload. A null list gives an empty vector.
std::vector<uint8_t> DescriptorTags(const dvbpsi_descriptor_t* d) {
  std::vector<uint8_t> tags;
  for (; d; d = d->p_next) tags.push_back(d->i_tag);
  return tags;
}
// The counterpart for our objects, whose descriptors are reached by index.
std::vector<uint8_t> DescriptorTags(const TBaseObject& o) {
  std::vector<uint8_t> tags;
  for (int i = 0; i < o.Count(); ++i) tags.push_back(o.GetItem(i)->Tag);
  return tags;
}

}  // namespace

TEST(DvbpsiCrosscheck, EitSectionsGiveTheSameEvents) {
  // Generated by libdvbpsi: several events, one scrambled, with descriptors.
  Handle gen;
  dvbpsi_eit_t eit;
  dvbpsi_eit_init(&eit, 0x4E, 0x2F1A, 5, true, 0x0425, 0x0001, 0, 0x4E);
  // A short event payload without tag and length: language, name length 4, the name, and a text
  // length of 0.
  uint8_t name[] = {'d', 'e', 'u', 4, 'N', 'a', 'm', 'e', 0};
  uint8_t genre[] = {0x23, 0x00};
  // 200 events need 5000 bytes: 12 fixed and 11 for the name each, plus 4 for the genre of every
  // odd id. That is more than one section of at most 4096 bytes can hold.
  for (uint16_t id = 1; id <= 200; ++id) {
    const uint64_t hour = uint64_t((id % 24) / 10 << 4 | (id % 24) % 10);
    // The day sits above 24 bits of BCD time, with 0x3000 for 30 minutes. Id 37 falls on day
    // 0xC07A at hour 0x13, which makes 0xC07A133000, or 13:30:00.
    const uint64_t start = uint64_t(0xC079 + id / 24) << 24 | hour << 16 | 0x3000;
    dvbpsi_eit_event_t* e = dvbpsi_eit_event_add(&eit, id, start, 0x014500, uint8_t(id % 5), id == 3, 0);
    dvbpsi_eit_event_descriptor_add(e, 0x4D, sizeof name, name);
    // Only odd ids get a second descriptor, so the tag lists differ from one event to the next.
    if (id % 2) dvbpsi_eit_event_descriptor_add(e, 0x54, sizeof genre, genre);
  }
  std::vector<std::vector<uint8_t>> sections;
  dvbpsi_psi_section_t* list = dvbpsi_eit_sections_generate(gen.h, &eit, 0x4E);
  // i_length doesn't count the table id and the two length bytes, hence the 3. The bytes are
  // copied because the list is deleted next.
  for (auto* s = list; s; s = s->p_next) sections.emplace_back(s->p_data, s->p_data + 3 + s->i_length);
  dvbpsi_DeletePSISections(list);
  // eit lives on the stack, so only its contents are freed.
  dvbpsi_eit_empty(&eit);
  ASSERT_GE(sections.size(), 2u);  // the table spans several sections

  Decoded theirs;
  DecodeWithDvbpsi(sections, theirs);
  ASSERT_EQ(theirs.eits.size(), 1u);
  const dvbpsi_eit_t* ref = theirs.eits[0];

  // Our events of all sections in order.
  std::vector<std::unique_ptr<TEventInformationSection>> ours;
  // Plain pointers into the sections held by ours, which has to outlive them.
  std::vector<TDvbEvent*> events;
  for (const auto& s : sections) {
    ours.push_back(TBaseSection::CreateFromData<TEventInformationSection>(0x12, s.data(), s.size()));
    EXPECT_EQ(ours.back()->TableIdExtension, ref->i_extension);
    EXPECT_EQ(ours.back()->Version, ref->i_version);
    EXPECT_EQ(ours.back()->TransportStreamId, ref->i_ts_id);
    EXPECT_EQ(ours.back()->OriginalNetworkId, ref->i_network_id);
    EXPECT_EQ(ours.back()->LastTableId, ref->i_last_table_id);
    for (int k = 0; k < ours.back()->EventCount(); ++k) events.push_back(ours.back()->GetEvent(k));
  }
  size_t i = 0;
  for (const dvbpsi_eit_event_t* e = ref->p_first_event; e; e = e->p_next, ++i) {
    // Guards events[i] when our side found fewer events.
    ASSERT_LT(i, events.size());
    TDvbEvent* mine = events[i];
    EXPECT_EQ(mine->EventId, e->i_event_id);
    // Our dates count days from 1899-12-30, which is MJD 15018. Event 1 at 01:30 on MJD 49273
    // becomes 34255.0625.
    const double start = double((e->i_start_time >> 24) - 15018) + BcdSeconds(e->i_start_time & 0xFFFFFF) / 86400;
    EXPECT_NEAR(mine->Start, start, 1e-9);
    EXPECT_NEAR(mine->Duration * 86400, BcdSeconds(e->i_duration), 1e-6);
    EXPECT_EQ(mine->RunningStatus, e->i_running_status);
    // The two flags have opposite senses: b_free_ca is set for the scrambled event 3, where FreeCA
    // must be false.
    EXPECT_EQ(mine->FreeCA, !e->b_free_ca);
    EXPECT_EQ(DescriptorTags(*mine), DescriptorTags(e->p_first_descriptor));
  }
  // The loop follows the reference list, so surplus events on our side are noticed only here.
  EXPECT_EQ(events.size(), i);
  EXPECT_EQ(i, 200u);
  for (auto* e : theirs.eits) dvbpsi_eit_delete(e);
}

TEST(DvbpsiCrosscheck, AtscEitSectionGivesTheSameEvents) {
  // Protocol version 0 and the event count 3.
  std::vector<uint8_t> body = {0x00, 0x03};
  for (uint16_t id = 1; id <= 3; ++id) {
    const uint32_t start = 1'000'000'000u + id * 3600u;
    const uint32_t length = 1800u * id;
    // Event 2 goes without a title, to cover the empty case.
    const uint8_t titleLength = id == 2 ? 0 : 10;
    // The id has 14 bits under two reserved ones. The seventh byte joins reserved bits, the ETM
    // location id % 3 and the top of a 20-bit length: event 1 with 1800 seconds gives 0xD0, 0x07,
    // 0x08.
    std::vector<uint8_t> e = {uint8_t(0xC0 | id >> 8), uint8_t(id), uint8_t(start >> 24), uint8_t(start >> 16),
                              uint8_t(start >> 8), uint8_t(start), uint8_t(0xC0 | (id % 3) << 4 | length >> 16),
                              uint8_t(length >> 8), uint8_t(length), titleLength};
    // One string, "eng", one uncompressed segment in mode 0 with two characters: ten bytes, as
    // titleLength states.
    if (titleLength) e.insert(e.end(), {1, 'e', 'n', 'g', 1, 0, 0, 2, 'T', uint8_t('0' + id)});
    // Four reserved bits and a descriptor length of 4, then one descriptor with a payload of two
    // bytes.
    e.insert(e.end(), {0xF0, 0x04, 0x86, 0x02, 0xAB, 0xCD});
    body.insert(body.end(), e.begin(), e.end());
  }
  auto section = testing_support::BuildLongSection({.tableId = 0xCB, .extension = 0x0042, .version = 2, .body = body});

  Decoded theirs;
  DecodeWithDvbpsi({section}, theirs);
  ASSERT_EQ(theirs.atscEits.size(), 1u);
  const dvbpsi_atsc_eit_t* ref = theirs.atscEits[0];

  auto ours = TBaseSection::CreateFromData<TATSCEventInformationSection>(0x12, section.data(), section.size());
  ASSERT_TRUE(ours->CrcOk);
  EXPECT_EQ(ours->TableIdExtension, ref->i_source_id);
  EXPECT_EQ(ours->Version, ref->i_version);
  EXPECT_EQ(ours->ProtocolVersion, ref->i_protocol);
  int i = 0;
  for (const dvbpsi_atsc_eit_event_t* e = ref->p_first_event; e; e = e->p_next, ++i) {
    TATSCEvent* mine = ours->GetEvent(i);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->EventId, e->i_event_id);
    // 29226 is 1980-01-06, the start of GPS time, in our day count. Both sides use the plain
    // seconds, with no leap second correction.
    EXPECT_NEAR(mine->Start, 29226.0 + e->i_start_time / 86400.0, 1e-9);
    EXPECT_EQ(mine->EtmLocation, e->i_etm_location);
    EXPECT_NEAR(mine->Duration * 86400, e->i_length_seconds, 1e-6);
    if (e->i_title_length > 0) {
      // libdvbpsi hands over the title as raw bytes, so our own string class parses them; this
      // checks where the title was found, not how its text is decoded.
      rtl::ByteReader title(e->i_title, e->i_title_length);
      EXPECT_EQ(mine->Title.Get(0).Text, TMultipleString(title).Get(0).Text);
    } else {
      EXPECT_EQ(mine->Title.Count(), 0);
    }
    EXPECT_EQ(DescriptorTags(*mine), DescriptorTags(e->p_first_descriptor));
  }
  EXPECT_EQ(i, 3);
  // GetEvent was asked only for events in the reference list, so the total on our side is checked
  // separately.
  EXPECT_EQ(ours->EventCount(), 3);
  for (auto* e : theirs.atscEits) dvbpsi_atsc_DeleteEIT(e);
}

}  // namespace dvbpsi_crosscheck
