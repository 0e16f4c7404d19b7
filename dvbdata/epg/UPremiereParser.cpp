/*
 * Turns each Premiere content information section into one guide event per showing. OnSection
 * first has BuildTexts gather title, texts, components and rating in the shared Cracker, and gives
 * up if there is no title. It then walks the transmission descriptors by day and start time, and
 * passes a copy of those texts with its own service, start and id to DeliverEvent. Gate, locking
 * and section assembly come from TBaseEPGParser. No version list is kept, so every section that
 * arrives is delivered.
 */
#include "dvbdata/epg/UPremiereParser.h"

#include <cmath>

#include "dvbdata/text/DvbTexts.h"
#include "dvbdata/si/DvbUtils.h"
#include "dvbdata/si/descriptors/ComponentDescriptor.h"
#include "dvbdata/si/descriptors/ContentDescriptor.h"
#include "dvbdata/si/descriptors/ExtendedEventDescriptor.h"
#include "dvbdata/si/descriptors/PremiereContentOrderDescriptor.h"
#include "dvbdata/si/descriptors/PremiereContentTransmissionDescriptor.h"
#include "dvbdata/si/descriptors/PremiereParentalInformationDescriptor.h"
#include "dvbdata/si/descriptors/ShortEventDescriptor.h"
#include "dvbdata/si/sections/PremiereContentInformationSection.h"
#include "platform/rtl/Strings.h"

namespace dvb {

constexpr uint8_t PremiereContentTable = 0xA0;

// Packs the year since 1980, month and day into 7, 4 and 5 bits, and hour, minute and half the
// seconds into 5, 6 and 5. 14 March 2005, 20:15:30 gives date 0x326E and time 0xA1EF, together
// 0x326EA1EF. From 2044 on the top bit is set and the result is negative.
int32_t DateTimeToDosDateTime(rtl::TDateTime t) {
  const rtl::DateParts d = rtl::DecodeDate(t);
  const rtl::TimeParts tm = rtl::DecodeTime(t);
  if (d.year < 1980 || d.year > 2107) return 0;
  const uint32_t date = uint32_t(d.year - 1980) << 9 | uint32_t(d.month) << 5 | uint32_t(d.day);
  const uint32_t time = uint32_t(tm.hour) << 11 | uint32_t(tm.minute) << 5 | uint32_t(tm.second / 2);
  return int32_t(date << 16 | time);
}

TPremiereParser::TPremiereParser(TEPGEventCallback onEvent, TEPGBuffer& store)
    : TBaseEPGParser(std::move(onEvent), store) {}

void TPremiereParser::Start() {
  SIParser.Clear();  // a filter of an earlier PID has no business here
  SIParser.AddFilter(pid_, PremiereContentTable);
  // Cleared here as well as in SetService, so that SetPid alone is enough to set this parser
  // running.
  stopped_ = false;
}

void TPremiereParser::Reset() { SIParser.Reset(); }

// Languages are lower-cased because AddExtDescription compares them exactly: "DEU" and "deu" would
// otherwise become two entries. Extended texts and items accumulate over the descriptors, while
// content, rating and order text are taken from the last descriptor that supplies them.
bool TPremiereParser::BuildTexts(const TPremiereContentInformationSection& section) {
  TExtDescriptions ext;
  std::string itemLines, ratingText, orderText;
  for (int d = 0; d < section.Count(); ++d) {
    TBaseDescriptor* desc = section.GetItem(d);
    if (auto* se = dynamic_cast<TShortEventDescriptor*>(desc)) {
      if (se->EventName.empty()) continue;
      const std::string language = rtl::LowerCase(DescriptorLanguage(se->Language));
      const std::string prefix = language.empty() ? std::string(" ") : "<" + language + ">";
      AppendTitle(Cracker, prefix, se->EventName);
      if (!se->Text.empty()) Cracker.ShortText += prefix + se->Text;
    } else if (auto* ee = dynamic_cast<TExtendedEventDescriptor*>(desc)) {
      if (!ee->Text.empty()) ext.AddExtDescription(rtl::LowerCase(DescriptorLanguage(ee->Language)), ee->Text);
      for (const auto& item : ee->Items) itemLines += "\r\n" + item.Description + ": " + item.ItemText;
    } else if (auto* ct = dynamic_cast<TContentDescriptor*>(desc)) {
      if (!ct->Items.empty()) Cracker.Content = ct->Items[0].Content;
    } else if (auto* order = dynamic_cast<TPremiereContentOrderDescriptor*>(desc)) {
      orderText = "\r\n" + order->OrderNumber + " - " + order->OrderPrice;
      for (const std::string* s : {&order->OrderPhone, &order->OrderSms, &order->OrderUrl})
        if (!s->empty()) orderText += "\r\n" + *s;
    } else if (auto* co = dynamic_cast<TComponentDescriptor*>(desc)) {
      Cracker.AddComponent(co->ComponentTag, co->ComponentType, co->StreamContent, co->Text,
                           rtl::LowerCase(DescriptorLanguage(co->Language)));
    } else if (auto* pi = dynamic_cast<TPremiereParentalInformationDescriptor*>(desc)) {
      if (pi->Rating > 0)
        ratingText = "\r\n" + pi->ParentalText + " - " + pi->ControlTime1 + "-" + pi->ControlTime2 + "\r\n" +
                     RatingText(pi->Rating);
    }
  }
  if (Cracker.Title.empty()) return false;
  std::string description = ext.Join([](const TExtDescripRec& r) { return r.Text; });
  if (description.empty()) ratingText.erase(0, 2);
  Cracker.Description = description + itemLines + ratingText + orderText;
  return true;
}

void TPremiereParser::OnSection(TSITable& table) {
  auto* section = dynamic_cast<TPremiereContentInformationSection*>(table.Section.get());
  if (section == nullptr) return;
  // Date values count in days, so the seconds become a fraction of one: 5400 s is 0.0625.
  const rtl::TDateTime duration = section->Duration / rtl::SecsPerDay;
  // The texts are the same for every showing: built once, copied into each event.
  Cracker.Clear();
  if (!BuildTexts(*section)) return;
  const TEPGClass texts = Cracker;
  for (int d = 0; d < section->Count(); ++d) {
    auto* tx = dynamic_cast<TPremiereContentTransmissionDescriptor*>(section->GetItem(d));
    if (tx == nullptr) continue;
    const core::TServiceKey key = {tx->ServiceId, tx->TransportStreamId, tx->OriginalNetworkId,
                                   uint8_t(TuningRec.TunerType + 1)};
    for (const TPremiereContentTransmitionItem& day : tx->Items) {
      const rtl::TDateTime date = DateRecToDateTime({day.Day, day.Month, day.Year});
      for (const TDvbTime& time : day.StartTimes) {
        // Assigned through the base class because texts is a plain TEPGClass, which TEPGCracker
        // has no assignment for. It resets the whole event, so nothing of the previous showing
        // carries over.
        static_cast<TEPGClass&>(Cracker) = texts;
        Cracker.ServiceKey = key;
        Cracker.Start = date + TimeRecToDateTime(time);
        Cracker.Duration = duration;
        // The id is derived from the start time, so it must follow the assignment of Start. The
        // same showing gets the same id each time its section arrives; starts within one
        // two-second step share an id.
        Cracker.EventId = DateTimeToDosDateTime(Cracker.Start);
        DeliverEvent(Cracker, 0, 1, false);
      }
    }
  }
}

}  // namespace dvb
